/*
 * Feeds encoded temperature frames to a FrameIntake and checks what it leaves in the
 * AcquisitionState and which calls it makes on the views. RecordingViews stands in for the user
 * interface and keeps the calls as text in the order they came. For a good frame that order is
 * fixed: the monitor lines, then clearMonitor if the monitor has grown too long, then a series for
 * each new node, then showAllButtons. The preset calls on the views set up a starting point and do
 * not show up among the recorded calls.
 */
#include "core/encodeframe.h"
#include "core/acquisitionstate.h"
#include "core/frameintake.h"
#include "tests/recordingviews.h"

#include <QByteArray>
#include <QTest>

namespace {

// A frame for the given temperatures (whole degrees and hundredths, at most 2 decimals).
QByteArray frameOf(const QList<double> &temps)
{
    QList<int> hundredths;
    // Adding 0.5 before the cut to int rounds to the nearest hundredth: 0.29 * 100 is a little
    // below 29 in binary and would otherwise become 28. This holds for temperatures of zero and
    // above only.
    for (double t : temps)
        hundredths.append(int(t * 100 + 0.5));
    return EncodeFrame(hundredths);
}

// Hands over the whole array as one chunk, as receive() takes raw unsigned bytes and a length.
void feed(FrameIntake &intake, const QByteArray &chunk)
{
    intake.receive(reinterpret_cast<const std::uint8_t *>(chunk.constData()),
                   std::size_t(chunk.size()));
}

// Builds the calls expected for one frame. The shown texts are passed in beside the values, so the
// number format is checked against literals (26.0 must read "26"); texts needs at least as many
// entries as temps.
QStringList monitorLines(int firstNode, const QList<double> &temps, const QStringList &texts)
{
    QStringList calls;
    for (qsizetype i = 0; i < temps.size(); ++i) {
        calls << QStringLiteral("appendMonitorLine(Node:%1  Temp:%2)")
                     .arg(firstNode + i)
                     .arg(texts[i]);
        // Each node takes two monitor lines, its reading and a blank one. The line counts in the
        // limit tests rest on this.
        calls << QStringLiteral("appendMonitorLine( )");
    }
    return calls;
}

} // namespace

class TestFrameIntake : public QObject
{
    Q_OBJECT

private slots:
    void threeNodesOnAnEmptyChart();
    void oneNodeLeavesButtonsHidden();
    void secondSeriesShowsTheButtons();
    void zeroNodes();
    void fewerNodesAfterMore();
    void oneButtonVisibleIsLeftAlone();
    void monitorLimit_data();
    void monitorLimit();
    void monitorCheckedAlsoForZeroNodes();
    void moreThanFiftyNodes();
    void malformedChunkChangesNothing();
};

void TestFrameIntake::threeNodesOnAnEmptyChart()
{
    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake(state, views);

    feed(intake, frameOf({25.5, 26.0, 0.0}));

    QCOMPARE(state.NodeCount, 3);
    // Node numbers start at 1 and index the table directly, so entry 0 belongs to no node.
    QCOMPARE(state.NodeTemps[1], 25.5);
    QCOMPARE(state.NodeTemps[2], 26.0);
    QCOMPARE(state.NodeTemps[3], 0.0);
    QStringList expected = monitorLines(1, {25.5, 26, 0}, {"25.5", "26", "0"});
    // The reading of 0.0 still gets a monitor line and a series of its own.
    expected << "addNodeSeries(1)"
             << "addNodeSeries(2)"
             << "addNodeSeries(3)"
             << "showAllButtons";
    QCOMPARE(views.calls(), expected);
    QCOMPARE(views.monitor().first(), u"Node:1  Temp:25.5");
}

void TestFrameIntake::oneNodeLeavesButtonsHidden()
{
    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake(state, views);

    feed(intake, frameOf({21.07}));

    QCOMPARE(state.NodeCount, 1);
    QStringList expected = monitorLines(1, {21.07}, {"21.07"});
    expected << "addNodeSeries(1)";
    QCOMPARE(views.calls(), expected);
    QVERIFY(views.allButtonsHidden());
}

// A second series is what makes the buttons worth showing.
void TestFrameIntake::secondSeriesShowsTheButtons()
{
    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake(state, views);

    feed(intake, frameOf({21.07}));
    QVERIFY(views.allButtonsHidden());
    feed(intake, frameOf({21.07, 22.5}));

    // Series 1 is added once, by the first frame; the second frame adds only the node that has no
    // series yet.
    QCOMPARE(views.calls().filter(QStringLiteral("addNodeSeries")),
             QStringList({"addNodeSeries(1)", "addNodeSeries(2)"}));
    QCOMPARE(views.calls().last(), u"showAllButtons");
    QVERIFY(!views.allButtonsHidden());
}

void TestFrameIntake::zeroNodes()
{
    AcquisitionState state;
    state.NodeCount = 4;
    state.NodeTemps[1] = 30.0;
    RecordingViews views;
    // Four series and visible buttons, so that an intake which removed series or hid buttons for
    // an empty frame would leave a call behind.
    views.presetSeries(4);
    views.presetButtonsHidden(false);
    FrameIntake intake(state, views);

    feed(intake, frameOf({}));

    QCOMPARE(state.NodeCount, 0);
    // An empty frame sets the count to 0 but does not wipe the table: the old reading stays in
    // place.
    QCOMPARE(state.NodeTemps[1], 30.0);
    QCOMPARE(views.calls(), QStringList());
}

void TestFrameIntake::fewerNodesAfterMore()
{
    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake(state, views);

    feed(intake, frameOf({10, 20, 30, 40}));
    views.forgetCalls();
    feed(intake, frameOf({11, 21}));

    QCOMPARE(state.NodeCount, 2);
    // The chart keeps its series when nodes drop out, and entries 3 and 4 of the table keep the
    // values of the earlier frame. NodeCount alone tells how many entries the last frame filled.
    QCOMPARE(views.seriesCount(), 4);
    QCOMPARE(state.NodeTemps[1], 11.0);
    QCOMPARE(state.NodeTemps[2], 21.0);
    QCOMPARE(state.NodeTemps[3], 30.0);
    QCOMPARE(state.NodeTemps[4], 40.0);
    QCOMPARE(views.calls(), monitorLines(1, {11, 21}, {"11", "21"}));
}

// Only when both buttons are hidden does the intake show them.
void TestFrameIntake::oneButtonVisibleIsLeftAlone()
{
    AcquisitionState state;
    RecordingViews views;
    views.presetButtonsHidden(false);
    FrameIntake intake(state, views);

    feed(intake, frameOf({1, 2}));

    QVERIFY(!views.calls().contains("showAllButtons"));
    QCOMPARE(views.calls().last(), u"addNodeSeries(2)");
}

void TestFrameIntake::monitorLimit_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("cleared");

    // One node adds two lines, and the monitor is emptied only above 500: 498 + 2 = 500 stays, 499
    // + 2 = 501 goes.
    QTest::newRow("498 lines end at exactly 500") << 498 << 500 << false;
    QTest::newRow("499 lines pass 500 and empty") << 499 << 0 << true;
    QTest::newRow("600 lines between frames empty") << 600 << 0 << true;
}

void TestFrameIntake::monitorLimit()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(bool, cleared);

    AcquisitionState state;
    RecordingViews views;
    views.presetMonitorLines(before);
    FrameIntake intake(state, views);

    feed(intake, frameOf({25.5}));

    QCOMPARE(views.monitorLineCount(), after);
    QStringList expected = monitorLines(1, {25.5}, {"25.5"});
    // The check comes after the frame's own lines are appended, so they are cleared with the rest
    // and the count ends at 0, not 2.
    if (cleared)
        expected << "clearMonitor";
    expected << "addNodeSeries(1)";
    QCOMPARE(views.calls(), expected);
}

void TestFrameIntake::monitorCheckedAlsoForZeroNodes()
{
    AcquisitionState state;
    RecordingViews views;
    // The empty frame adds no lines, so the count must already be over the limit: 501 is the
    // smallest that is.
    views.presetMonitorLines(501);
    FrameIntake intake(state, views);

    feed(intake, frameOf({}));

    QCOMPARE(views.calls(), QStringList{"clearMonitor"});
}

// The table ends at node 50: a larger frame is cut to its first 50 readings.
void TestFrameIntake::moreThanFiftyNodes()
{
    QList<double> temps;
    for (int k = 1; k <= 60; ++k)
        temps << k;
    AcquisitionState state;
    RecordingViews views;
    FrameIntake intake(state, views);

    feed(intake, frameOf(temps));

    QCOMPARE(state.NodeCount, 50);
    QCOMPARE(state.NodeTemps[50], 50.0);
    QCOMPARE(views.seriesCount(), 50);
    QCOMPARE(views.monitorLineCount(), 100);
    // Two lines a node put node 50's reading at index 2 * 49 = 98, with its blank line last at 99.
    QCOMPARE(views.monitor()[98], u"Node:50  Temp:50");
    QCOMPARE(views.calls().count("showAllButtons"), 1);
}

void TestFrameIntake::malformedChunkChangesNothing()
{
    AcquisitionState state;
    state.NodeCount = 2;
    state.NodeTemps[1] = 5.0;
    RecordingViews views;
    FrameIntake intake(state, views);

    // A valid one-node frame with its last byte replaced. Count and reading differ from the preset
    // 2 and 5.0, so even a partly applied frame would show.
    feed(intake, frameOf({25.5}).chopped(1) + '&');
    feed(intake, QByteArray());

    QCOMPARE(state.NodeCount, 2);
    QCOMPARE(state.NodeTemps[1], 5.0);
    QCOMPARE(views.calls(), QStringList());
}

// Monitor lines carry the number text of the user's regional settings: the tests pin them
// before anything reads them.
int main(int argc, char *argv[])
{
    // On Unix LC_ALL overrides the other locale variables, so setting this one is enough. Under a
    // locale with a decimal comma, 25.5 would read "25,5" and the expected lines would not match.
    qputenv("LC_ALL", "C");
    QCoreApplication app(argc, argv);
    TestFrameIntake test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_frameintake.moc"
