/*
 * Checks which serial adapters a finder offers, under which path and label, and in which order.
 * Most tests plug made-up devices into a FakeAdapters, add named links to some of them and compare
 * what adapters() returns; the ordering test instead builds its finder from an empty link
 * directory and a plain list of records. A device is expected under its link when one leads to it
 * and under its own path otherwise. The set-up has to pass its validity check before devices or
 * links are added.
 */
#include "serial/serialportfinder.h"
#include "tests/fakeadapters.h"
#include "tests/pseudoterminal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Keeps only the paths, in the order found, so that a single comparison covers the number of
// ports, their names and their order.
QStringList paths(const QList<FoundPort> &ports)
{
    QStringList texts;
    std::ranges::transform(ports, std::back_inserter(texts),
                           [](const FoundPort &port) { return port.path; });
    return texts;
}

} // namespace

class TestSerialPortFinder : public QObject
{
    Q_OBJECT

private slots:
    void byIdNameWhereThereIsOne();
    void danglingAndStrayLinksIgnored();
    void descriptions_data();
    void descriptions();
    void order_data();
    void order();
    void eachDeviceOnce();
    void foundAfreshOnEveryCall();
};

void TestSerialPortFinder::byIdNameWhereThereIsOne()
{
    FakeAdapters machine;
    QVERIFY(machine.isValid());
    const QString named = machine.plugIn(u"FT232R USB UART"_s);
    const QString bare = machine.plugIn(u"USB Serial"_s);
    const QString link = u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s;
    QVERIFY(machine.link(link, named));

    const QList<FoundPort> found = machine.finder()->adapters();
    // QCOMPARE leaves the test function on a mismatch, so the at() calls below are not reached
    // with too short a list.
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0).path, machine.linkPath(link));
    QCOMPARE(found.at(0).device, named);
    // The label opens with the link's file name, not with its whole path.
    QCOMPARE(found.at(0).label(), link + u" — FT232R USB UART"_s);
    QCOMPARE(found.at(1).path, bare);
    QCOMPARE(found.at(1).device, bare);
}

void TestSerialPortFinder::danglingAndStrayLinksIgnored()
{
    FakeAdapters machine;
    QVERIFY(machine.isValid());
    const QString device = machine.plugIn(u"FT232R USB UART"_s);
    // Sorted before the good link: a link that leads nowhere must not take the device's name.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(machine.link(u"a-gone"_s, elsewhere.filePath(u"unplugged"_s)));
    QVERIFY(machine.link(u"b-good"_s, device));
    // A link to something the system does not list as a serial device adds nothing.
    PseudoTerminal unlisted;
    // The pseudoterminal exists, so this link does lead somewhere; only its absence from the list
    // of devices can keep it out.
    QVERIFY(unlisted.isValid());
    QVERIFY(machine.link(u"c-unlisted"_s, unlisted.slavePath()));

    const QList<FoundPort> found = machine.finder()->adapters();
    QCOMPARE(paths(found), QStringList{machine.linkPath(u"b-good"_s)});
}

void TestSerialPortFinder::descriptions_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<QString>("shown");

    QTest::newRow("product") << u"CP2102 USB to UART Bridge Controller"_s << u"Silicon Labs"_s
                             << u"CP2102 USB to UART Bridge Controller"_s;
    QTest::newRow("maker where the product has no name")
        << QString() << u"Prolific Technology Inc."_s << u"Prolific Technology Inc."_s;
    // With neither text the description stays empty, and the label is expected without the dash.
    QTest::newRow("neither") << QString() << QString() << QString();
}

void TestSerialPortFinder::descriptions()
{
    QFETCH(QString, description);
    QFETCH(QString, manufacturer);
    QFETCH(QString, shown);

    FakeAdapters machine;
    QVERIFY(machine.isValid());
    const QString device = machine.plugIn(description, manufacturer);
    const QList<FoundPort> found = machine.finder()->adapters();
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.at(0).description, shown);
    // No link is made here, so the label starts with the last part of the device path, the text
    // after the final slash.
    const QString name = device.section(u'/', -1);
    QCOMPARE(found.at(0).label(), shown.isEmpty() ? name : name + u" — "_s + shown);
}

void TestSerialPortFinder::order_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("found");

    // Sorted as plain text, ttyUSB10 would come before ttyUSB2.
    QTest::newRow("numbers as numbers")
        << QStringList{u"/dev/ttyUSB10"_s, u"/dev/ttyUSB2"_s, u"/dev/ttyACM0"_s, u"/dev/ttyUSB1"_s}
        << QStringList{u"/dev/ttyACM0"_s, u"/dev/ttyUSB1"_s, u"/dev/ttyUSB2"_s, u"/dev/ttyUSB10"_s};
    // ttySAC1 begins with ttyS as well, so that prefix alone must not rule a port out: ttyS0 and
    // ttyS12 go, and three of the five remain.
    QTest::newRow("built-in ports left out, other UARTs kept")
        << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyUSB0"_s, u"/dev/ttyS12"_s, u"/dev/ttyAMA0"_s,
                       u"/dev/ttySAC1"_s}
        << QStringList{u"/dev/ttyAMA0"_s, u"/dev/ttySAC1"_s, u"/dev/ttyUSB0"_s};
    QTest::newRow("only built-in ports")
        << QStringList{u"/dev/ttyS0"_s, u"/dev/ttyS1"_s} << QStringList{};
}

// Devices this machine lacks: a name that leads nowhere is used as the system gives it.
void TestSerialPortFinder::order()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, found);

    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QList<SerialDeviceRecord> devices;
    for (const QString &location : listed)
        devices.append({location, u"USB Serial"_s, {}});
    // The lambda holds a reference to the list, which is declared first and so outlives the
    // finder.
    const SerialPortFinder finder(empty.path(), [&devices] { return devices; });
    QCOMPARE(paths(finder.adapters()), found);
}

// The system may list one device twice, under its name or under a link to it, and a device may
// have several by-id links; it is offered once, under the first link in name order.
void TestSerialPortFinder::eachDeviceOnce()
{
    FakeAdapters machine;
    QVERIFY(machine.isValid());
    const QString device = machine.plugIn(u"FT232R USB UART"_s);
    // Together with the alias below, the system now reports one device three times. The alias
    // carries another description, so the last check shows that the first record's text is kept.
    machine.devices().append(machine.devices().constFirst());
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString alias = elsewhere.filePath(u"ttyAlias"_s);
    QVERIFY(QFile::link(device, alias));
    machine.devices().append({alias, u"other"_s, {}});
    // Made before the A link, so that order of creation cannot pass for order of name.
    QVERIFY(machine.link(u"usb-B-if00"_s, device));
    QVERIFY(machine.link(u"usb-A-if00"_s, device));

    const QList<FoundPort> found = machine.finder()->adapters();
    QCOMPARE(paths(found), QStringList{machine.linkPath(u"usb-A-if00"_s)});
    QCOMPARE(found.at(0).device, device);
    QCOMPARE(found.at(0).description, u"FT232R USB UART"_s);
}

void TestSerialPortFinder::foundAfreshOnEveryCall()
{
    FakeAdapters machine;
    QVERIFY(machine.isValid());
    // The same finder serves every step below; a result kept from an earlier call would fail the
    // next comparison.
    const auto finder = machine.finder();
    QVERIFY(finder->adapters().isEmpty());

    const QString device = machine.plugIn(u"FT232R USB UART"_s);
    QCOMPARE(paths(finder->adapters()), QStringList{device});
    QVERIFY(machine.link(u"usb-late"_s, device));
    QCOMPARE(paths(finder->adapters()), QStringList{machine.linkPath(u"usb-late"_s)});
    // Only the records go, while the link is left in place: a link without a listed device offers
    // nothing.
    machine.devices().clear();
    QVERIFY(finder->adapters().isEmpty());
}

QTEST_GUILESS_MAIN(TestSerialPortFinder)
#include "tst_serialportfinder.moc"
