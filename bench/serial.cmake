# Benchmarks of the serial module: TComm on a real pseudo-terminal; prints figures.
add_executable(bench_serial ${CMAKE_CURRENT_LIST_DIR}/bench_serial.cpp)
target_link_libraries(bench_serial PRIVATE mpt_serial mpt_testsupport)

# An unpaced flood into the real window: memory, ticks, data file, a click, chunk order.
add_executable(bench_serial_flood ${CMAKE_CURRENT_LIST_DIR}/bench_serial_flood.cpp)
target_link_libraries(bench_serial_flood PRIVATE mpt_ui mpt_testsupport)
