# Tests of the core module.
mpt_add_qt_test(tst_decodeframe SOURCES tst_decodeframe.cpp LIBS mpt_core LABELS core)
mpt_add_qt_test(tst_displaytexts SOURCES tst_displaytexts.cpp LIBS mpt_core LABELS core)
mpt_add_qt_test(tst_strtoint SOURCES tst_strtoint.cpp LIBS mpt_core LABELS core)
mpt_add_qt_test(tst_frameintake SOURCES tst_frameintake.cpp recordingviews.h LIBS mpt_core
                LABELS core)
mpt_add_qt_test(tst_samplingtick SOURCES tst_samplingtick.cpp recordingviews.h LIBS mpt_core
                LABELS core)
mpt_add_qt_test(tst_datalog SOURCES tst_datalog.cpp LIBS mpt_core LABELS core)
mpt_add_qt_test(tst_alarmrules SOURCES tst_alarmrules.cpp LIBS mpt_core LABELS core)
mpt_add_qt_test(tst_alarmengine SOURCES tst_alarmengine.cpp LIBS mpt_core LABELS core)

if(MPT_FUZZ)
  mpt_add_fuzzer(fuzz_decodeframe LIBS mpt_core)
endif()
