#include "history/historyplot.h"
#include "history/historytext.h"

#include <QPaintEvent>
#include <QTest>

#include <array>
#include <cmath>
#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int Nodes = 6;
constexpr qint64 Hour = 3600;
constexpr qint64 Day = 86400;
const qint64 Start = HistoryText::fromDateTime(QDateTime(QDate(2026, 12, 21), QTime(0, 0)));

// A reading that wanders about its node's own level, never past the levels of the history but
// where a line asks for a new maximum.
Hundredths reading(int node, qint64 second)
{
    const auto noise = Hundredths((second * 7919 + node * 104729) % 181) - 90;
    const auto wave = Hundredths(60 * std::sin(double(second) / 37.0 + node));
    return Hundredths(1500 + 400 * node + wave + noise);
}

struct Line
{
    qint64 time = 0;
    std::array<Hundredths, Nodes> values{};
};

Line line(qint64 second)
{
    Line l{Start + second, {}};
    for (int k = 1; k <= Nodes; ++k)
        l.values[std::size_t(k - 1)] = reading(k, second);
    return l;
}

// What a widget was asked to repaint while recording.
class PaintRecorder : public QObject
{
public:
    QRegion painted;
    bool recording = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (recording && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A pixel (logical) that differs between the pictures outside `painted`, if any.
std::optional<QPoint> changedOutside(const QImage &before, const QImage &after,
                                     const QRegion &painted, qreal ratio)
{
    for (int y = 0; y < after.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            const QPoint at(int(x / ratio), int(y / ratio));
            if (a[x] != b[x] && !painted.contains(at))
                return at;
        }
    }
    return std::nullopt;
}

using ViewSetup = std::function<void(HistoryPlot &)>;
// The lines fed one by one after a history of `history` seconds.
using Feed = std::function<Line(qint64 history, int index)>;

} // namespace

Q_DECLARE_METATYPE(ViewSetup)
Q_DECLARE_METATYPE(Feed)

class TestHistoryPlotFollow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followedPictureEqualsWholeRedraw_data();
    void followedPictureEqualsWholeRedraw();
};

void TestHistoryPlotFollow::initTestCase()
{
    // The same cases run once more at twice the pixels (QT_SCALE_FACTOR=2): make sure they do.
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty()) {
        QWidget probe;
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        QCOMPARE(probe.devicePixelRatioF(), scale.toDouble());
    }
}

void TestHistoryPlotFollow::followedPictureEqualsWholeRedraw_data()
{
    QTest::addColumn<qint64>("history");
    QTest::addColumn<ViewSetup>("view");
    QTest::addColumn<Feed>("feed");
    QTest::addColumn<int>("lines");
    // Bounds on the whole redraws, for the moved picture to be what is checked.
    QTest::addColumn<int>("minWhole");
    QTest::addColumn<int>("maxWhole");

    const ViewSetup live60 = [](HistoryPlot &plot) { plot.showLiveEnd(60); };
    const ViewSetup live600 = [](HistoryPlot &plot) { plot.showLiveEnd(600); };
    const ViewSetup live3600 = [](HistoryPlot &plot) { plot.showLiveEnd(3600); };
    const ViewSetup live1Day = [](HistoryPlot &plot) { plot.showLiveEnd(double(Day)); };
    const ViewSetup whole = [](HistoryPlot &plot) { plot.fitAll(); };
    const ViewSetup selected = [](HistoryPlot &plot) {
        plot.showLiveEnd(60);
        plot.setSelection(Start + Hour - 30, Start + Hour - 20);
    };
    const Feed steady = [](qint64 history, int i) { return line(history + i); };
    // Line 10 brings a new maximum: the value axis changes and all is drawn anew.
    const Feed newMaximum = [](qint64 history, int i) {
        Line l = line(history + i);
        if (i == 10)
            l.values[Nodes - 1] = 9000;
        return l;
    };
    // Line 8 comes after a minute without any: the lines break there.
    const Feed gap = [](qint64 history, int i) { return line(history + i + (i >= 8 ? 60 : 0)); };
    // Node 2 stops reading for a while.
    const Feed missing = [](qint64 history, int i) {
        Line l = line(history + i);
        if (i >= 5 && i < 12)
            l.values[1] = NoReading;
        return l;
    };

    QTest::newRow("live 1 min") << Hour << live60 << steady << 40 << 0 << 4;
    QTest::newRow("live 10 min") << Hour << live600 << steady << 40 << 0 << 4;
    QTest::newRow("whole file") << Hour << whole << steady << 40 << 0 << 4;
    // Per pixel column, the lines cut at the left edge.
    QTest::newRow("live 1 h") << 3 * Hour << live3600 << steady << 40 << 0 << 4;
    QTest::newRow("live 1 day") << 2 * Day << live1Day << steady << 120 << 0 << 4;
    // Columns of a hundred rows, their borders moved to the pyramid's buckets.
    QTest::newRow("whole day") << Day << whole << steady << 40 << 0 << 4;
    QTest::newRow("live 1 min, a new maximum") << Hour << live60 << newMaximum << 30 << 1 << 4;
    QTest::newRow("whole file, a new maximum") << Hour << whole << newMaximum << 30 << 1 << 4;
    QTest::newRow("live 10 min, after a gap") << Hour << live600 << gap << 30 << 0 << 4;
    QTest::newRow("whole file, after a gap") << Hour << whole << gap << 30 << 0 << 4;
    QTest::newRow("live 1 min, readings missing") << Hour << live60 << missing << 30 << 0 << 4;
    QTest::newRow("whole file, readings missing") << Hour << whole << missing << 30 << 0 << 4;
    // A selection moves with the view: drawn whole each time.
    QTest::newRow("live 1 min, a selection") << Hour << selected << steady << 10 << 10 << 10;
}

// After each line the picture on screen, brought up to date by the columns the line changed,
// is the chart drawn afresh, pixel for pixel.
void TestHistoryPlotFollow::followedPictureEqualsWholeRedraw()
{
    QFETCH(qint64, history);
    QFETCH(ViewSetup, view);
    QFETCH(Feed, feed);
    QFETCH(int, lines);
    QFETCH(int, minWhole);
    QFETCH(int, maxWhole);

    HistoryStore store;
    for (qint64 s = 0; s < history; ++s) {
        const Line l = line(s);
        store.appendRow(l.time, l.values.data(), Nodes);
    }
    HistoryPlot plot;
    plot.resize(900, 480);
    plot.setStores({&store});
    view(plot);
    plot.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    const auto shown = [&plot] {
        return plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto fresh = [&plot] { return plot.toImage().convertToFormat(QImage::Format_RGB32); };
    QCOMPARE(shown(), fresh());
    QVERIFY(plot.isAtLiveEnd());

    PaintRecorder recorder;
    plot.installEventFilter(&recorder);
    const quint64 wholeBefore = plot.wholeRedraws();
    QImage previous = fresh();
    for (int i = 0; i < lines; ++i) {
        const Line l = feed(history, i);
        store.appendRow(l.time, l.values.data(), Nodes);
        recorder.painted = QRegion();
        recorder.recording = true;
        plot.dataAppended();
        QCoreApplication::processEvents();
        recorder.recording = false;
        const QImage expected = fresh();
        const std::optional<QPoint> missed =
            changedOutside(previous, expected, recorder.painted, plot.devicePixelRatioF());
        QVERIFY2(!missed, qPrintable(u"line %1 changed %2,%3 without repainting it"_s.arg(i)
                                         .arg(missed ? missed->x() : 0)
                                         .arg(missed ? missed->y() : 0)));
        previous = expected;
        const QImage now = shown();
        if (now != expected) {
            const QString base = QDir::temp().filePath(
                u"plotfollow-%1-%2"_s.arg(QString::fromLatin1(QTest::currentDataTag()))
                    .arg(i)
                    .replace(u' ', u'_')
                    .remove(u','));
            now.save(base + u"-shown.png"_s);
            expected.save(base + u"-fresh.png"_s);
            QFAIL(qPrintable(u"line %1 differs from a whole redraw (%2-*.png)"_s.arg(i).arg(base)));
        }
    }
    QVERIFY(plot.isAtLiveEnd());
    const auto whole = int(plot.wholeRedraws() - wholeBefore);
    QVERIFY2(whole >= minWhole && whole <= maxWhole,
             qPrintable(u"%1 whole redraws in %2 lines"_s.arg(whole).arg(lines)));
}

QTEST_MAIN(TestHistoryPlotFollow)
#include "tst_historyplotfollow.moc"
