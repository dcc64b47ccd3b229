# Benchmarks of the core module.
if(benchmark_FOUND)
  add_executable(bench_decodeframe bench_decodeframe.cpp)
  target_link_libraries(bench_decodeframe PRIVATE mpt_core benchmark::benchmark)
endif()

# The alarm engine per tick and over a week of ticks at 50 nodes; prints figures.
add_executable(bench_alarms bench_alarms.cpp benchsupport.h)
target_link_libraries(bench_alarms PRIVATE mpt_core)
