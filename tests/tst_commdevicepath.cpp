/*
 * Pins how TComm::devicePath turns a COM port name, or another name in its place, into a Linux
 * device path. QtTest fills the table from mapsNames_data and then runs mapsNames once per row,
 * which fetches both columns by name and compares the result exactly. No port is opened, so the
 * devices need not exist.
 */
#include "serial/tcomm.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCommDevicePath : public QObject
{
    Q_OBJECT

private slots:
    void mapsNames_data();
    void mapsNames();
};

void TestCommDevicePath::mapsNames_data()
{
    QTest::addColumn<QString>("commName");
    QTest::addColumn<QString>("device");

    // COM numbers start at 1 and ttyS numbers at 0, so the number drops by one: COM12 becomes
    // ttyS11.
    QTest::newRow("COM1 is the first UART") << u"\\\\.\\COM1"_s << u"/dev/ttyS0"_s;
    QTest::newRow("COM3") << u"\\\\.\\COM3"_s << u"/dev/ttyS2"_s;
    QTest::newRow("COM12 needs no special form") << u"\\\\.\\COM12"_s << u"/dev/ttyS11"_s;
    QTest::newRow("design default without prefix") << u"COM1"_s << u"/dev/ttyS0"_s;
    QTest::newRow("COM0 is no COM port") << u"\\\\.\\COM0"_s << u"/dev/COM0"_s;
    QTest::newRow("leading zero is no COM port") << u"\\\\.\\COM01"_s << u"/dev/COM01"_s;
    QTest::newRow("COM without number") << u"\\\\.\\COM"_s << u"/dev/COM"_s;
    QTest::newRow("letters after COM") << u"\\\\.\\COM1a"_s << u"/dev/COM1a"_s;
    QTest::newRow("lower-case com is a /dev name") << u"\\\\.\\com3"_s << u"/dev/com3"_s;
    // U+0663 is the Arabic-Indic digit three; a Unicode-aware digit test would accept it and give
    // /dev/ttyS2.
    QTest::newRow("non-ASCII digits are no number") << u"\\\\.\\COM\u0663"_s << u"/dev/COM\u0663"_s;
    QTest::newRow("six digits, the longest number")
        << u"\\\\.\\COM999999"_s << u"/dev/ttyS999998"_s;
    QTest::newRow("seven digits are no COM port") << u"\\\\.\\COM1000000"_s << u"/dev/COM1000000"_s;
    QTest::newRow("absurdly long number") << u"\\\\.\\COM12345678901"_s << u"/dev/COM12345678901"_s;
    QTest::newRow("absolute path") << u"\\\\.\\/dev/pts/5"_s << u"/dev/pts/5"_s;
    QTest::newRow("absolute path outside /dev")
        << u"\\\\.\\/tmp/multitemp-sim-0"_s << u"/tmp/multitemp-sim-0"_s;
    QTest::newRow("bare name lives in /dev") << u"\\\\.\\ttyUSB0"_s << u"/dev/ttyUSB0"_s;
    QTest::newRow("blanks are not trimmed") << u"\\\\.\\ COM3 "_s << u"/dev/ COM3 "_s;
    QTest::newRow("trailing blank keeps it from being COM3")
        << u"\\\\.\\COM3 "_s << u"/dev/COM3 "_s;
    QTest::newRow("empty selector text") << u"\\\\.\\"_s << u"/dev/"_s;
    // Unescaped, the input holds the four-character prefix twice. The second one stays and becomes
    // part of a name under /dev, so COM3 is not recognised here.
    QTest::newRow("prefix is stripped once") << u"\\\\.\\\\\\.\\COM3"_s << u"/dev/\\\\.\\COM3"_s;
    QTest::newRow("relative path with folder")
        << u"\\\\.\\serial/by-id/x"_s << u"/dev/serial/by-id/x"_s;
}

void TestCommDevicePath::mapsNames()
{
    QFETCH(QString, commName);
    QFETCH(QString, device);
    QCOMPARE(TComm::devicePath(commName), device);
}

QTEST_APPLESS_MAIN(TestCommDevicePath)
#include "tst_commdevicepath.moc"
