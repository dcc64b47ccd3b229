# The Mosquitto broker and clients, for the broker that mpt_testsupport starts for the logger's
# tests and benchmark, and for the test's subscribers.
find_program(MPT_MOSQUITTO mosquitto PATHS /usr/sbin /usr/local/sbin)
find_program(MPT_MOSQUITTO_SUB mosquitto_sub)
find_program(MPT_MOSQUITTO_PASSWD mosquitto_passwd)
target_compile_definitions(mpt_testsupport PRIVATE
  MOSQUITTO_PATH="${MPT_MOSQUITTO}"
  MOSQUITTO_SUB_PATH="${MPT_MOSQUITTO_SUB}"
  MOSQUITTO_PASSWD_PATH="${MPT_MOSQUITTO_PASSWD}")

# The real logger as a child process on a pseudo-terminal that a collector of the test feeds:
# for the logger's program tests and for those that set other programs beside it.
add_library(mpt_loggerprogram STATIC loggerprocess.cpp loggerprocess.h framefeeder.cpp
  framefeeder.h fedline.cpp fedline.h)
target_link_libraries(mpt_loggerprogram PUBLIC mpt_testsupport Qt6::Test)
target_compile_definitions(mpt_loggerprogram PRIVATE
  MULTITEMP_LOGGER_PATH="$<TARGET_FILE:multitemp-logger>")
add_dependencies(mpt_loggerprogram multitemp-logger)

# Tests of the logger: the real core and serial component on pseudo-terminals, the real
# program as a child process, and a real Mosquitto broker that the test starts itself.
mpt_add_qt_test(tst_logger SOURCES tst_logger.cpp recordingviews.h
  LIBS mpt_logger mpt_testsupport TIMEOUT 120 LABELS "logger;serial")

# The program itself: exit codes, unplug and re-plug, stale readings, signals, and MQTT
# against a broker the test starts on a free loopback port.
mpt_add_qt_test(tst_loggerprogram SOURCES tst_loggerprogram.cpp
  LIBS mpt_core mpt_loggerprogram TIMEOUT 600 LABELS "logger;serial")
# Prometheus scrapes the metrics page; without it that test skips.
find_program(MPT_PROMETHEUS prometheus)
target_compile_definitions(tst_loggerprogram PRIVATE
  PROMETHEUS_PATH="${MPT_PROMETHEUS}"
  MOSQUITTO_PATH="${MPT_MOSQUITTO}"
  MOSQUITTO_SUB_PATH="${MPT_MOSQUITTO_SUB}"
  MOSQUITTO_PASSWD_PATH="${MPT_MOSQUITTO_PASSWD}")
add_dependencies(tst_loggerprogram multitemp-logger)
find_program(MPT_PYTHON3 python3)
find_program(MPT_MOSQUITTO_PUB mosquitto_pub)
target_compile_definitions(tst_loggerprogram PRIVATE
  PYTHON3_PATH="${MPT_PYTHON3}"
  MOSQUITTO_PUB_PATH="${MPT_MOSQUITTO_PUB}"
  HOSTILE_BROKER_PATH="${CMAKE_CURRENT_SOURCE_DIR}/hostilebroker.py")

# The real logger's alarm log against the real viewer's events from the data file it wrote.
mpt_add_qt_test(tst_alarmlogreplay SOURCES tst_alarmlogreplay.cpp
  LIBS mpt_loggerprogram TIMEOUT 300 LABELS "logger;serial;history;alarms")
target_compile_definitions(tst_alarmlogreplay PRIVATE
  MULTITEMP_HISTORY_PATH="$<TARGET_FILE:multitemp-history>")
add_dependencies(tst_alarmlogreplay multitemp-logger multitemp-history)

if(MPT_FUZZ)
  mpt_add_fuzzer(fuzz_loggercommandline LIBS mpt_logger)
endif()

# The log's line form: a priority in front of each line when standard error is the journal
# (a real pipe or file named by JOURNAL_STREAM), the local time and the program's name by hand.
mpt_add_qt_test(tst_servicelog SOURCES tst_servicelog.cpp
  LIBS mpt_logger mpt_testsupport TIMEOUT 120 LABELS "logger")
target_compile_definitions(tst_servicelog PRIVATE
  MULTITEMP_LOGGER_PATH="$<TARGET_FILE:multitemp-logger>")
add_dependencies(tst_servicelog multitemp-logger)
