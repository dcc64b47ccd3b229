#include "core/acquisitionstate.h"
#include "core/apperror.h"
#include "core/datalog.h"
#include "core/encodeframe.h"
#include "core/frameintake.h"
#include "tests/recordingviews.h"
#include "core/samplingtick.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A clock that moves on one second at every reading, so each reading can be told apart.
Clock steppingClock(int &reads)
{
    return [&reads] { return QDateTime(QDate(2025, 12, 22), QTime(14, 5, 9)).addSecs(reads++); };
}

// One tick under test with everything it meets: a fresh state, views that record every call,
// the intake that creates series, and a clock that steps at every reading.
struct TickRig
{
    explicit TickRig(int series = 0) { views.presetSeries(series); }

    void feed(const QByteArray &chunk)
    {
        intake.receive(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                       std::size_t(chunk.size()));
    }

    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake{state, views};
    int reads = 0;
    const DataLog log{steppingClock(reads)};
    SamplingTick tick{state, views, log, steppingClock(reads)};
};

QStringList setTimeWindowCalls(const QStringList &calls)
{
    return calls.filter(u"setTimeWindow"_s);
}

} // namespace

class TestSamplingTick : public QObject
{
    Q_OBJECT

private slots:
    void pointForEverySeries();
    void noSeries();
    void wholeNodeTable_data();
    void wholeNodeTable();
    void timeWindow_data();
    void timeWindow();
    void firstSeventyTicks();
    void seriesCreatedLate();
    void latestFrameBetweenTwoTicks();
    void logLineFollowsTheSeries();
    void logFailureStillAdvances();
};

void TestSamplingTick::pointForEverySeries()
{
    TickRig rig(3);
    AcquisitionState &state = rig.state;
    state.NodeTemps[1] = 25.5;
    state.NodeTemps[2] = 26.0;
    state.NodeTemps[3] = 0.0;
    state.TickCount = 7;

    rig.tick.run();

    // The points carry the first reading of the clock, the LED the second.
    QCOMPARE(rig.views.calls(),
             QStringList({"addPoint(0,7,25.5,14:05:09)", "addPoint(1,7,26,14:05:09)",
                          "addPoint(2,7,0,14:05:09)", "showClock(14:05:10 )"}));
    QCOMPARE(state.TickCount, 8);
    QCOMPARE(state.WindowStart, 0);
    QCOMPARE(rig.reads, 2);
}

void TestSamplingTick::noSeries()
{
    TickRig rig;
    AcquisitionState &state = rig.state;

    rig.tick.run();

    QCOMPARE(rig.views.calls(), QStringList{"showClock(14:05:10 )"});
    QCOMPARE(state.TickCount, 1);
}

void TestSamplingTick::wholeNodeTable_data()
{
    QTest::addColumn<int>("series");

    QTest::newRow("50 series") << 50;
    QTest::newRow("more series than nodes") << MaxNodes + 2;
}

// Every node up to the last one of the table is plotted, each on its own series, and no
// series beyond the table is fed.
void TestSamplingTick::wholeNodeTable()
{
    QFETCH(int, series);

    TickRig rig(series);
    for (int node = 1; node <= MaxNodes; ++node)
        rig.state.NodeTemps[std::size_t(node)] = node + 0.25;

    rig.tick.run();

    QStringList expected;
    for (int node = 1; node <= MaxNodes; ++node)
        expected << u"addPoint(%1,0,%2,14:05:09)"_s.arg(node - 1).arg(node + 0.25);
    QCOMPARE(rig.views.calls().filter(u"addPoint"_s), expected);
}

void TestSamplingTick::timeWindow_data()
{
    QTest::addColumn<int>("tickBefore");
    QTest::addColumn<int>("startBefore");
    QTest::addColumn<QStringList>("windows");
    QTest::addColumn<int>("startAfter");

    QTest::newRow("first tick") << 0 << 0 << QStringList() << 0;
    QTest::newRow("60th tick keeps the design range") << 59 << 0 << QStringList() << 0;
    QTest::newRow("61st tick scrolls to 1..60")
        << 60 << 0 << QStringList{"setTimeWindow(1,60)"} << 1;
    QTest::newRow("501st tick") << 500 << 440 << QStringList{"setTimeWindow(441,500)"} << 441;
}

void TestSamplingTick::timeWindow()
{
    QFETCH(int, tickBefore);
    QFETCH(int, startBefore);
    QFETCH(QStringList, windows);
    QFETCH(int, startAfter);

    TickRig rig(1);
    AcquisitionState &state = rig.state;
    state.TickCount = tickBefore;
    state.WindowStart = startBefore;

    rig.tick.run();

    QCOMPARE(setTimeWindowCalls(rig.views.calls()), windows);
    QCOMPARE(state.WindowStart, startAfter);
    QCOMPARE(state.TickCount, tickBefore + 1);
    // The axis moves after the point is added and before the clock is shown.
    QCOMPARE(rig.views.calls().first(), u"addPoint(0,%1,0,14:05:09)"_s.arg(tickBefore));
    QCOMPARE(rig.views.calls().last(), u"showClock(14:05:10 )"_s);
}

// From the 61st tick on the axis always ends at the newest point.
void TestSamplingTick::firstSeventyTicks()
{
    TickRig rig;
    AcquisitionState &state = rig.state;

    for (int i = 1; i <= 70; ++i) {
        rig.views.forgetCalls();
        rig.tick.run();
        QCOMPARE(state.TickCount, i);
        if (i <= 60) {
            QCOMPARE(state.WindowStart, 0);
            QVERIFY(setTimeWindowCalls(rig.views.calls()).isEmpty());
        } else {
            QCOMPARE(state.WindowStart, state.TickCount - 60);
            QCOMPARE(setTimeWindowCalls(rig.views.calls()),
                     QStringList{u"setTimeWindow(%1,%2)"_s.arg(i - 60).arg(i - 1)});
        }
    }
}

void TestSamplingTick::seriesCreatedLate()
{
    TickRig rig;
    AcquisitionState &state = rig.state;
    state.TickCount = 500;
    state.WindowStart = 440;

    rig.feed(EncodeFrame({2000}));
    rig.views.forgetCalls();
    rig.tick.run();

    QCOMPARE(rig.views.calls(), QStringList({"addPoint(0,500,20,14:05:09)",
                                             "setTimeWindow(441,500)", "showClock(14:05:10 )"}));
}

// Sample and hold: of several frames between ticks only the last is plotted, and a value that
// no frame renews is plotted again and again.
void TestSamplingTick::latestFrameBetweenTwoTicks()
{
    TickRig rig;

    rig.feed(EncodeFrame({1000, 1100}));
    rig.feed(EncodeFrame({1200, 1300}));
    rig.feed(EncodeFrame({1450}));
    rig.views.forgetCalls();
    rig.tick.run();
    rig.tick.run();

    QCOMPARE(rig.views.calls().filter(u"addPoint"_s),
             QStringList({"addPoint(0,0,14.5,14:05:09)", "addPoint(1,0,13,14:05:09)",
                          "addPoint(0,1,14.5,14:05:11)", "addPoint(1,1,13,14:05:11)"}));
}

// The log gets one reading group per chart series, not per stored node.
void TestSamplingTick::logLineFollowsTheSeries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TickRig rig(2);
    AcquisitionState &state = rig.state;
    state.NodeTemps[1] = 25.5;
    state.NodeTemps[2] = 26.0;
    state.NodeTemps[3] = 7.0;
    DataLog::chooseFile(state, dir.filePath(u"data"_s));

    rig.tick.run();

    QFile file(dir.filePath(u"data.txt"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1],
             QByteArray("2025-12-22  14:05:12  \b-> \xbd\xda\xb5\xe3:1  \xce\xc2\xb6\xc8:25.5"
                        "  \b-> \xbd\xda\xb5\xe3:2  \xce\xc2\xb6\xc8:26\r"));
}

void TestSamplingTick::logFailureStillAdvances()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TickRig rig(1);
    AcquisitionState &state = rig.state;
    DataLog::chooseFile(state, dir.filePath(u"missing/data"_s));

    for (int i = 1; i <= 2; ++i) {
        rig.views.forgetCalls();
        QVERIFY_THROWS_EXCEPTION(AppError, rig.tick.run());
        QCOMPARE(state.TickCount, i);
        QCOMPARE(rig.views.calls().size(), 2);
        QVERIFY(rig.views.calls().last().startsWith(u"showClock("_s));
        QVERIFY(state.LogEnabled);
    }
}

// Labels, the LED text and the log carry the regional settings' formats: the tests pin them
// before anything reads them.
int main(int argc, char *argv[])
{
    qputenv("LC_ALL", "C");
    QCoreApplication app(argc, argv);
    TestSamplingTick test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_samplingtick.moc"
