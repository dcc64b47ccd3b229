# The logger as a service: CPU, resident memory and frame-to-MQTT delay; prints figures. Its
# broker is mpt_testsupport's, which finds mosquitto as the logger's tests do.
add_executable(bench_logger ${CMAKE_CURRENT_LIST_DIR}/bench_logger.cpp)
target_link_libraries(bench_logger PRIVATE mpt_core mpt_testsupport PkgConfig::MOSQUITTO)
target_compile_definitions(bench_logger PRIVATE
  MULTITEMP_LOGGER_PATH="$<TARGET_FILE:multitemp-logger>")
add_dependencies(bench_logger multitemp-logger)
