# Tests of the history viewer: its parser, store, pyramid, CSV and command line on real files,
# and its window driven on the offscreen platform (and once more on a private Xvfb).
mpt_add_qt_test(tst_historylineparser SOURCES tst_historylineparser.cpp LIBS mpt_history_core
                LABELS history)
mpt_add_qt_test(tst_historyfile SOURCES tst_historyfile.cpp LIBS mpt_history_core LABELS history)
# A file read on several threads reads to what one read after the other does.
mpt_add_qt_test(tst_historychunkparse SOURCES tst_historychunkparse.cpp LIBS mpt_history_core
                LABELS history)
# The load queue's threads shared out among the files it reads.
mpt_add_qt_test(tst_historyloadshare SOURCES tst_historyloadshare.cpp LIBS mpt_history_core
                LABELS history)
mpt_add_qt_test(tst_historyfollower SOURCES tst_historyfollower.cpp LIBS mpt_history_core
                LABELS history)
mpt_add_qt_test(tst_historypalette SOURCES tst_historypalette.cpp LIBS mpt_history_core
                LABELS history)
# The checked-in palette is what its generator makes.
add_test(NAME history_palette_generated
         COMMAND bash -c "cmp <(\"$1\" 2>/dev/null) \"$2\"" palette
                 $<TARGET_FILE:mpt_history_palette> ${PROJECT_SOURCE_DIR}/history/historypalette.h)
set_tests_properties(history_palette_generated PROPERTIES LABELS history)
mpt_add_qt_test(tst_historystore SOURCES tst_historystore.cpp LIBS mpt_history_core LABELS history)
mpt_add_qt_test(tst_historycache SOURCES tst_historycache.cpp LIBS mpt_history_core LABELS history)
mpt_add_qt_test(tst_historydecimator SOURCES tst_historydecimator.cpp LIBS mpt_history_core
                LABELS history)
mpt_add_qt_test(tst_historystatistics SOURCES tst_historystatistics.cpp LIBS mpt_history_core
                LABELS history)
mpt_add_qt_test(tst_historycsvwriter SOURCES tst_historycsvwriter.cpp LIBS mpt_history_core
                LABELS history)
# The real program run to its end without a display, for the tests of its command line and of
# its events export.
add_library(mpt_historyprogram STATIC historyprogram.cpp historyprogram.h)
target_include_directories(mpt_historyprogram PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mpt_historyprogram PUBLIC Qt6::Core)
target_compile_definitions(mpt_historyprogram PUBLIC
  MULTITEMP_HISTORY_PATH="$<TARGET_FILE:multitemp-history>")
add_dependencies(mpt_historyprogram multitemp-history)

# The real program's command line, run without a display.
mpt_add_qt_test(tst_historycommandline SOURCES tst_historycommandline.cpp
                LIBS mpt_history_core mpt_historyprogram mpt_testsupport Qt6::Gui TIMEOUT 300
                LABELS history)
mpt_add_qt_test(tst_historywindow SOURCES tst_historywindow.cpp LIBS mpt_history_ui mpt_testsupport
                TIMEOUT 600 LABELS "history;ui")
# Many files: newest first, a few at a time, the latest day shown first, the progress bar.
mpt_add_qt_test(tst_historyloadorder SOURCES tst_historyloadorder.cpp LIBS mpt_history_ui
                TIMEOUT 300 LABELS "history;ui")
mpt_add_qt_test(tst_historycolumnraster SOURCES tst_historycolumnraster.cpp LIBS mpt_history_ui
                LABELS history)
# The same window test on a real X server.
add_test(NAME tst_historywindow_xvfb
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/history_xvfb.sh $<TARGET_FILE:tst_historywindow>)
set_tests_properties(tst_historywindow_xvfb PROPERTIES LABELS "history;ui;x11" TIMEOUT 600
  SKIP_RETURN_CODE 77
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/.ci/lsan.supp:print_suppressions=0")

if(MPT_FUZZ)
  mpt_add_fuzzer(fuzz_historyline LIBS mpt_history_core)
endif()

# Alarms over the history: the viewer's events against the logger's own alarm log, periods,
# following; the rules editor's table; the events export and desktop notices through the real
# program.
mpt_add_qt_test(tst_historyalarms SOURCES tst_historyalarms.cpp LIBS mpt_history_core
                LABELS "history;alarms")
mpt_add_qt_test(tst_alarmrulestable SOURCES tst_alarmrulestable.cpp LIBS mpt_history_core
                LABELS "history;alarms")
mpt_add_qt_test(tst_historyeventsexport SOURCES tst_historyeventsexport.cpp
                LIBS mpt_history_core mpt_historyprogram TIMEOUT 300 LABELS "history;alarms")
mpt_add_qt_test(tst_historyalarmwatch SOURCES tst_historyalarmwatch.cpp
                LIBS mpt_history_ui mpt_testsupport TIMEOUT 300 LABELS "history;alarms;ui")
# Desktop notices through a real notification daemon on a private display and session bus.
add_test(NAME history_notify_xvfb
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/history_notify_xvfb.sh $<TARGET_FILE:multitemp-history>)
set_tests_properties(history_notify_xvfb PROPERTIES LABELS "history;alarms;x11" TIMEOUT 300
  SKIP_RETURN_CODE 77)
# The report's paper and orientation from the default printer of a print server of the test's
# own. Skips (exit 77) where the server cannot be started.
add_test(NAME history_report_paper
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/print/history_report_paper.sh
                 $<TARGET_FILE:multitemp-history> $<TARGET_FILE:mpt_history_gen>)
set_tests_properties(history_report_paper PROPERTIES
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
  SKIP_RETURN_CODE 77 TIMEOUT 180 LABELS "history;print")

# A followed file's chart, drawn by the columns each line changes, against whole redraws; once
# more at a device pixel ratio of 2.
mpt_add_qt_test(tst_historyplotfollow SOURCES tst_historyplotfollow.cpp LIBS mpt_history_ui
                LABELS "history;ui")
add_test(NAME tst_historyplotfollow_ratio2 COMMAND tst_historyplotfollow)
set_tests_properties(tst_historyplotfollow_ratio2 PROPERTIES LABELS "history;ui"
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;ASAN_OPTIONS=detect_leaks=1")
mpt_add_qt_test(tst_historynodelist SOURCES tst_historynodelist.cpp LIBS mpt_history_ui
                LABELS "history;ui")
