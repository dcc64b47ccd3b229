# The whole program through a real pseudo-terminal: window, serial component, chart and data file.
mpt_add_qt_test(tst_endtoend SOURCES tst_endtoend.cpp LIBS mpt_ui mpt_testsupport TIMEOUT 120 LABELS "e2e;ui;serial")
