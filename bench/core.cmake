# Benchmarks of the core module.
if(benchmark_FOUND)
  add_executable(bench_decodeframe bench_decodeframe.cpp)
  target_link_libraries(bench_decodeframe PRIVATE mpt_core benchmark::benchmark)
endif()
