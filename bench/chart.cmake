# Benchmarks of the chart module: tick cost and memory per point of our chart, and the same
# load on QCustomPlot and on Qt Charts (used sensibly and naively) for comparison, built only
# where those packages exist (scripts/install-deps.sh --bench); the program never links them.
add_executable(bench_chart bench_chart.cpp benchchartsupport.h chartfloor.h)
target_link_libraries(bench_chart PRIVATE mpt_chart)

find_package(Qt6Charts QUIET)
find_package(QCustomPlotQt6 QUIET)
if(TARGET Qt6::Charts OR TARGET QCustomPlotQt6::QCustomPlotQt6)
  add_executable(bench_chart_compare bench_chart_compare.cpp benchchartsupport.h)
  target_link_libraries(bench_chart_compare PRIVATE mpt_chart)
  if(TARGET Qt6::Charts)
    target_link_libraries(bench_chart_compare PRIVATE Qt6::Charts)
    target_compile_definitions(bench_chart_compare PRIVATE MPT_HAVE_QTCHARTS)
  endif()
  if(TARGET QCustomPlotQt6::QCustomPlotQt6)
    target_link_libraries(bench_chart_compare PRIVATE QCustomPlotQt6::QCustomPlotQt6)
    target_compile_definitions(bench_chart_compare PRIVATE MPT_HAVE_QCUSTOMPLOT)
  endif()
else()
  message(STATUS "bench_chart_compare skipped: neither qt6-charts-dev nor libqcustomplot-dev")
endif()

# A window with the chart after 90 ticks of three nodes, for looking at it (not a test).
add_executable(chart_demo chart_demo.cpp)
target_link_libraries(chart_demo PRIVATE mpt_chart)
