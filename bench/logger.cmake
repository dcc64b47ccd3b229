# The logger as a service: CPU, resident memory and frame-to-MQTT delay; prints figures.
find_program(MPT_BENCH_MOSQUITTO mosquitto PATHS /usr/sbin /usr/local/sbin)
add_executable(bench_logger ${CMAKE_CURRENT_LIST_DIR}/bench_logger.cpp)
target_link_libraries(bench_logger PRIVATE mpt_core mpt_testsupport PkgConfig::MOSQUITTO)
target_compile_definitions(bench_logger PRIVATE
  MULTITEMP_LOGGER_PATH="$<TARGET_FILE:multitemp-logger>"
  MOSQUITTO_PATH="${MPT_BENCH_MOSQUITTO}")
add_dependencies(bench_logger multitemp-logger)
