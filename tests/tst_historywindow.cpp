/*
 * Drives a real HistoryWindow, and in a few tests a bare HistoryPlot, with mouse, key and file
 * events, and checks what it then shows, exports or prints. The expected readings come from the
 * same HistoryDataGenerator that wrote the data files, so a test can ask for the value of a node
 * at a given second without parsing anything. initTestCase writes one day of readings that many
 * tests share and only read; tests that append to a file work on a copy or on a small file of
 * their own. Loading and following run through the event loop, so tests wait for a state to be
 * reached before they compare. Charts are checked by looking for exact colours in rendered images,
 * with coordinates scaled by the device pixel ratio.
 */
#include "history/historydatagenerator.h"
#include "history/historynodelist.h"
#include "history/historypalette.h"
#include "history/historyplot.h"
#include "history/historytext.h"
#include "history/historywindow.h"
#include "tests/popplertool.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QAction>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include "tests/privatecachehome.h"

#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The nodes in every generated line. Some expectations spell the number out, such as the list
// entry for node 50 and the last statistics line starting with 50, and have to change along with
// it.
constexpr int Nodes = 50;
// Seconds in a day and, with one reading a second, also the row count of the day file. The texts
// 86400 and 86406 expected in the status bar follow from it.
constexpr qint64 Day = 86400;
// The 21st cannot be a month, so the dates in the generated files read only one way.
// assumedDayMonthOrderIsTold has to replace the date to get one that is undecided.
const QDateTime Start(QDate(2026, 12, 21), QTime(0, 0));
// Loading a day under the sanitizers on a busy machine takes a while; nothing here is timed.
constexpr int LoadTimeoutMs = 120000;

// Second s of the day is at startTime() + s in the store's time and is row s of the day file. The
// tests use this to go between view times, rows and the generator's seconds.
qint64 startTime()
{
    return HistoryText::fromDateTime(Start);
}

// Sends one vertical wheel step at a widget position; 120 is one notch of a usual wheel, and a
// positive delta zooms the plot in.
void sendWheel(QWidget *widget, QPoint at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the caller can read the changed view at once.
    QApplication::sendEvent(widget, &event);
}

// Presses, moves and releases the left button. The moves in between matter because a press and
// release alone is a click, which for the plot means something else: with Shift it clears the
// selection.
void drag(QWidget *widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
    // Multiplying before dividing makes the last step land exactly on `to`: for an offset of 100
    // the moves are at 25, 50, 75 and 100.
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(widget, from + (to - from) * i / 4);
    QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
}

// Readings of a few nodes, one a second from `from`, each node in its own band around `base`.
void appendRows(HistoryStore &store, qint64 from, qint64 count, int base)
{
    // The three sawtooths have periods of 60, 90 and 45 s, so a chart of them changes visibly when
    // it is moved or rescaled. With a base of 1500, node 1 runs from 1500 to 1795 hundredths, that
    // is 15.00 to 17.95.
    for (qint64 r = 0; r < count; ++r) {
        const std::array<Hundredths, 3> values = {Hundredths(base + (r % 60) * 5),
                                                  Hundredths(base + 300 + (r % 90) * 4),
                                                  Hundredths(base + 600 - (r % 45) * 7)};
        store.appendRow(from + r, values.data(), int(values.size()));
    }
}

// The data behind a bare plot. The plot is given the addresses of these stores, so a PlotData has
// to outlive the plot that shows it.
struct PlotData
{
    // Given to the plot before the first paint, and the store that "data appended" adds to.
    HistoryStore shown;
    // Filled by the test but handed to the plot only by the "stores set" row, which then shows
    // both.
    HistoryStore other;
};

using PlotChange = std::function<void(HistoryPlot &, PlotData &)>;

} // namespace

// addColumn and QFETCH carry the functions through the test table as meta types, which needs these
// declarations at global scope. FocusOn and ViewCheck further down are aliases of the other two
// types, so a change to either signature has to be made here too.
Q_DECLARE_METATYPE(PlotChange)
Q_DECLARE_METATYPE(std::function<QWidget *(HistoryWindow &)>)
Q_DECLARE_METATYPE(std::function<bool(double, double, double, double)>)

class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the first test, and runs none of the tests if it fails.
    void initTestCase();
    void opensTheWholeDay();
    void wheelZoomsAroundTheCursor();
    void dragPansAndDoubleClickFits();
    void selectionStatisticsMatchADirectComputation();
    void crosshairReadsTheValuesAtTheCursor();
    void spikeIsDrawnAtFullZoomOut();
    // A slot whose name ends in _data is not a test itself: Qt Test calls it to fill the table,
    // then runs the slot of the same name without the suffix once for every row.
    void everyNodeHasItsOwnColour_data();
    void everyNodeHasItsOwnColour();
    void readoutKeepsToACornerAndTheListReadsTheFile();
    void statisticsListOnlyTheShownNodes();
    void valueAxisAutoAndFixed();
    void valueAxisTexts_data();
    void valueAxisTexts();
    void shownChartFollowsEveryChange_data();
    void shownChartFollowsEveryChange();
    void followingPicksUpAppendedLines();
    void viewAwayFromTheEndStaysWhileFollowing();
    void liveSpanScrollsAsLinesArrive();
    void replacedFileIsStillFollowed();
    void exports();
    void pngIsReadyForAReport();
    void pngTitleIsDrawn();
    void keysWorkWhereverTheFocusIs_data();
    void keysWorkWhereverTheFocusIs();
    void zoomToTheSelection();
    void reportOfTheSelection();
    void badFileKeepsTheView();
    void fileThatDisappearsKeepsItsData();
    void shortFileFollowedShowsTheNewestAtTheRight_data();
    void shortFileFollowedShowsTheNewestAtTheRight();
    void replacedFileIsHeldOnce();
    void manyFilesFitTogetherInTimeOrder();
    void emptyViewHasNoTimeLabels();
    void assumedDayMonthOrderIsTold();

private:
    std::unique_ptr<HistoryWindow> openWindow(const QString &path);
    QString copyOfDay(const QString &name);
    // A new data file of the generator's first `seconds` readings from Start.
    bool writeData(const QString &path, qint64 seconds);

    PrivateCacheHome m_cacheHome;
    // Holds every file the tests write and is removed with its contents at the end. The tests
    // share it, so a file name used twice refers to the same file: replaced.txt is written afresh
    // by two tests.
    QTemporaryDir m_dir;
    // Path of the shared day file. Later tests count on its exact 86400 rows, so a test that wants
    // to append takes copyOfDay instead.
    QString m_day;
    // Created once in initTestCase and used both to write the files and to compute expected
    // values. A second generator with other arguments could not be relied on to give the same
    // readings.
    std::unique_ptr<HistoryDataGenerator> m_generator;
};

// Sets up what the tests share. The generator has to exist before writeData is called, and the
// environment variable is set before anything here creates a printer.
void TestHistoryWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // No print server, whatever this machine has: the report's paper is A4.
    qputenv("CUPS_SERVER", QFile::encodeName(m_dir.filePath(u"no-print-server.sock"_s)));
    m_generator = std::make_unique<HistoryDataGenerator>(Nodes, QLocale::system(), 3);
    m_day = m_dir.filePath(u"day.txt"_s);
    QVERIFY(writeData(m_day, Day));
}

// Opening with WriteOnly empties a file that is already there. The QFile closes on return, so the
// bytes have reached the file by the time the caller opens it in a window.
bool TestHistoryWindow::writeData(const QString &path, qint64 seconds)
{
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && m_generator->write(out, Start, seconds);
}

// Opens one file in a new window and waits until it is loaded. The result is null if the window
// never shows or loading takes longer than LoadTimeoutMs. QVERIFY cannot be used here, as it
// returns without a value, so callers check the pointer themselves.
std::unique_ptr<HistoryWindow> TestHistoryWindow::openWindow(const QString &path)
{
    auto window = std::make_unique<HistoryWindow>();
    // A set size gives the plot enough width for the tests that place the mouse at fractions of
    // its area or count pixels.
    window->resize(1200, 720);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    // openFiles returns while the file is still being read. qWaitFor keeps the event loop running,
    // which lets the loading finish.
    window->openFiles({path});
    if (!QTest::qWaitFor([&] { return !window->isLoading(); }, LoadTimeoutMs))
        return nullptr;
    return window;
}

// Gives a test its own day file to append to. Returns an empty string if copying fails.
QString TestHistoryWindow::copyOfDay(const QString &name)
{
    const QString path = m_dir.filePath(name);
    // QFile::copy does not overwrite, so a file left under this name would make it fail.
    QFile::remove(path);
    return QFile::copy(m_day, path) ? path : QString();
}

void TestHistoryWindow::opensTheWholeDay()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    QCOMPARE(window->files().size(), std::size_t(1));
    const HistoryFile &file = *window->files().front();
    // One line a second from midnight: exactly Day rows, and not one of them counted as bad.
    QCOMPARE(file.store().rowCount(), Day);
    QCOMPARE(file.store().nodeCount(), Nodes);
    QCOMPARE(file.badLineCount(), 0);
    QVERIFY2(window->statusText().contains(u"86400"_s), qPrintable(window->statusText()));

    // Every node has its entry, the last one reachable by scrolling.
    HistoryNodeList *list = window->nodeList();
    QCOMPARE(list->topLevelItemCount(), Nodes);
    list->scrollToItem(list->nodeItem(Nodes));
    // An item that is scrolled out of view has a rectangle outside the viewport, so the overlap
    // shows that the scrolling brought the last entry in.
    QVERIFY(list->viewport()->rect().intersects(list->visualItemRect(list->nodeItem(Nodes))));
    QCOMPARE(list->nodeItem(Nodes)->text(0), u"节点 50"_s);

    // The view shows the whole day.
    HistoryPlot *plot = window->plot();
    QVERIFY(plot->viewFrom() <= double(startTime()));
    // The first reading is at second 0, so the last of the day is at Day - 1. The view may be
    // wider than the data but must not cut it.
    QVERIFY(plot->viewTo() >= double(startTime() + Day - 1));
}

void TestHistoryWindow::wheelZoomsAroundTheCursor()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const QRect area = plot->plotRect();
    // A quarter in from the left, not the centre: a zoom that kept the middle of the view fixed
    // instead of the cursor would move the time under this point.
    const QPoint at(area.left() + area.width() / 4, area.center().y());
    const double anchor = plot->timeAtX(at.x());
    const double span = plot->viewTo() - plot->viewFrom();

    sendWheel(plot, at, 120);
    // One notch leaves 0.8 of the span.
    QCOMPARE(plot->viewTo() - plot->viewFrom(), span * 0.8);
    // The tolerance is a millionth of the first span, under a tenth of a second for a day. That is
    // far less than the time one pixel covers there.
    QVERIFY(std::abs(plot->timeAtX(at.x()) - anchor) < 1e-6 * span);
    // Closer and closer, down to ten seconds across.
    for (int i = 0; i < 60; ++i)
        sendWheel(plot, at, 120);
    // Without a limit, 60 more notches of 0.8 would shrink a day to about 0.13 s. The limit is met
    // after some 41 of them, and the remaining ones must leave both the span and the time under
    // the cursor alone.
    QCOMPARE(plot->viewTo() - plot->viewFrom(), 10.0);
    QVERIFY(std::abs(plot->timeAtX(at.x()) - anchor) < 1e-6 * span);
    // At the limit, zooming out must still work.
    sendWheel(plot, at, -120);
    QVERIFY(plot->viewTo() - plot->viewFrom() > 10);
}

void TestHistoryWindow::dragPansAndDoubleClickFits()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const double fitFrom = plot->viewFrom();
    const double fitTo = plot->viewTo();
    const QRect area = plot->plotRect();
    // Zoomed in about the centre first, so that there is data on both sides for the pan to move to
    // and the fit has something to restore.
    sendWheel(plot, area.center(), 240);
    const double from = plot->viewFrom();
    const double span = plot->viewTo() - plot->viewFrom();
    const double secondsPerPixel = span / area.width();

    drag(plot, area.center(), area.center() + QPoint(100, 30));
    // Dragging to the right pulls earlier times into view: the start moves back by the time that
    // 100 pixels cover. The 30 pixels downwards have no effect on the time range.
    QVERIFY(std::abs(plot->viewFrom() - (from - 100 * secondsPerPixel)) < 1e-6 * span);
    QVERIFY(std::abs(plot->viewTo() - plot->viewFrom() - span) < 1e-6 * span);
    // Only a drag with Shift selects.
    QVERIFY(!plot->selection());

    QTest::mouseDClick(plot, Qt::LeftButton, {}, area.center());
    QCOMPARE(plot->viewFrom(), fitFrom);
    QCOMPARE(plot->viewTo(), fitTo);

    // Zoomed in again, since the double click has already restored the fit and Home would
    // otherwise have nothing to change.
    sendWheel(plot, area.center(), 240);
    plot->setFocus();
    QTest::keyClick(plot, Qt::Key_Home);
    QCOMPARE(plot->viewFrom(), fitFrom);
}

void TestHistoryWindow::selectionStatisticsMatchADirectComputation()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const QRect area = plot->plotRect();
    // From a third to half of the width is a sixth of the view, about four hours of the day. That
    // is long enough for the statistics to cover far more than a handful of rows.
    drag(plot, QPoint(area.left() + area.width() / 3, area.center().y()),
         QPoint(area.left() + area.width() / 2, area.center().y()), Qt::ShiftModifier);
    const auto selection = plot->selection();
    QVERIFY(selection);
    // Both ends belong to the selection, which is why the loop below runs up to and including
    // `to`.
    const auto [from, to] = *selection;
    QVERIFY(to - from > 3600);

    QTableWidget *table = window->statisticsTable();
    QCOMPARE(table->rowCount(), Nodes);
    for (int node = 1; node <= Nodes; ++node) {
        int min = INT_MAX;
        int max = INT_MIN;
        qint64 sum = 0;
        qint64 count = 0;
        // The expected figures are taken from the generator one second at a time, without the
        // store or its overview, so an error in either shows up as a difference.
        for (qint64 t = from; t <= to; ++t) {
            const int v = m_generator->valueAt(node, t - startTime());
            min = std::min(min, v);
            max = std::max(max, v);
            sum += v;
            ++count;
        }
        // With every node shown the rows are in node order, node 1 in row 0.
        const int row = node - 1;
        QCOMPARE(table->item(row, 0)->text(), QString::number(node));
        QCOMPARE(table->item(row, 1)->text(), HistoryText::valueText(Hundredths(min)));
        QCOMPARE(table->item(row, 2)->text(), HistoryText::valueText(Hundredths(max)));
        // The sum is in hundredths: a sum of 4500 over 3 readings is a mean of 15.00.
        QCOMPARE(table->item(row, 3)->text(), QString::number(double(sum) / count / 100, 'f', 2));
        // There is one reading a second, so the first and last readings are those at exactly
        // `from` and `to`.
        QCOMPARE(table->item(row, 4)->text(),
                 HistoryText::valueText(m_generator->valueAt(node, from - startTime())));
        QCOMPARE(table->item(row, 5)->text(),
                 HistoryText::valueText(m_generator->valueAt(node, to - startTime())));
        QCOMPARE(table->item(row, 6)->text(), QString::number(count));
    }
    const QString text = window->statisticsText();
    QVERIFY(text.contains(HistoryText::timestampText(from)));
    // Two heading lines and one line for each node, every one of them ended by a newline.
    QCOMPARE(text.count(u'\n'), Nodes + 2);

    // A Shift-click without a drag takes the selection away.
    QTest::mouseClick(plot, Qt::LeftButton, Qt::ShiftModifier, area.center());
    QVERIFY(!plot->selection());
    QCOMPARE(table->rowCount(), 0);
}

void TestHistoryWindow::crosshairReadsTheValuesAtTheCursor()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    // A narrow view of 60 s, so that neighbouring readings lie many pixels apart.
    plot->setTimeRange(double(startTime() + 1000), double(startTime() + 1060));
    const std::optional<HistoryPlot::Readout> readout = plot->readoutAt(startTime() + 1030.2);
    QVERIFY(readout);
    // 1030.2 lies between two readings, and the one at 1030 is reported with its own time, not the
    // time asked for.
    QCOMPARE(readout->time, startTime() + 1030);
    QCOMPARE(readout->values.size(), std::size_t(Nodes));
    for (const auto &[node, value] : readout->values)
        QCOMPARE(value, m_generator->valueAt(node, 1030));

    window->findChild<QPushButton *>(u"allOff"_s)->click();
    // With every node hidden there is still a readout for the time, just without values. It is
    // empty as an optional only where there is no data, as at the end of this test.
    QVERIFY(plot->readoutAt(startTime() + 1030)->values.empty());
    window->nodeList()->nodeItem(7)->setCheckState(0, Qt::Checked);
    QCOMPARE(plot->readoutAt(startTime() + 1030)->values.size(), std::size_t(1));
    // Each value comes with its node number, since its position in the list says nothing once
    // nodes are hidden.
    QCOMPARE(plot->readoutAt(startTime() + 1030)->values.front().first, 7);
    window->findChild<QPushButton *>(u"allOn"_s)->click();
    QCOMPARE(plot->readoutAt(startTime() + 1030)->values.size(), std::size_t(Nodes));
    // Beyond the data there is nothing to read.
    QVERIFY(!plot->readoutAt(startTime() - 100));
}

// With only the spiking node shown, the day fully zoomed out still reaches the spike's height.
void TestHistoryWindow::spikeIsDrawnAtFullZoomOut()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    // Halfway through the first spike interval. The integer division on the next line gives 0 for
    // it, so the node is 1.
    const qint64 second = HistoryDataGenerator::spikeEvery() / 2;
    const int node = int(second / HistoryDataGenerator::spikeEvery() % Nodes) + 1;
    const Hundredths spike = m_generator->valueAt(node, second);
    // Checks the premise: the reading stands more than 30.00 above the one a second earlier, so
    // its height cannot be mistaken for the normal course of the line.
    QVERIFY(spike > m_generator->valueAt(node, second - 1) + 3000);
    window->findChild<QPushButton *>(u"allOff"_s)->click();
    window->nodeList()->nodeItem(node)->setCheckState(0, Qt::Checked);
    // A day across a window 1200 pixels wide puts at least 72 readings in each pixel column. A
    // chart that drew only a sample of them would most likely skip this single second.
    plot->fitAll();

    // RGB32 gives every pixel full opacity, so it can be compared directly with the result of
    // qRgb.
    const QImage image = plot->toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    const auto [low, high] = plot->valueRange();
    const QRect area = plot->plotRect();
    // Turns the reading into a height within the plot: with an axis from -20 to 80, a value of
    // 30.00 is (30 + 20) / 100, half the height above the bottom edge.
    const double spikeY = area.bottom() - (spike / 100.0 - low) / (high - low) * area.height();
    const double x = plot->xOfTime(double(startTime() + second));
    const SeriesColor c = historyNodeColor(node);
    const QRgb color = qRgb(c.red, c.green, c.blue);
    bool found = false;
    // Two pixels of slack each way for the rounding of the position and the width of the line. The
    // colour itself has to match exactly, so blended edge pixels do not count.
    for (int dx = -2; dx <= 2 && !found; ++dx) {
        for (int dy = -2; dy <= 2 && !found; ++dy) {
            found = image.pixel(int((x + dx) * ratio), int((spikeY + dy) * ratio)) == color;
        }
    }
    QVERIFY2(found, "the spike's top is not drawn");
}

// The rows lie on both sides of the point where the window's own 13 colours run out, as well as
// far beyond it.
void TestHistoryWindow::everyNodeHasItsOwnColour_data()
{
    QTest::addColumn<int>("node");
    QTest::newRow("last of the window's colours") << 13;
    QTest::newRow("first beyond them") << 14;
    QTest::newRow("in between") << 31;
    QTest::newRow("last node") << Nodes;
}

// A node shown alone is drawn in its own colour, not in another node's.
void TestHistoryWindow::everyNodeHasItsOwnColour()
{
    QFETCH(int, node);
    const auto window = openWindow(m_day);
    QVERIFY(window);
    window->findChild<QPushButton *>(u"allOff"_s)->click();
    window->nodeList()->nodeItem(node)->setCheckState(0, Qt::Checked);
    HistoryPlot *plot = window->plot();
    // Ten minutes instead of the day, so the line is drawn through single readings and leaves
    // plenty of pixels in its pure colour.
    plot->setTimeRange(double(startTime()), double(startTime() + 600));
    const QImage image = plot->toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    // Leaves out the outermost pixels of the plot, where its border may be drawn.
    const QRect inside = plot->plotRect().adjusted(1, 1, -1, -1);
    // Counts every colour in one pass over the image; looking up a colour that does not occur
    // gives 0.
    std::map<QRgb, int> counts;
    for (int y = int(inside.top() * ratio); y < int(inside.bottom() * ratio); ++y) {
        for (int x = int(inside.left() * ratio); x < int(inside.right() * ratio); ++x)
            ++counts[image.pixel(x, y)];
    }
    const auto count = [&](int k) {
        const SeriesColor c = historyNodeColor(k);
        return counts[qRgb(c.red, c.green, c.blue)];
    };
    // The node's own colour must be there in quantity, while up to 19 pixels of another are let
    // through, as blending at the line's edges can hit one by chance. If two nodes shared a
    // colour, the loop below would find the other one's count just as high.
    QVERIFY2(count(node) > 300, qPrintable(QString::number(count(node))));
    for (int other = 1; other <= Nodes; ++other) {
        if (other != node)
            QVERIFY2(count(other) < 20, qPrintable(u"node %1's colour drawn"_s.arg(other)));
    }
}

// The box by the cursor names one line; every shown node's reading is in the node list.
void TestHistoryWindow::readoutKeepsToACornerAndTheListReadsTheFile()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    plot->setTimeRange(double(startTime() + 1000), double(startTime() + 1600));
    const QRect area = plot->plotRect();
    const QPoint at = area.center();
    // Puts the crosshair at the centre; what follows compares the chart with and without it.
    QTest::mouseMove(plot, at);
    const std::optional<HistoryPlot::Readout> readout = plot->cursorReadout();
    QVERIFY(readout);
    const qint64 second = readout->time - startTime();

    // What the crosshair adds to the chart: its line, the time below, and one small box.
    const QImage chart = plot->toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The images are compared pixel by pixel, which makes sense only at the same size.
    QCOMPARE(shown.size(), chart.size());
    const qreal ratio = chart.devicePixelRatio();
    QRect added;
    for (int y = int(area.top() * ratio); y <= int(area.bottom() * ratio); ++y) {
        for (int x = int(area.left() * ratio); x <= int(area.right() * ratio); ++x) {
            // Columns within a pixel of the cursor are skipped because the crosshair's line runs
            // through them. The time label lies below the plot area and so outside these loops.
            // What is left is the box, whose bounding rectangle is gathered in `added`.
            if (std::abs(x / ratio - at.x()) > 1 && shown.pixel(x, y) != chart.pixel(x, y))
                added |= QRect(int(x / ratio), int(y / ratio), 1, 1);
        }
    }
    QVERIFY(!added.isEmpty());
    // The box may cover a fortieth of the plot: for 1000 × 600 pixels that is 15000, for example
    // 150 × 100.
    const qint64 corner = qint64(area.width()) * area.height() / 40;
    QVERIFY2(qint64(added.width()) * added.height() <= corner,
             qPrintable(u"%1 × %2 of %3 × %4"_s.arg(added.width())
                            .arg(added.height())
                            .arg(area.width())
                            .arg(area.height())));
    // The box has to stay near the cursor: within 20 pixels sideways and 200 up or down.
    QVERIFY((added.adjusted(-20, -200, 20, 200)).contains(at));

    HistoryNodeList *list = window->nodeList();
    // The header of the value column names the time that the readings belong to.
    QVERIFY2(list->headerItem()->text(1).contains(
                 HistoryText::toDateTime(readout->time).toString(u"HH:mm:ss"_s)),
             qPrintable(list->headerItem()->text(1)));
    for (int node = 1; node <= Nodes; ++node)
        QCOMPARE(list->nodeItem(node)->text(1),
                 HistoryText::valueText(m_generator->valueAt(node, second)));
    // A hidden node reads nothing.
    list->nodeItem(5)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(list->nodeItem(5)->text(1), QString());
    QCOMPARE(list->nodeItem(6)->text(1), HistoryText::valueText(m_generator->valueAt(6, second)));
    // The mouse gone, the list reads the newest line.
    QEvent leave(QEvent::Leave);
    // The test mouse sends no leave event of its own, so it is delivered by hand.
    QApplication::sendEvent(plot, &leave);
    QCOMPARE(list->nodeItem(Nodes)->text(1),
             HistoryText::valueText(m_generator->valueAt(Nodes, Day - 1)));
}

void TestHistoryWindow::statisticsListOnlyTheShownNodes()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    // 100 seconds, both ends included. The table must follow the shown nodes while the selection
    // stays as it is.
    plot->setSelection(startTime() + 100, startTime() + 199);
    QTableWidget *table = window->statisticsTable();
    QCOMPARE(table->rowCount(), Nodes);
    window->findChild<QPushButton *>(u"allOff"_s)->click();
    QCOMPARE(table->rowCount(), 0);
    for (const int node : {3, 17, 50})
        window->nodeList()->nodeItem(node)->setCheckState(0, Qt::Checked);
    QCOMPARE(table->rowCount(), 3);
    QStringList nodes;
    for (int r = 0; r < table->rowCount(); ++r)
        nodes << table->item(r, 0)->text();
    QCOMPARE(nodes, (QStringList{u"3"_s, u"17"_s, u"50"_s}));
    // The final newline is trimmed so that splitting gives no empty last entry.
    const QStringList lines = window->statisticsText().trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2 + 3);
    // The columns are separated by tabs; the tab in the comparison makes sure that the whole node
    // number is 50.
    QVERIFY(lines.last().startsWith(u"50\t"_s));
    window->findChild<QPushButton *>(u"allOn"_s)->click();
    QCOMPARE(table->rowCount(), Nodes);
}

void TestHistoryWindow::valueAxisAutoAndFixed()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const auto [low, high] = plot->valueRange();
    const HistoryStore &store = window->files().front()->store();
    // Collects the extremes over all nodes, in hundredths, while the axis is in whole units; hence
    // the divisions by 100.
    HistoryStore::MinMax all;
    for (int k = 1; k <= Nodes; ++k)
        all.add(store.minMax(k, 0, store.rowCount()));
    // All of it in view, with no more room than 5 % and a rounding to the next tick (10 °C here).
    QVERIFY(low <= all.min / 100.0 && low > all.min / 100.0 - 15);
    QVERIFY2(high >= all.max / 100.0 && high < all.max / 100.0 + 15,
             qPrintable(u"%1..%2 for %3..%4"_s.arg(low).arg(high).arg(all.min).arg(all.max)));
    window->findChild<QAction *>(u"fixedRangeAction"_s)->trigger();
    // The fixed range does not depend on the data.
    QCOMPARE(plot->valueRange(), std::pair(-20.0, 80.0));
}

// The number of decimals follows from the step, not from the value: none for 5, one for 2.5, two
// for 0.25, three for 0.025. So 55 at a step of 2.5 reads 55.0, in line with its neighbours. A
// tiny negative left over from adding steps must not read -0.0.
void TestHistoryWindow::valueAxisTexts_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole step") << 20.0 << 5.0 << u"20"_s;
    QTest::newRow("2.5 step, half degree") << 57.5 << 2.5 << u"57.5"_s;
    QTest::newRow("2.5 step, whole degree") << 55.0 << 2.5 << u"55.0"_s;
    QTest::newRow("0.25 step") << 20.75 << 0.25 << u"20.75"_s;
    QTest::newRow("0.1 step, value off by rounding") << 0.30000000000000004 << 0.1 << u"0.3"_s;
    QTest::newRow("0.025 step") << -0.075 << 0.025 << u"-0.075"_s;
    QTest::newRow("zero from summing steps") << -1e-12 << 0.5 << u"0.0"_s;
}

// Labels name the value at their tick: rounded to fewer decimals than the step has, 57.5
// would read 58 between 55 and 60.
void TestHistoryWindow::valueAxisTexts()
{
    QFETCH(double, value);
    QFETCH(double, step);
    QTEST(HistoryPlot::valueAxisText(value, step), "text");
}

// Each row has a preparation and a change. The preparation is painted first, and the change must
// then alter the chart, so a row whose change would have no effect on the initial plot has to set
// up something for it to undo.
void TestHistoryWindow::shownChartFollowsEveryChange_data()
{
    QTest::addColumn<PlotChange>("before");
    QTest::addColumn<PlotChange>("change");
    const PlotChange nothing = [](HistoryPlot &, PlotData &) {};
    // Mouse events leave the crosshair on the widget but not in the image from toImage, so rows
    // that use the mouse end with this to make the two comparable.
    const auto leave = [](HistoryPlot &plot) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(&plot, &event);
    };
    const auto middle = [](HistoryPlot &plot) { return (plot.viewFrom() + plot.viewTo()) / 2; };

    QTest::newRow("stores set") << nothing << PlotChange([](HistoryPlot &plot, PlotData &data) {
        plot.setStores({&data.shown, &data.other});
    });
    QTest::newRow("data appended") << nothing << PlotChange([](HistoryPlot &plot, PlotData &data) {
        // The rows carry on where the store ends: after 1200 rows the next time is startTime() +
        // 1200. A base of 4000 lies well above the 1500 of the earlier ones, so the value range
        // changes as well.
        appendRows(data.shown, startTime() + data.shown.rowCount(), 300, 4000);
        // The rows went straight into the store, so the plot has to be told of them.
        plot.dataAppended();
    });
    QTest::newRow("time range") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setTimeRange(double(startTime() + 100), double(startTime() + 400));
    });
    QTest::newRow("zoom") << nothing << PlotChange([middle](HistoryPlot &plot, PlotData &) {
        plot.zoom(0.5, middle(plot));
    });
    QTest::newRow("pan") << nothing
                         << PlotChange([](HistoryPlot &plot, PlotData &) { plot.panByPixels(40); });
    // Narrowed first: the plot already shows everything when its stores are set, and fitting it
    // again would change nothing.
    QTest::newRow("fit all") << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setTimeRange(double(startTime() + 100), double(startTime() + 400));
    }) << PlotChange([](HistoryPlot &plot, PlotData &) { plot.fitAll(); });
    QTest::newRow("node hidden") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setNodeVisible(2, false);
    });
    QTest::newRow("node shown") << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setNodeVisible(2, false);
    }) << PlotChange([](HistoryPlot &plot, PlotData &) { plot.setNodeVisible(2, true); });
    QTest::newRow("fixed range") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setFixedRange(true);
    });
    QTest::newRow("selection set") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setSelection(startTime() + 200, startTime() + 500);
    });
    QTest::newRow("selection cleared") << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.setSelection(startTime() + 200, startTime() + 500);
    }) << PlotChange([](HistoryPlot &plot, PlotData &) { plot.clearSelection(); });
    QTest::newRow("drag pans") << nothing << PlotChange([leave](HistoryPlot &plot, PlotData &) {
        const QRect area = plot.plotRect();
        drag(&plot, area.center(), area.center() + QPoint(60, 0));
        leave(plot);
    });
    QTest::newRow("shift-drag selects")
        << nothing << PlotChange([leave](HistoryPlot &plot, PlotData &) {
               const QRect area = plot.plotRect();
               drag(&plot, area.center(), area.center() + QPoint(80, 0), Qt::ShiftModifier);
               leave(plot);
           });
    QTest::newRow("wheel zooms") << nothing << PlotChange([leave](HistoryPlot &plot, PlotData &) {
        sendWheel(&plot, plot.plotRect().center(), 240);
        leave(plot);
    });
    QTest::newRow("resized") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        plot.resize(plot.size() + QSize(60, 40));
    });
    QTest::newRow("font") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        QFont font = plot.font();
        font.setPointSizeF(font.pointSizeF() * 2);
        plot.setFont(font);
    });
    QTest::newRow("palette") << nothing << PlotChange([](HistoryPlot &plot, PlotData &) {
        QPalette palette = plot.palette();
        palette.setColor(QPalette::Window, QColor(200, 40, 40));
        plot.setPalette(palette);
    });
}

// What the widget shows is its chart drawn afresh, whatever changed since the last paint.
void TestHistoryWindow::shownChartFollowsEveryChange()
{
    QFETCH(PlotChange, before);
    QFETCH(PlotChange, change);
    PlotData data;
    // Twenty minutes of data in `shown`, and ten minutes in `other` that begin 300 s later and
    // overlap them in time.
    appendRows(data.shown, startTime(), 1200, 1500);
    appendRows(data.other, startTime() + 300, 600, -500);
    QWidget window;
    window.resize(800, 560);
    auto *plot = new HistoryPlot(&window);
    // Placed by hand without a layout, so the "resized" row keeps the size it sets: 700 × 440
    // still fits in the window of 800 × 560.
    plot->setGeometry(0, 0, 640, 400);
    plot->setStores({&data.shown});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Goes through the widget's own painting, with whatever it keeps from one paint to the next.
    const auto shown = [plot] {
        return plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Draws the chart anew from the current state, as the reference.
    const auto fresh = [plot] { return plot->toImage().convertToFormat(QImage::Format_RGB32); };

    before(*plot, data);
    const QImage previous = shown();
    // Besides checking the starting point, this makes the widget paint once before the change.
    // Anything it keeps from that paint would be out of date afterwards.
    QCOMPARE(previous, fresh());
    change(*plot, data);
    const QImage now = fresh();
    // Guards the comparison below: if the change left no trace in the chart, an outdated picture
    // would pass as well.
    QVERIFY2(now != previous, "the change does not show in the chart");
    QCOMPARE(shown(), now);
}

void TestHistoryWindow::followingPicksUpAppendedLines()
{
    const QString path = copyOfDay(u"followed.txt"_s);
    QVERIFY(!path.isEmpty());
    const auto window = openWindow(path);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    // The view moves along with new lines only if it is at the live end to begin with.
    QVERIFY(plot->isAtLiveEnd());
    const double to = plot->viewTo();
    // A selection reaching past the end takes in the new lines as they come.
    plot->setSelection(startTime() + Day - 10, startTime() + Day + 100);
    QTableWidget *table = window->statisticsTable();
    // Only the seconds Day - 10 to Day - 1 of the selection have readings so far.
    QCOMPARE(table->item(0, 6)->text(), u"10"_s);

    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::Append));
        // The last argument is the generator's second for the first line written. It continues the
        // day, so valueAt gives the expected readings for the appended rows too.
        QVERIFY(m_generator->write(out, Start.addSecs(Day), 5, false, Day));
        // Half of one more line: it waits for its end.
        const QByteArray next = m_generator->line(Start.addSecs(Day + 5), Day + 5);
        QVERIFY(out.write(next.left(next.size() / 2)) > 0);
        out.close();
        const HistoryFile &file = *window->files().front();
        QTRY_COMPARE_WITH_TIMEOUT(file.store().rowCount(), Day + 5, 30000);
        // Five more seconds of data move the view on by exactly five seconds, and the selection,
        // which reaches 100 s past the old end, now counts 15 readings.
        QCOMPARE(plot->viewTo(), to + 5);
        QCOMPARE(table->item(0, 6)->text(), u"15"_s);
        QVERIFY(out.open(QIODevice::Append));
        QVERIFY(out.write(next.mid(next.size() / 2)) > 0);
        out.close();
        QTRY_COMPARE_WITH_TIMEOUT(file.store().rowCount(), Day + 6, 30000);
        // Neither half of the split line was taken for a line of its own.
        QCOMPARE(file.badLineCount(), 0);
        QCOMPARE(file.store().value(Nodes, Day + 5), m_generator->valueAt(Nodes, Day + 5));
    }
    QCOMPARE(plot->viewTo(), to + 6);
    QVERIFY(window->statusText().contains(u"86406"_s));
}

void TestHistoryWindow::viewAwayFromTheEndStaysWhileFollowing()
{
    const QString path = copyOfDay(u"followed-away.txt"_s);
    const auto window = openWindow(path);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    // The first hour of the day, far from where the new lines go.
    plot->setTimeRange(double(startTime()), double(startTime() + 3600));
    QVERIFY(!plot->isAtLiveEnd());
    QFile out(path);
    QVERIFY(out.open(QIODevice::Append));
    QVERIFY(m_generator->write(out, Start.addSecs(Day), 3, false, Day));
    out.close();
    // Waiting for the rows first matters: compared earlier, the view would be unchanged simply
    // because nothing had been read yet.
    QTRY_COMPARE_WITH_TIMEOUT(window->files().front()->store().rowCount(), Day + 3, 30000);
    QCOMPARE(plot->viewFrom(), double(startTime()));
    QCOMPARE(plot->viewTo(), double(startTime() + 3600));
}

void TestHistoryWindow::liveSpanScrollsAsLinesArrive()
{
    const QString path = copyOfDay(u"live.txt"_s);
    const auto window = openWindow(path);
    QVERIFY(window);
    // The file must be watched for change notices before the lines are written.
    QVERIFY(window->follower().isNotified(path));
    HistoryPlot *plot = window->plot();
    const double newest = double(startTime() + Day - 1);
    window->findChild<QAction *>(u"liveSpan60Action"_s)->trigger();
    QCOMPARE(plot->viewTo() - plot->viewFrom(), 60.0);
    QVERIFY(plot->viewTo() >= newest && plot->viewFrom() < newest);

    QFile out(path);
    // The file stays open during the loop, so without Unbuffered a line could sit in the QFile's
    // buffer and never reach the window.
    QVERIFY(out.open(QIODevice::Append | QIODevice::Unbuffered));
    for (qint64 s = 0; s < 3; ++s) {
        QVERIFY(out.write(m_generator->line(Start.addSecs(Day + s), Day + s)) > 0);
        // Line s is at newest + s + 1, and the view has to reach it while staying 60 s wide.
        QTRY_VERIFY_WITH_TIMEOUT(plot->viewTo() >= newest + double(s + 1), 30000);
        QCOMPARE(plot->viewTo() - plot->viewFrom(), 60.0);
    }

    // Away from the end and back with End, wherever the focus is.
    plot->setTimeRange(double(startTime()), double(startTime() + 3600));
    // Choosing a span also brings the view back to the live end.
    window->findChild<QAction *>(u"liveSpan3600Action"_s)->trigger();
    QCOMPARE(plot->viewTo() - plot->viewFrom(), 3600.0);
    // A view of 100 s, so that the check after pressing End shows that the chosen 3600 s come back
    // and not the width the view had last.
    plot->setTimeRange(double(startTime()), double(startTime() + 100));
    // Window shortcuts reach only the active window; on an X server without a window manager
    // nobody activates it.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Focus in the table, which could take End for itself to move its current cell.
    window->statisticsTable()->setFocus();
    QTest::keyClick(window->statisticsTable(), Qt::Key_End);
    QCOMPARE(plot->viewTo() - plot->viewFrom(), 3600.0);
    QVERIFY(plot->viewTo() >= newest + 3 && plot->isAtLiveEnd());
}

// The logger's folder may get a new file renamed over the old one; the new one is followed.
void TestHistoryWindow::replacedFileIsStillFollowed()
{
    const QString path = m_dir.filePath(u"replaced.txt"_s);
    QVERIFY(writeData(path, 100));
    const auto window = openWindow(path);
    QVERIFY(window);
    // Held across the replacement: the window has to go on with the same HistoryFile object and
    // not put a new one in its place.
    const HistoryFile &file = *window->files().front();
    const QString next = m_dir.filePath(u"replaced.txt.new"_s);
    {
        QFile out(next);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(m_generator->write(out, Start.addSecs(1000), 20, false, 1000));
    }
    // std::rename replaces the target in one step, whereas QFile::rename refuses if the target
    // exists.
    QVERIFY(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) ==
            0);
    // Twenty readings from second 1000 on, so the newest is at 1019.
    QTRY_COMPARE_WITH_TIMEOUT(file.store().latestTime(), startTime() + 1019, 30000);
    // A watch on the old file would see nothing of later writes, so the new file under this path
    // has to be watched as well. The lines appended below show that it is.
    QVERIFY(window->follower().isNotified(path));
    for (qint64 s = 20; s < 23; ++s) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::Append));
        QVERIFY(out.write(m_generator->line(Start.addSecs(1000 + s), 1000 + s)) > 0);
        out.close();
        QTRY_COMPARE_WITH_TIMEOUT(file.store().latestTime(), startTime() + 1000 + s, 30000);
    }
}

void TestHistoryWindow::exports()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const QString png = m_dir.filePath(u"view.png"_s);
    QVERIFY(window->exportPng(png));
    QImage image(png);
    // As wide as on screen; the title and the legend make it taller.
    const QSize onScreen = (QSizeF(plot->size()) * plot->devicePixelRatioF()).toSize();
    QCOMPARE(image.width(), onScreen.width());
    QVERIFY(image.height() > onScreen.height());

    // Seconds 100 to 159 with both ends included, 60 rows.
    plot->setSelection(startTime() + 100, startTime() + 159);
    const QString csv = m_dir.filePath(u"selection.csv"_s);
    HistoryCsvWriter::Options options;
    options.separator = ';';
    // With a comma as the decimal sign the columns need another separator, here the semicolon.
    options.decimal = ',';
    QVERIFY(window->exportCsv(csv, options, true));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file is read without the Text flag, so the CR of each line end stays on the last column.
    // The columns looked at below are not affected.
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 1 + 60 + 1); // header, 60 rows, nothing after the last CR LF
    QVERIFY(lines[1].startsWith(HistoryText::timestampText(startTime() + 100).toLatin1() + ';'));
    QCOMPARE(lines[1].split(';').size(), 1 + Nodes);
    // The time is column 0, so column 3 belongs to node 3.
    QCOMPARE(lines[1].split(';')[3],
             HistoryText::valueText(m_generator->valueAt(3, 100), u',').toLatin1());
}

// The exported picture names the shown nodes with their colours and leaves the selection out.
void TestHistoryWindow::pngIsReadyForAReport()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    window->findChild<QPushButton *>(u"allOff"_s)->click();
    const std::vector<int> shown = {1, 2, 3, 4};
    for (const int node : shown)
        window->nodeList()->nodeItem(node)->setCheckState(0, Qt::Checked);
    // The colour list starts at 0 and the nodes at 1, so node 4 has entry 3.
    const auto colour = [](int node) {
        const SeriesColor c = seriesColorAt(node - 1);
        return qRgb(c.red, c.green, c.blue);
    };
    const int hidden = 7;
    // Looking for the hidden node's colour proves something only if none of the shown nodes has
    // the same one.
    QVERIFY(std::none_of(shown.begin(), shown.end(),
                         [&](int node) { return colour(node) == colour(hidden); }));
    // Exports the current view and reads the file back; a failed export gives a null image.
    const auto exported = [&](const QString &name) {
        const QString path = m_dir.filePath(name);
        return window->exportPng(path) ? QImage(path).convertToFormat(QImage::Format_RGB32)
                                       : QImage();
    };
    const QImage image = exported(u"legend.png"_s);
    QVERIFY(!image.isNull());
    // The legend is the lowest line of the picture, below the time axis.
    const int legendTop = image.height() - int(30 * plot->devicePixelRatioF());
    const auto inLegend = [&](QRgb rgb) {
        for (int y = legendTop; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == rgb)
                    return true;
            }
        }
        return false;
    };
    for (const int node : shown)
        QVERIFY2(inLegend(colour(node)), qPrintable(u"node %1 not in the legend"_s.arg(node)));
    QVERIFY(!inLegend(colour(hidden)));

    plot->setSelection(startTime() + 3600, startTime() + 7200);
    // The whole picture has to be identical to the one exported before the selection was made.
    QCOMPARE(exported(u"selected.png"_s), image);
}

// The title is drawn: a known title leaves marks in the picture's top line, a blank one none.
void TestHistoryWindow::pngTitleIsDrawn()
{
    HistoryStore store;
    appendRows(store, startTime(), 600, 2000);
    HistoryPlot plot;
    plot.resize(640, 400);
    plot.setStores({&store});
    // Counts the pixels in the top text line that differ from the window's background.
    const auto titleMarks = [&plot](const QString &title) {
        const QImage image = plot.toReportImage(title).convertToFormat(QImage::Format_RGB32);
        const QRgb background = plot.palette().color(QPalette::Window).rgb();
        const int lineHeight = int(QFontMetrics(plot.font()).height() * image.devicePixelRatio());
        int marks = 0;
        for (int y = 0; y < lineHeight; ++y) {
            for (int x = 0; x < image.width(); ++x)
                marks += image.pixel(x, y) != background;
        }
        return marks;
    };
    // A blank title shows that nothing else is drawn in that line, so marks found with a real
    // title come from the title.
    QCOMPARE(titleMarks(u" "_s), 0);
    QVERIFY(titleMarks(u"day.txt · 2026-12-21 00:00:00 至 2026-12-21 00:09:59"_s) > 100);
}

using FocusOn = std::function<QWidget *(HistoryWindow &)>;
using ViewCheck = std::function<bool(double from, double to, double newFrom, double newTo)>;

// Combines three places for the focus with six keys into 18 rows. Each key has a check that gets
// the view before and after the key press.
void TestHistoryWindow::keysWorkWhereverTheFocusIs_data()
{
    QTest::addColumn<FocusOn>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<ViewCheck>("check");
    const std::vector<std::pair<const char *, FocusOn>> places = {
        {"node list", [](HistoryWindow &w) -> QWidget * { return w.nodeList(); }},
        {"statistics", [](HistoryWindow &w) -> QWidget * { return w.statisticsTable(); }},
        {"plot", [](HistoryWindow &w) -> QWidget * { return w.plot(); }},
    };
    const auto span = [](double from, double to) { return to - from; };
    const std::vector<std::tuple<const char *, int, ViewCheck>> keys = {
        {"+ zooms in", Qt::Key_Plus,
         [span](double f, double t, double nf, double nt) {
             return std::abs(span(nf, nt) - span(f, t) * 0.8) < 1e-6 * span(f, t);
         }},
        {"- zooms out", Qt::Key_Minus,
         [span](double f, double t, double nf, double nt) {
             // 1.25 is the inverse of 0.8, so zooming out undoes one step of zooming in.
             return std::abs(span(nf, nt) - span(f, t) * 1.25) < 1e-6 * span(f, t);
         }},
        {"left pans back", Qt::Key_Left,
         [span](double f, double t, double nf, double nt) {
             return nf < f && std::abs(span(nf, nt) - span(f, t)) < 1e-6 * span(f, t);
         }},
        {"right pans on", Qt::Key_Right,
         [span](double f, double t, double nf, double nt) {
             return nf > f && std::abs(span(nf, nt) - span(f, t)) < 1e-6 * span(f, t);
         }},
        {"home fits all", Qt::Key_Home,
         [](double, double, double nf, double nt) {
             return nf <= double(startTime()) && nt >= double(startTime() + Day - 1);
         }},
        {"Z zooms to the selection", Qt::Key_Z,
         [](double, double, double nf, double nt) {
             // Whole seconds are exact in a double, so they can be compared with == here. The two
             // times are the selection that the test sets.
             return nf == double(startTime() + 20000) && nt == double(startTime() + 30000);
         }},
    };
    for (const auto &[place, focus] : places) {
        for (const auto &[name, key, check] : keys)
            QTest::addRow("%s, focus in %s", name, place) << focus << key << check;
    }
}

// The view's keys act with the focus anywhere in the window, not only on the plot.
void TestHistoryWindow::keysWorkWhereverTheFocusIs()
{
    QFETCH(FocusOn, focus);
    QFETCH(int, key);
    QFETCH(ViewCheck, check);
    const auto window = openWindow(m_day);
    QVERIFY(window);
    // Key presses reach window shortcuts only in the active window.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    HistoryPlot *plot = window->plot();
    plot->setSelection(startTime() + 20000, startTime() + 30000);
    // 40000 s well inside the day, with room to pan either way. Plus makes it 32000 s and minus
    // 50000 s, while Home and Z lead to views that differ from this one.
    plot->setTimeRange(double(startTime() + 10000), double(startTime() + 50000));
    QWidget *target = focus(*window);
    target->setFocus();
    // Setting the focus may take effect later, and a key sent too early would not test the
    // intended widget.
    QTRY_VERIFY(target->hasFocus());
    const double from = plot->viewFrom();
    const double to = plot->viewTo();
    QTest::keyClick(target, Qt::Key(key));
    QVERIFY2(check(from, to, plot->viewFrom(), plot->viewTo()),
             qPrintable(u"%1..%2 became %3..%4"_s.arg(from, 0, 'f', 1)
                            .arg(to, 0, 'f', 1)
                            .arg(plot->viewFrom(), 0, 'f', 1)
                            .arg(plot->viewTo(), 0, 'f', 1)));
}

// 视图 > 缩放到选区 shows just the selection; without one it is off, and under 10 s the view
// keeps its least width around it.
void TestHistoryWindow::zoomToTheSelection()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    auto *action = window->findChild<QAction *>(u"zoomSelectionAction"_s);
    QVERIFY(action);
    // Nothing is selected yet, so there is nothing to zoom to.
    QVERIFY(!action->isEnabled());
    const QRect area = plot->plotRect();
    drag(plot, QPoint(area.left() + area.width() / 4, area.center().y()),
         QPoint(area.left() + area.width() / 3, area.center().y()), Qt::ShiftModifier);
    const auto selection = plot->selection();
    QVERIFY(selection);
    QVERIFY(action->isEnabled());
    action->trigger();
    QCOMPARE(plot->viewFrom(), double(selection->first));
    QCOMPARE(plot->viewTo(), double(selection->second));
    // Zooming to the selection keeps it.
    QCOMPARE(plot->selection(), selection);

    // Two seconds around 101: the least width of 10 s puts 5 s on each side of that middle, giving
    // 96 to 106.
    plot->setSelection(startTime() + 100, startTime() + 102);
    action->trigger();
    QCOMPARE(plot->viewFrom(), double(startTime() + 96));
    QCOMPARE(plot->viewTo(), double(startTime() + 106));
    plot->clearSelection();
    QVERIFY(!action->isEnabled());
}

// The report of the window: the selection's statistics of the shown nodes, and the printer gets
// the same page.
void TestHistoryWindow::reportOfTheSelection()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    // Node 2 is hidden so that its absence from the report can be checked.
    window->nodeList()->nodeItem(2)->setCheckState(0, Qt::Unchecked);
    const qint64 from = startTime() + 3600;
    // With both ends included, 3600 to 7199 are 3600 readings, the count expected in each node's
    // row.
    const qint64 to = startTime() + 7199;
    plot->setSelection(from, to);
    const QString pdf = m_dir.filePath(u"report.pdf"_s);
    QString error;
    QVERIFY2(window->exportReport(pdf, &error), qPrintable(error));
    const QString page = pdfText(pdf);
    QVERIFY2(page.contains(u"统计 %1 至 %2"_s.arg(HistoryText::timestampText(from),
                                                  HistoryText::timestampText(to))),
             qPrintable(page));
    // Node 1's row: the readings of the selection, one a second.
    QVERIFY2(page.contains(QRegularExpression(u"\\b1( +[-0-9.]+){5} +3600\\b"_s)),
             qPrintable(page));
    // Five numbers (min, max, mean, first and last) stand between the node and the count. No row
    // of that form may start with 2 as a number of its own.
    QVERIFY(!page.contains(QRegularExpression(u"(^|\\s)2( +[-0-9.]+){5} +3600\\b"_s)));
    // One count for each shown node, 49 in all.
    QCOMPARE(page.count(u" 3600"_s), Nodes - 1);

    const QByteArray info = popplerOutput(u"pdfinfo"_s, {pdf});
    // A4 is 210 × 297 mm, which is 595 × 842 points of 1/72 inch. initTestCase points printing at
    // a server that does not exist so that no local printer's paper is used.
    QVERIFY2(info.contains("595 x 842 pts (A4)"), info.constData());

    // A printer writing to PDF, so the printing path runs without a device.
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = m_dir.filePath(u"printed.pdf"_s);
    printer.setOutputFileName(printed);
    QVERIFY(window->printReport(printer));
    QVERIFY(QFileInfo(printed).size() > 10000);
}

void TestHistoryWindow::badFileKeepsTheView()
{
    const auto window = openWindow(m_day);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const double from = plot->viewFrom();
    const QString garbage = m_dir.filePath(u"garbage.txt"_s);
    {
        QFile out(garbage);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The length is passed because the data holds a zero byte, at which a plain string would
        // end. The literal is split after \x7f because the E that follows would otherwise be read
        // as part of the hexadecimal escape.
        out.write(QByteArray("\x7f"
                             "ELF\x02\x01\x01\x00\r\nnot a data line\r\n",
                             25));
    }
    // One file that can be read but holds no data, and one that does not exist. Neither may
    // replace the file already open.
    window->openFiles({garbage, m_dir.filePath(u"no-such-file.txt"_s)});
    QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), LoadTimeoutMs);
    QCOMPARE(window->files().size(), std::size_t(1));
    QCOMPARE(plot->viewFrom(), from);
    const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>(u"problemBox"_s);
    // One message for each of the two files; both must be named in the texts, in either order.
    QCOMPARE(boxes.size(), 2);
    QStringList texts;
    for (QMessageBox *box : boxes)
        texts << box->text();
    QVERIFY2(texts.join(u' ').contains(u"garbage.txt"_s), qPrintable(texts.join(u' ')));
    QVERIFY2(texts.join(u' ').contains(u"no-such-file.txt"_s), qPrintable(texts.join(u' ')));
}

void TestHistoryWindow::fileThatDisappearsKeepsItsData()
{
    const QString path = m_dir.filePath(u"short.txt"_s);
    QVERIFY(writeData(path, 100));
    const auto window = openWindow(path);
    QVERIFY(window);
    QVERIFY(QFile::remove(path));
    // First the passing message in the status bar, then the lasting status text has to say that
    // the file no longer exists. That text must also stop claiming to follow it.
    QTRY_VERIFY_WITH_TIMEOUT(window->statusBar()->currentMessage().contains(u"已不存在"_s), 30000);
    // The rows already read stay available.
    QCOMPARE(window->files().front()->store().rowCount(), 100);
    QTRY_VERIFY_WITH_TIMEOUT(window->statusText().contains(u"已不存在"_s), 30000);
    QVERIFY2(!window->statusText().contains(u"跟随中"_s), qPrintable(window->statusText()));
}

void TestHistoryWindow::shortFileFollowedShowsTheNewestAtTheRight_data()
{
    QTest::addColumn<int>("initial"); // lines in the file when opened
    QTest::newRow("opened empty") << 0;
    QTest::newRow("opened with 3 s") << 3;
}

// Under 10 s of data: the view is 10 s wide, and while following the newest reading is at its
// right edge, line after line.
void TestHistoryWindow::shortFileFollowedShowsTheNewestAtTheRight()
{
    QFETCH(int, initial);
    // Each row has its own file name, so the second does not start with the lines of the first.
    const QString path = m_dir.filePath(u"short-followed-%1.txt"_s.arg(initial));
    QVERIFY(writeData(path, initial));
    const auto window = openWindow(path);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    const HistoryFile &file = *window->files().front();
    // n is the number of lines after this append, so the line written is second n - 1. Eighteen of
    // them take the data from below the least width of 10 s to beyond it.
    for (int n = initial + 1; n <= initial + 18; ++n) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::Append));
        QVERIFY(m_generator->write(out, Start.addSecs(n - 1), 1, false, n - 1));
        out.close();
        QTRY_COMPARE_WITH_TIMEOUT(file.store().rowCount(), n, 30000);
        const QRect area = plot->plotRect();
        const double x = plot->xOfTime(double(file.store().latestTime()));
        // The newest reading may lie up to a twentieth of the plot's width inside the right edge.
        QVERIFY2(
            x <= area.right() + 1 && x >= area.right() - area.width() / 20,
            qPrintable(
                u"line %1 at x %2 of %3..%4"_s.arg(n).arg(x).arg(area.left()).arg(area.right())));
        QVERIFY(plot->viewTo() - plot->viewFrom() >= 10);
        // The data spans n - 1 seconds. Up to 11 lines, which is 10 s, all of it fits and the
        // first reading must still be in view; from the twelfth on it may leave on the left.
        QVERIFY(plot->xOfTime(double(file.store().earliestTime())) >= area.left() - 1 ||
                n - 1 > 10);
    }
}

// cp f f.tmp; append to f.tmp; mv f.tmp f: every line is held once.
void TestHistoryWindow::replacedFileIsHeldOnce()
{
    const QString path = m_dir.filePath(u"replaced.txt"_s);
    QVERIFY(writeData(path, 100));
    const auto window = openWindow(path);
    QVERIFY(window);
    const QString temporary = path + u".tmp"_s;
    QVERIFY(QFile::copy(path, temporary));
    {
        // The braces close the file before the rename, so that its lines are complete when it
        // takes the old one's place.
        QFile out(temporary);
        QVERIFY(out.open(QIODevice::Append));
        QVERIFY(m_generator->write(out, Start.addSecs(100), 5, false, 100));
    }
    QVERIFY(::rename(QFile::encodeName(temporary).constData(),
                     QFile::encodeName(path).constData()) == 0);
    const HistoryFile &file = *window->files().front();
    // Waits until the new file has been read to its end, since a row count taken sooner could be
    // right only for the moment.
    QTRY_COMPARE_WITH_TIMEOUT(file.offset(), QFileInfo(path).size(), 30000);
    // The 100 old lines and the 5 new ones. Reading the new file on top of the old rows would give
    // 205.
    QCOMPARE(file.store().rowCount(), 105);
    // Lines read a second time would step back in time and start another segment.
    QCOMPARE(file.store().segments().size(), std::size_t(1));
    QVERIFY2(window->statusText().contains(u"105 行"_s), qPrintable(window->statusText()));
}

// Twenty files of an hour each, given latest first and of different lengths: the first view
// shows them all once all are read, and they are listed in time order.
void TestHistoryWindow::manyFilesFitTogetherInTimeOrder()
{
    QStringList paths;
    // Counts down so that the latest hour comes first. The file names count the other way, hour-00
    // being the latest, so sorting by name would not give the order of time either.
    for (int f = 19; f >= 0; --f) {
        const QString path = m_dir.filePath(u"hour-%1.txt"_s.arg(19 - f, 2, 10, QChar(u'0')));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Twenty different lengths from 600 to 3450 s, since 7 and 20 have no common factor; f = 1
        // gives 600 + 150 * 7 = 1650. All are shorter than the hour between the starts, so no two
        // files overlap.
        QVERIFY(m_generator->write(out, Start.addSecs(f * 3600), 600 + 150 * ((f * 7) % 20), true,
                                   f * 3600));
        paths << path;
    }
    // openWindow takes a single path, so its steps are repeated here for the whole list.
    auto window = std::make_unique<HistoryWindow>();
    window->resize(1200, 720);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->openFiles(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), LoadTimeoutMs);
    const std::vector<const HistoryFile *> files = window->files();
    QCOMPARE(files.size(), std::size_t(20));
    QVERIFY(std::is_sorted(files.begin(), files.end(), [](const auto *a, const auto *b) {
        return a->store().earliestTime() < b->store().earliestTime();
    }));
    QCOMPARE(files.front()->store().earliestTime(), startTime());
    HistoryPlot *plot = window->plot();
    QVERIFY2(plot->viewFrom() <= double(startTime()),
             qPrintable(QString::number(plot->viewFrom())));
    QVERIFY(plot->viewTo() >= double(files.back()->store().latestTime()));
    // Also bounds the view from above: the data takes just under 20 hours, and a view of 40 hours
    // or more would not count as fitted.
    QVERIFY(plot->viewTo() - plot->viewFrom() < 2 * 20 * 3600);
}

// Nothing to show: no time labels under the plot (an empty view's times are meaningless).
void TestHistoryWindow::emptyViewHasNoTimeLabels()
{
    HistoryPlot plot;
    plot.resize(800, 400);
    // Looks for anything but background in the strip below the plot area, starting 3 pixels down
    // to stay clear of the axis itself. The bottom left pixel of the image serves as the
    // background.
    const auto labelsDrawn = [&plot] {
        const QImage image = plot.toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = image.devicePixelRatio();
        const QRect area = plot.plotRect();
        const QRgb background = image.pixel(0, image.height() - 1);
        for (int y = int((area.bottom() + 3) * ratio); y < image.height(); ++y) {
            for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x) {
                if (image.pixel(x, y) != background)
                    return true;
            }
        }
        return false;
    };
    QVERIFY(!labelsDrawn());
    HistoryStore store;
    const Hundredths values[1] = {2000};
    for (qint64 t = 0; t < 60; ++t)
        store.appendRow(startTime() + t, values, 1);
    plot.setStores({&store});
    // The same check now finds labels, which shows that it can see them.
    QVERIFY(labelsDrawn());
}

// Dates that read either way (day and month both up to 12) take this machine's order, and the
// status bar says so.
void TestHistoryWindow::assumedDayMonthOrderIsTold()
{
    const QString path = m_dir.filePath(u"undecided.txt"_s);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QByteArray bytes = m_generator->line(Start, 0);
        // Replaces everything before the first double space, which is the date, with one whose day
        // and month are both 12 or less.
        bytes.replace(0, bytes.indexOf("  "), "01/04/26");
        QVERIFY(out.write(bytes) == bytes.size());
    }
    const auto window = openWindow(path);
    QVERIFY(window);
    // The line is still read: the undecided order is settled, not treated as a bad line.
    QCOMPARE(window->files().front()->store().rowCount(), 1);
    QVERIFY2(window->statusText().contains(u"按本机设置"_s), qPrintable(window->statusText()));
}

// The widgets need a QApplication, which QTEST_MAIN creates before it runs the tests.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
