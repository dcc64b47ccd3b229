# Tests of the chart module: charts rendered into images, real files, real mouse presses.
mpt_add_qt_test(tst_timelabelcolumn SOURCES tst_timelabelcolumn.cpp LIBS mpt_chart LABELS chart)
mpt_add_qt_test(tst_tfastlineseries SOURCES tst_tfastlineseries.cpp LIBS mpt_chart LABELS chart)
mpt_add_qt_test(tst_chartlabellayout SOURCES tst_chartlabellayout.cpp LIBS mpt_chart
                LABELS chart)
mpt_add_qt_test(tst_printmargins SOURCES tst_printmargins.cpp LIBS mpt_chart LABELS chart)
mpt_add_qt_test(tst_tspeedbutton SOURCES tst_tspeedbutton.cpp LIBS mpt_chart LABELS chart)
mpt_add_qt_test(tst_tchart SOURCES tst_tchart.cpp LIBS mpt_chart LABELS chart)
# tst_tchart checks the case of no default printer: its print clients are pointed at a socket
# nobody listens on, so that no print server of the machine's or of another test gives one.
set(no_print_server "CUPS_SERVER=${CMAKE_CURRENT_BINARY_DIR}/no-print-server.sock")
set_tests_properties(tst_tchart PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;${no_print_server}")
# The same checks on a screen scaled to 200 %: the bitmap in device pixels, drawn sharp, and the
# cached layers at that scale.
add_test(NAME tst_tchart_scaled COMMAND tst_tchart)
set_tests_properties(tst_tchart_scaled PROPERTIES LABELS chart TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;ASAN_OPTIONS=detect_leaks=1;${no_print_server}")

# Printing for real: a print server of the test's own with PDF queues of several default papers,
# orientations and printable areas, the chart printed through printChart(), the PDF's pages
# counted and the chart's margins measured on the page. Skips (exit 77) where the server cannot
# be started.
add_executable(chart_print_job print/chart_print_job.cpp)
target_link_libraries(chart_print_job PRIVATE mpt_chart)
add_executable(chart_page_margins print/chart_page_margins.cpp)
target_link_libraries(chart_page_margins PRIVATE Qt6::Gui)
add_test(NAME chart_print
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/print/print_test.sh
                 $<TARGET_FILE:chart_print_job> $<TARGET_FILE:chart_page_margins>)
set_tests_properties(chart_print PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1"
  SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS "chart;print")
