# Benchmarks of the history viewer: open against iconv, memory per reading, redraw at three
# zooms, CSV export; and the redraw side by side with QCustomPlot where it is installed.
add_executable(bench_history bench_history.cpp benchhistorysupport.h)
target_link_libraries(bench_history PRIVATE mpt_history_ui)

find_package(QCustomPlotQt6 QUIET)
if(TARGET QCustomPlotQt6::QCustomPlotQt6)
  add_executable(bench_history_compare bench_history_compare.cpp benchhistorysupport.h)
  target_link_libraries(bench_history_compare PRIVATE mpt_history_ui
                        QCustomPlotQt6::QCustomPlotQt6)
else()
  message(STATUS "bench_history_compare skipped: libqcustomplot-dev is not installed")
endif()

# The viewer's alarms over a week at 50 nodes.
add_executable(bench_history_alarms bench_history_alarms.cpp benchhistorysupport.h)
target_link_libraries(bench_history_alarms PRIVATE mpt_history_core)

# Following a live file: a line from its write to the screen, and the program's CPU meanwhile.
add_executable(bench_history_live bench_history_live.cpp)
target_link_libraries(bench_history_live PRIVATE mpt_history_ui Qt6::Test)
target_compile_definitions(bench_history_live PRIVATE
  MULTITEMP_HISTORY_PATH="$<TARGET_FILE:multitemp-history>")
add_dependencies(bench_history_live multitemp-history)
