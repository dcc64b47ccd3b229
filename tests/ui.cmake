# Tests of the ui module: offscreen widgets, plus the real program under Xvfb.
mpt_add_qt_test(tst_trzleddisplay SOURCES tst_trzleddisplay.cpp LIBS mpt_ui LABELS ui)
# The same checks on a screen scaled to 200 %: the dots must stay square and sharp.
add_test(NAME tst_trzleddisplay_scaled COMMAND tst_trzleddisplay)
set_tests_properties(tst_trzleddisplay_scaled PROPERTIES LABELS ui TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2;ASAN_OPTIONS=detect_leaks=1")
mpt_add_qt_test(tst_tmemo SOURCES tst_tmemo.cpp LIBS mpt_ui LABELS ui)
mpt_add_qt_test(tst_errorbox SOURCES tst_errorbox.cpp LIBS mpt_ui LABELS ui)
mpt_add_qt_test(tst_tsavedialog SOURCES tst_tsavedialog.cpp LIBS mpt_ui LABELS ui)
mpt_add_qt_test(tst_tmainform SOURCES tst_tmainform.cpp LIBS mpt_ui mpt_testsupport TIMEOUT 120 LABELS ui)

# The program itself on a private X server: its window, fixed size, and a clean exit.
if(TARGET x11close)
  add_test(NAME x11_window
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/x11_window.sh $<TARGET_FILE:multitemp>
            $<TARGET_FILE:x11close>)
  # The real program loads the desktop's D-Bus and font libraries, whose leaks it cannot free.
  set_tests_properties(x11_window PROPERTIES LABELS "ui;x11" TIMEOUT 60 SKIP_RETURN_CODE 77
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/.ci/lsan.supp:print_suppressions=0")
endif()

# Every control of both windows as a screen reader sees it, through Qt's accessibility interfaces.
mpt_add_qt_test(tst_accessibility SOURCES tst_accessibility.cpp
                LIBS mpt_ui mpt_history_ui mpt_testsupport TIMEOUT 120 LABELS "ui;history")
# The same where screen readers listen: the accessibility events the widgets send.
add_test(NAME tst_accessibility_atspi
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/accessibility_atspi.sh $<TARGET_FILE:tst_accessibility>)
set_tests_properties(tst_accessibility_atspi PROPERTIES LABELS "ui;history;x11" TIMEOUT 180
  SKIP_RETURN_CODE 77
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/.ci/lsan.supp:print_suppressions=0")

# Not a test: the real window with adapters of its own, for the picture of the port list
# (scripts/ports-screenshot.sh).
add_executable(portselector_shot portselector_shot.cpp)
target_link_libraries(portselector_shot PRIVATE mpt_ui mpt_testsupport)
