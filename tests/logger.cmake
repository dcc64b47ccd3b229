# Tests of the logger: the real core and serial component on pseudo-terminals, the real
# program as a child process, and a real Mosquitto broker that the test starts itself.
mpt_add_qt_test(tst_logger SOURCES tst_logger.cpp recordingviews.h
  LIBS mpt_logger mpt_testsupport TIMEOUT 120 LABELS "logger;serial")
