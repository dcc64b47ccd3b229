# Start-up of the real program against a hello-world window, both timed from exec to the X
# server's map of their window by bench_startup_watch (run through bench_startup.sh).
add_executable(bench_startup_hello bench_startup_hello.cpp)
target_link_libraries(bench_startup_hello PRIVATE Qt6::Widgets)

find_package(X11 QUIET)
if(X11_FOUND)
  add_executable(bench_startup_watch bench_startup_watch.cpp)
  target_link_libraries(bench_startup_watch PRIVATE X11::X11)
endif()
