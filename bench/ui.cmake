# Start-up of the real program against a hello-world window, both timed from exec to the X
# server's map of their window and to their first drawn frame by bench_startup_watch (run through bench_startup.sh).
add_executable(bench_startup_hello bench_startup_hello.cpp)
target_link_libraries(bench_startup_hello PRIVATE Qt6::Widgets)

find_package(X11 QUIET)
if(X11_FOUND AND X11_Xdamage_FOUND)
  add_executable(bench_startup_watch bench_startup_watch.cpp)
  target_link_libraries(bench_startup_watch PRIVATE X11::X11 X11::Xdamage)
else()
  message(STATUS "bench_startup_watch skipped: needs libx11-dev and libxdamage-dev")
endif()

# The floor bench_program_cpu.sh measures the program against: 50 lines drawn once a second.
add_executable(bench_program_floor bench_program_floor.cpp benchchartsupport.h)
target_link_libraries(bench_program_floor PRIVATE Qt6::Widgets)
target_include_directories(bench_program_floor PRIVATE ${PROJECT_SOURCE_DIR})
