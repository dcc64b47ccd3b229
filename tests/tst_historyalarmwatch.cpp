/*
 * Drives the history window with a generated two-hour data file and checks how its alarms reach
 * the user. The window loads the rules and then the data; its AlarmWatch supplies the periods that
 * the tests look for in the list, in the pixels of the plot and in the text of an exported PDF.
 * Data file and rules are written once in initTestCase() and shared, so a test that has to change
 * either works on a file of its own. The last two tests cover notices for lines added to a
 * followed file, and the rules dialog with saving.
 */
#include "core/alarmrulesfile.h"
#include "core/datalog.h"
#include "core/seriespalette.h"
#include "history/alarmlistpanel.h"
#include "history/alarmrulesdialog.h"
#include "history/alarmwatch.h"
#include "history/historydatagenerator.h"
#include "history/historyplot.h"
#include "history/historytext.h"
#include "history/historynodelist.h"
#include "history/historywindow.h"
#include "tests/popplertool.h"
#include "tests/privatecachehome.h"
#include "tests/testfiles.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int Nodes = 3;
constexpr qint64 Seconds = 7200;
constexpr int LoadTimeoutMs = 60000;
const QDateTime Start(QDate(2026, 12, 21), QTime(6, 0, 0));
// Node 1 dips below 16 degrees for about 20 minutes an hour into the data, and its spike at
// second 3959 passes 50.
const QByteArray Rules = "[all]\nlow = 16\ndelay = 5\n[node 1]\nhigh = 50\n";

// Sum of the differences in red, green and blue, from 0 for equal colours to 765 between black and
// white. Alpha is ignored.
int colorDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

QRgb nodeRgb(int node)
{
    // Nodes count from 1 and the palette from 0, so node 1 has the first colour.
    const SeriesColor c = seriesColorAt(node - 1);
    return qRgb(c.red, c.green, c.blue);
}

} // namespace

class TestHistoryAlarmWatch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the other slots. If a check fails here, they are not run.
    void initTestCase();
    void listsAndShadesTheLoadedAlarms();
    void clickingAnAlarmZoomsToIt();
    void reportListsTheAlarmsOfItsRange();
    void limitsOfThePickedNode();
    void followedLinesRaiseNoticesOldOnesDoNot();
    void rulesEditorChecksAndSaves();

private:
    std::unique_ptr<HistoryWindow> openWindow(const QString &data);

    PrivateCacheHome m_cacheHome;
    QTemporaryDir m_dir;
    QString m_data;
    QString m_rules;
};

void TestHistoryAlarmWatch::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_data = m_dir.filePath(u"data.txt"_s);
    QFile out(m_data);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The file object closes at the end of this slot, so the data is complete on disk before a
    // test opens it.
    QVERIFY(HistoryDataGenerator(Nodes, QLocale::system()).write(out, Start, Seconds));
    m_rules = m_dir.filePath(u"rules.ini"_s);
    QVERIFY(writeFile(m_rules, Rules));
}

// Opens a shown window with the shared rules and waits until the data is loaded. QVERIFY cannot be
// used here, as it returns without a value; a failed step gives nullptr instead, and each caller
// checks for that.
std::unique_ptr<HistoryWindow> TestHistoryAlarmWatch::openWindow(const QString &data)
{
    auto window = std::make_unique<HistoryWindow>();
    window->resize(1200, 760);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) || !window->openAlarmRules(m_rules))
        return nullptr;
    window->openFiles({data});
    if (!QTest::qWaitFor([&] { return !window->isLoading(); }, LoadTimeoutMs))
        return nullptr;
    return window;
}

// The list holds one row per period, latest first, and each period is shaded in its node's
// colour along the bottom of the plot; where no alarm is, the band is not drawn.
void TestHistoryAlarmWatch::listsAndShadesTheLoadedAlarms()
{
    const auto window = openWindow(m_data);
    QVERIFY(window);
    // The widest range there is, so no period is left out.
    const std::vector<HistoryAlarms::Period> periods = window->alarmWatch()->periodsBetween(
        std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    QVERIFY(periods.size() >= 2);
    QTableWidget *table = window->alarmWatch()->listPanel()->table();
    QCOMPARE(table->rowCount(), int(periods.size()));
    const HistoryAlarms::Period &last = periods.back();
    // The periods run from earliest to latest and the table the other way round, so row 0 has to
    // match periods.back().
    QCOMPARE(table->item(0, 0)->text(), HistoryText::timestampText(last.begin));
    QCOMPARE(table->item(0, 1)->text(), u"节点 %1"_s.arg(last.node));

    // Picks a long period, over 5 minutes, so that its middle lies well inside a shaded stretch
    // some pixels wide.
    const auto low = std::find_if(periods.begin(), periods.end(), [](const auto &p) {
        return p.kind == AlarmEvent::Kind::Low && p.duration() > 300;
    });
    QVERIFY(low != periods.end());
    // That node alone, so that no other node's shading lies over its own.
    window->findChild<QPushButton *>(u"allOff"_s)->click();
    window->nodeList()->nodeItem(low->node)->setCheckState(0, Qt::Checked);
    HistoryPlot *plot = window->plot();
    const QImage image = plot->toImage();
    const QRect area = plot->plotRect();
    const int inside = int(plot->xOfTime(double(low->begin + low->end) / 2));
    // Ten minutes into the data, long before the dip that begins about an hour in.
    const int outside = int(plot->xOfTime(double(HistoryText::fromDateTime(Start) + 600)));
    // Two pixels above the lower edge of the plot, within the shaded band.
    const int y = area.bottom() - 2;
    // The limits leave a gap on purpose: below 60 counts as the node's colour, so slight blending
    // passes, and above 150 as clearly another one. Anything between fails both kinds of check.
    QVERIFY2(colorDistance(image.pixel(inside, y), nodeRgb(low->node)) < 60,
             qPrintable(QColor(image.pixel(inside, y)).name()));
    QVERIFY(colorDistance(image.pixel(outside, y), nodeRgb(low->node)) > 150);
    // Hidden nodes show no periods.
    window->nodeList()->nodeItem(low->node)->setCheckState(0, Qt::Unchecked);
    QVERIFY(colorDistance(plot->toImage().pixel(inside, y), nodeRgb(low->node)) > 150);
}

// The report's second table: the alarm periods of its range, for the nodes it shows.
void TestHistoryAlarmWatch::reportListsTheAlarmsOfItsRange()
{
    const auto window = openWindow(m_data);
    QVERIFY(window);
    const std::vector<HistoryAlarms::Period> periods = window->alarmWatch()->periodsBetween(
        std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    QVERIFY(periods.size() >= 2);
    const HistoryAlarms::Period &first = periods.front();
    // The report covers the selection, here exactly the first alarm, so the begin of that alarm is
    // also the start of the range.
    window->plot()->setSelection(first.begin, first.end);
    const QString pdf = m_dir.filePath(u"alarms.pdf"_s);
    QString error;
    QVERIFY2(window->exportReport(pdf, &error), qPrintable(error));
    const QString page = pdfText(pdf);
    QVERIFY2(page.contains(u"报警事件"_s), qPrintable(page));
    QVERIFY2(page.contains(HistoryText::timestampText(first.begin)), qPrintable(page));
    QVERIFY2(page.contains(AlarmListPanel::peakText(first)), qPrintable(page));

    // A hidden node's alarms are left out, as from the chart.
    window->nodeList()->nodeItem(first.node)->setCheckState(0, Qt::Unchecked);
    QVERIFY2(window->exportReport(pdf, &error), qPrintable(error));
    const QString without = pdfText(pdf);
    // The report was read: its statistics span the selection.
    QVERIFY2(without.contains(HistoryText::timestampText(first.begin)), qPrintable(without));
    // Fails only if the peak and the heading of the alarm table are both there. The heading alone
    // may remain, when another node has an alarm in the range, and the peak's text alone does not
    // prove an alarm row.
    QVERIFY2(!without.contains(AlarmListPanel::peakText(first)) || !without.contains(u"报警事件"_s),
             qPrintable(without));
}

void TestHistoryAlarmWatch::clickingAnAlarmZoomsToIt()
{
    const auto window = openWindow(m_data);
    QVERIFY(window);
    QTableWidget *table = window->alarmWatch()->listPanel()->table();
    QVERIFY(table->rowCount() > 1);
    // The last row is the earliest alarm, as the list starts with the latest.
    const int row = table->rowCount() - 1;
    const HistoryAlarms::Period period = window->alarmWatch()->listPanel()->periodAt(row);
    // visualItemRect() gives viewport coordinates, so the click has to go to the viewport and not
    // to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(row, 0)).center());
    HistoryPlot *plot = window->plot();
    QVERIFY2(plot->viewFrom() < double(period.begin) && plot->viewTo() > double(period.end),
             qPrintable(u"%1..%2"_s.arg(plot->viewFrom()).arg(plot->viewTo())));
    // Limits how far the view may stay zoomed out: for a period of 1200 s it must span less than
    // 3800 s of the 7200 loaded. The fixed 200 leaves room around an alarm of a few seconds, where
    // three times the duration would be next to nothing.
    QVERIFY(plot->viewTo() - plot->viewFrom() < 3 * double(period.duration()) + 200);
    QCOMPARE(window->alarmWatch()->overlay().highlightedNode(), period.node);
}

// Only the node picked in the node list has its limits drawn, at the limit's height.
void TestHistoryAlarmWatch::limitsOfThePickedNode()
{
    const auto window = openWindow(m_data);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    window->findChild<QPushButton *>(u"allOff"_s)->click();
    window->nodeList()->nodeItem(1)->setCheckState(0, Qt::Checked);
    const auto [low, high] = plot->valueRange();
    const QRect area = plot->plotRect();
    // The 16-degree low limit, in the view's scale; counted along the whole row.
    const int y = int(std::lround(area.bottom() - (16 - low) / (high - low) * area.height()));
    // Counts the pixels of this row in the colour of node 1, rendering the plot anew on each call.
    // The bound of 30 is tighter than for the shading.
    const auto limitPixels = [&] {
        const QImage image = plot->toImage();
        int count = 0;
        for (int x = area.left(); x < area.right(); ++x)
            count += colorDistance(image.pixel(x, y), nodeRgb(1)) < 30 ? 1 : 0;
        return count;
    };
    // The curve of node 1 crosses 16 degrees during its dip and may leave pixels in this row, so
    // the limit line is measured as an increase over this count.
    const int before = limitPixels();
    window->nodeList()->setCurrentItem(window->nodeList()->nodeItem(1));
    QCOMPARE(window->alarmWatch()->overlay().highlightedNode(), 1);
    QVERIFY2(limitPixels() > before + area.width() / 3, qPrintable(QString::number(before)));

    // Pointing at another node shows that node's limits instead.
    HistoryNodeList *nodes = window->nodeList();
    QTest::mouseMove(nodes->viewport(), nodes->visualItemRect(nodes->nodeItem(3)).center());
    // Polled, since the highlight may follow the mouse only after some events have been handled.
    QTRY_COMPARE(window->alarmWatch()->overlay().highlightedNode(), 3);
    // Node 3 has the same low limit of 16 from the rule for all nodes, but only pixels in node 1's
    // colour count, so the number falls back to where it was.
    QCOMPARE(limitPixels(), before);
}

void TestHistoryAlarmWatch::followedLinesRaiseNoticesOldOnesDoNot()
{
    const QString path = m_dir.filePath(u"followed.txt"_s);
    QFile::remove(path);
    QVERIFY(QFile::copy(m_data, path));
    // Watched from before the file is read: what the file already holds is never news.
    HistoryWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.openAlarmRules(m_rules));
    // The spy has to be in place before openFiles(), or messages sent during loading would go
    // unseen and the check for 0 would prove nothing.
    QSignalSpy messages(window.alarmWatch(), &AlarmWatch::message);
    window.openFiles({path});
    QTRY_VERIFY_WITH_TIMEOUT(!window.isLoading(), LoadTimeoutMs);
    QVERIFY(window.alarmWatch()->listPanel()->table()->rowCount() >= 2);
    QCOMPARE(messages.size(), 0);
    const int rowsBefore = window.alarmWatch()->listPanel()->table()->rowCount();

    // Node 3 well below its low limit for 10 s, then back: the logger's own lines.
    QDateTime now = Start.addSecs(Seconds);
    // The clock holds now by reference; the loop moves it on by one second a line.
    DataLog log([&now] { return now; });
    AcquisitionState state;
    for (int t = 0; t < 20; ++t, now = now.addSecs(1)) {
        state.NodeTemps = {0, 22.5, 23.5, t < 10 ? 12.25 : 22.75};
        log.appendLineTo(path, state, Nodes);
    }
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 30000);
    QVERIFY2(messages[0][0].toString().contains(u"节点 3 低温报警"_s),
             qPrintable(messages[0][0].toString()));
    QVERIFY2(messages[1][0].toString().contains(u"节点 3 低温报警解除"_s),
             qPrintable(messages[1][0].toString()));
    QTRY_VERIFY(window.statusBar()->currentMessage().contains(u"节点 3 低温报警解除"_s));
    QTableWidget *table = window.alarmWatch()->listPanel()->table();
    // Two messages but one more row: raising and clearing belong to the same period, and as the
    // latest it stands in row 0.
    QCOMPARE(table->rowCount(), rowsBefore + 1);
    QCOMPARE(table->item(0, 1)->text(), u"节点 3"_s);
    // For a low alarm the peak is the lowest reading, not the highest.
    QCOMPARE(table->item(0, 4)->text(), u"12.25 °C"_s);
    QTest::qWait(1200); // two more looks at the file: nothing else is news
    QCOMPARE(messages.size(), 2);
}

void TestHistoryAlarmWatch::rulesEditorChecksAndSaves()
{
    const AlarmRules rules = *AlarmRulesFile::parse(Rules, u"rules.ini"_s).rules;
    AlarmRulesDialog dialog(rules);
    QTableWidget *table = dialog.table();
    // Row 0 holds the rules for all nodes, row 1 those of node 1. Added nodes are sorted in by
    // number, so 3 comes before 7 although it was added later.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->verticalHeaderItem(1)->text(), u"节点 1"_s);
    dialog.addNode(7);
    dialog.addNode(3);
    QCOMPARE(table->verticalHeaderItem(2)->text(), u"节点 3"_s);
    QCOMPARE(table->verticalHeaderItem(3)->text(), u"节点 7"_s);
    table->item(3, 0)->setText(u"10"_s); // node 7's high below the low of all nodes
    dialog.accept();
    // Node 7 has no low limit of its own and takes 16 from the rule for all nodes, so a high of 10
    // is refused. The dialog stays open, names the conflict and makes the row at fault the current
    // one.
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(dialog.problemLabel()->text(), u"节点 7：low 16 is not below high 10"_s);
    QCOMPARE(table->currentRow(), 3);
    table->item(3, 0)->setText(u"85.5"_s);
    // Column 4 is the no-data time, as the saved text below shows.
    table->item(3, 4)->setText(u"30"_s);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.rules());
    // Only values set for a node are written, not those it takes from the rule for all nodes. Node
    // 3 has none and still keeps its empty section.
    QCOMPARE(AlarmRulesFile::text(*dialog.rules()),
             QByteArray("[all]\nlow = 16\ndelay = 5\n\n[node 1]\nhigh = 50\n\n[node 3]\n\n"
                        "[node 7]\nhigh = 85.5\nno-data = 30\n"));

    // Saved where the rules came from, and watched by at once.
    const QString path = m_dir.filePath(u"saved.ini"_s);
    QVERIFY(writeFile(path, Rules));
    const auto window = openWindow(m_data);
    QVERIFY(window);
    // Replaces the shared rules with a copy of equal content, so the count taken next is the one
    // for unchanged rules, and saving does not touch the file the other tests use.
    QVERIFY(window->alarmWatch()->openRules(path, nullptr));
    const int before = window->alarmWatch()->listPanel()->table()->rowCount();
    window->alarmWatch()->saveRules(path, *dialog.rules());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), AlarmRulesFile::text(*dialog.rules()));
    // Node 7 has no reading in the whole file: one no-data alarm more, from its 30th second.
    QTableWidget *list = window->alarmWatch()->listPanel()->table();
    // The high limit of 85.5 for node 7 adds nothing, as a limit needs readings; node 3 has no
    // rule values of its own and behaves as before.
    QCOMPARE(list->rowCount(), before + 1);
    const auto added = window->alarmWatch()->periodsBetween(0, std::numeric_limits<qint64>::max());
    QVERIFY(std::any_of(added.begin(), added.end(), [](const HistoryAlarms::Period &p) {
        // The period counts from the first row and is still open at the end, because no reading
        // ever comes to clear it.
        return p.node == 7 && p.kind == AlarmEvent::Kind::NoData &&
               p.begin == HistoryText::fromDateTime(Start) + 30 && !p.cleared;
    }));
    AlarmRules stricter = *dialog.rules();
    // Applies to each node without a high limit of its own; node 1 keeps its 50. At 25 the limit
    // is still above the low of 16, so the rules stay valid.
    stricter.set(AlarmRules::AllNodes, AlarmRules::Key::High, 25);
    window->alarmWatch()->saveRules(path, stricter);
    // Checked right after saveRules() without waiting, so the list has to be rebuilt before that
    // call returns.
    QVERIFY(list->rowCount() > before + 1);
}

QTEST_MAIN(TestHistoryAlarmWatch)
#include "tst_historyalarmwatch.moc"
