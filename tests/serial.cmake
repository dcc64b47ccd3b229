# Tests of the serial module: real pseudo-terminals through the real TComm.
mpt_add_qt_test(tst_commdevicepath SOURCES tst_commdevicepath.cpp LIBS mpt_serial)
mpt_add_qt_test(tst_chunkqueue SOURCES tst_chunkqueue.cpp LIBS mpt_serial LABELS serial)
mpt_add_qt_test(tst_tcomm SOURCES tst_tcomm.cpp LIBS mpt_serial mpt_testsupport TIMEOUT 120 LABELS serial)
mpt_add_qt_test(tst_collectorsimulator SOURCES tst_collectorsimulator.cpp
  LIBS mpt_sim mpt_serial TIMEOUT 120 LABELS serial)
target_compile_definitions(tst_collectorsimulator PRIVATE
  MULTITEMP_SIM_PATH="$<TARGET_FILE:multitemp-sim>")
add_dependencies(tst_collectorsimulator multitemp-sim)
# The adapters found: by-id links to real pseudo-terminals and a device list the test gives.
mpt_add_qt_test(tst_serialportfinder SOURCES tst_serialportfinder.cpp
  LIBS mpt_serial mpt_testsupport LABELS serial)
