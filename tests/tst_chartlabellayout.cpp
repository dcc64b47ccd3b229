/*
 * Checks which labels the chart axes show and where they stand. Candidates, each a point with a
 * reference to its text, go into timeAxis, which returns placed labels, or plain numbers when a
 * shown series offers no text. Other tests fill real series and let collect choose one text for
 * each x, and the last one covers the value axis. Expected positions are recomputed here from the
 * axis range and the same font metrics that the layout receives.
 */
#include "chart/chartlabellayout.h"
#include "chart/tfastlineseries.h"

#include <QFont>
#include <QFontMetrics>
#include <QTest>
#include <QTime>

using namespace Qt::StringLiterals;

using Candidate = ChartLabelLayout::Candidate;
using Label = ChartLabelLayout::Label;

namespace {

// The size is set in pixels, so it does not vary with the screen's resolution as a point size
// would.
QFont axisFont()
{
    QFont font;
    font.setFamilies({u"WenQuanYi Zen Hei"_s});
    font.setPixelSize(12);
    return font;
}

// Candidates as a series offers them: each names the entry of a column that holds its text.
struct Offered
{
    // Candidates point at this member, so an Offered must stay in place while they are in use; a
    // copy's candidates would still refer to the column of the first object.
    TimeLabelColumn column;
    std::vector<Candidate> candidates;

    void add(double x, const QString &text)
    {
        // The index is taken before the append, so it names the entry that the next line adds: the
        // first candidate gets 0.
        candidates.push_back({x, &column, column.size()});
        column.append(x, text);
    }
};

// Time texts one second apart from 14:00:00 at x = 0, in the given QTime format.
void everySecond(Offered &offered, int from, int to, const QString &format = u"HH:mm:ss"_s)
{
    // Both ends are included, so 0 to 59 offers 60 texts. At x = 100 the time is 14:01:40.
    for (int x = from; x <= to; ++x)
        offered.add(x, QTime(14, 0).addSecs(x).toString(format));
}

using Texts = QList<std::pair<double, QString>>;

Texts textsOf(const std::vector<Candidate> &candidates)
{
    Texts texts;
    for (const Candidate &c : candidates)
        texts.append({c.x, c.text()});
    return texts;
}

} // namespace

class TestChartLabelLayout : public QObject
{
    Q_OBJECT

private slots:
    void noShownSeriesGivesNoLabels();
    void withoutLabelsTheAxisShowsNumbers_data();
    void withoutLabelsTheAxisShowsNumbers();
    void labelsAreCentredOnTheirPoints();
    void overlappingLabelsAreSkipped_data();
    void overlappingLabelsAreSkipped();
    void collectTakesTheFirstShownSeriesWithALabel();
    void collectMergesSharedAndOwnColumns();
    void valueAxisShowsTheFixedRange();
};

void TestChartLabelLayout::noShownSeriesGivesNoLabels()
{
    const QFontMetrics fm(axisFont());
    Offered offered;
    everySecond(offered, 0, 59);
    // With no series shown the axis stays empty even though texts are offered; the second call
    // shows that the numbers do not step in either.
    QVERIFY(
        ChartLabelLayout::timeAxis(false, offered.candidates, 0, 60, 50, 450, 400, fm).isEmpty());
    QVERIFY(ChartLabelLayout::timeAxis(false, {}, 0, 60, 50, 450, 400, fm).isEmpty());
}

void TestChartLabelLayout::withoutLabelsTheAxisShowsNumbers_data()
{
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("width");
    QTest::newRow("start range on a wide axis") << 0.0 << 60.0 << 420;
    QTest::newRow("scrolled range") << 1234.0 << 1293.0 << 420;
    QTest::newRow("narrow axis") << 0.0 << 60.0 << 80;
    QTest::newRow("long numbers") << 100000.0 << 100059.0 << 420;
}

// Numbers sit on multiples of one step, inside the range, ascending and apart.
void TestChartLabelLayout::withoutLabelsTheAxisShowsNumbers()
{
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, width);
    const QFontMetrics fm(axisFont());
    const int left = 50;
    const QList<Label> labels =
        ChartLabelLayout::timeAxis(true, {}, minimum, maximum, left, left + width, 400, fm);
    QVERIFY(labels.size() >= 2);
    const double first = labels[0].text.toDouble();
    // The step is read off the first two labels, so the test does not depend on which step the
    // layout picks for a width.
    const double step = labels[1].text.toDouble() - first;
    QVERIFY(step > 0);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const double value = labels[i].text.toDouble();
        QVERIFY(value >= minimum && value <= maximum);
        QCOMPARE(value, first + i * step);
        // Labels must not simply count from the minimum: with a step of 10, the range from 1234
        // would have to start at 1240.
        QCOMPARE(std::fmod(value, step), 0.0);
        // Over 0 to 60 on 420 pixels one unit takes 7 pixels, so the value 20 belongs at 50 + 140
        // = 190.
        const int expected = qRound(left + (value - minimum) * width / (maximum - minimum));
        QCOMPARE(labels[i].position, expected);
        if (i > 0)
            QVERIFY(labels[i].rect.left() > labels[i - 1].rect.right());
    }
    // No further multiple may fit at either end. With a step of 10 over 1234 to 1293, the labels
    // 1240 to 1290 pass, as 1230 and 1300 lie outside.
    QVERIFY(first - step < minimum);
    QVERIFY(labels.last().text.toDouble() + step > maximum);
}

void TestChartLabelLayout::labelsAreCentredOnTheirPoints()
{
    const QFontMetrics fm(axisFont());
    Offered offered;
    offered.add(10, u"a"_s);
    offered.add(30, u"bb"_s);
    offered.add(50, u"ccc"_s);
    const std::vector<Candidate> &candidates = offered.candidates;
    // 600 pixels for 60 units make 10 pixels a unit, so the points stand at 200, 400 and 600, far
    // enough apart for all three labels.
    const QList<Label> labels =
        ChartLabelLayout::timeAxis(true, candidates, 0, 60, 100, 700, 400, fm);
    QCOMPARE(labels.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        const Candidate &c = candidates[std::size_t(i)];
        QCOMPARE(labels[i].text, c.text());
        QCOMPARE(labels[i].position, 100 + qRound(c.x * 10));
        // QRect::center() works in whole pixels, so a label of even width can be off its point by
        // one.
        QVERIFY(qAbs(labels[i].rect.center().x() - labels[i].position) <= 1);
        QCOMPARE(labels[i].rect.top(), 400);
        QCOMPARE(labels[i].rect.width(), fm.horizontalAdvance(c.text()));
    }
}

void TestChartLabelLayout::overlappingLabelsAreSkipped_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("24-hour clock") << u"HH:mm:ss"_s;
    QTest::newRow("12-hour clock, designator after") << u"h:mm:ss AP"_s;
    QTest::newRow("12-hour clock, designator before") << u"AP h:mm:ss"_s;
}

// A time text every second on a 420-pixel axis: only every few seconds find room. Drawn labels
// keep the gap that number labels keep, so that a designator stays with its own time; each
// skipped label would have come closer than that to the one drawn before it.
void TestChartLabelLayout::overlappingLabelsAreSkipped()
{
    QFETCH(QString, format);
    const QFontMetrics fm(axisFont());
    Offered offered;
    // The range starts at 100 rather than 0, so positions come out right only if the minimum is
    // subtracted. One second takes about 7 pixels.
    everySecond(offered, 100, 159, format);
    const std::vector<Candidate> &candidates = offered.candidates;
    const QList<Label> labels =
        ChartLabelLayout::timeAxis(true, candidates, 100, 159, 50, 470, 400, fm);
    QVERIFY(labels.size() > 3);
    QVERIFY(labels.size() < qsizetype(candidates.size()));
    QCOMPARE(labels.first().text, candidates.front().text());

    // Walks the candidates and the drawn labels in step; this is the index of the next label to be
    // met. Every second has a different text, so an equal text identifies the candidate.
    qsizetype drawn = 0;
    for (const Candidate &c : candidates) {
        const int position = qRound(50 + (c.x - 100) * 420 / 59);
        if (drawn < labels.size() && labels[drawn].text == c.text()) {
            QCOMPARE(labels[drawn].position, position);
            if (drawn > 0) {
                // QRect::right() is the last pixel inside, hence the extra 1: a label ending at 99
                // and the next starting at 108 leave 8 pixels free.
                const int gap = labels[drawn].rect.left() - labels[drawn - 1].rect.right() - 1;
                QVERIFY2(gap >= ChartLabelLayout::LabelGap,
                         qPrintable(labels[drawn].text + u" stands %1 pixels after the label "
                                                         u"before it"_s.arg(gap)));
            }
            ++drawn;
            continue;
        }
        // The first candidate must have been drawn, and the lines below need a label before this
        // one.
        QVERIFY(drawn > 0);
        const int width = fm.horizontalAdvance(c.text());
        // Works out where the skipped label would have started had it been centred on its point.
        const int gap = position - width / 2 - labels[drawn - 1].rect.right() - 1;
        QVERIFY2(gap < ChartLabelLayout::LabelGap,
                 qPrintable(u"skipped "_s + c.text() + u" had room"_s));
    }
    // A label matching no candidate, or out of order, would have stopped the walk short of the
    // end.
    QCOMPARE(drawn, labels.size());
}

void TestChartLabelLayout::collectTakesTheFirstShownSeriesWithALabel()
{
    TFastLineSeries hidden;
    TFastLineSeries sparse;
    TFastLineSeries full;
    // The hidden series comes first and has a text at every x, so it would win everywhere if it
    // were not passed over.
    hidden.setActive(false);
    for (int x = 0; x < 10; ++x) {
        hidden.addXY(x, 0, u"hidden %1"_s.arg(x));
        sparse.addXY(x, 0, x % 3 == 0 ? u"sparse %1"_s.arg(x) : QString());
        full.addXY(x, 0, u"full %1"_s.arg(x));
    }
    const Texts got = textsOf(ChartLabelLayout::collect({&hidden, &sparse, &full}, 2, 7));
    // Both ends of the window count. The sparse series has texts at 3 and 6 within it, and the
    // gaps fall through to the full one.
    const Texts expected = {{2, u"full 2"_s}, {3, u"sparse 3"_s}, {4, u"full 4"_s},
                            {5, u"full 5"_s}, {6, u"sparse 6"_s}, {7, u"full 7"_s}};
    QCOMPARE(got, expected);
    full.setActive(false);
    sparse.setActive(false);
    QVERIFY(ChartLabelLayout::collect({&hidden, &sparse, &full}, 2, 7).empty());
}

// Series on the shared column are read once per entry; a series that joined late covers less
// of the window than one behind it, and a series of its own column still wins where it comes
// first and has a label.
void TestChartLabelLayout::collectMergesSharedAndOwnColumns()
{
    TimeLabelColumn shared;
    TFastLineSeries odd;
    TFastLineSeries late(&shared);
    TFastLineSeries early(&shared);
    for (int x = 0; x < 10; ++x) {
        const QString tick = u"t %1"_s.arg(x);
        odd.addXY(x, 0, x % 4 == 0 ? u"odd %1"_s.arg(x) : QString());
        early.addXY(x, 0, tick);
        if (x >= 5)
            late.addXY(x, 0, tick);
    }
    // If either series had moved to a column of its own, the comparison below would no longer test
    // the shared one.
    QVERIFY(late.usesSharedColumn());
    QVERIFY(early.usesSharedColumn());
    const Texts got = textsOf(ChartLabelLayout::collect({&odd, &late, &early}, 2, 8));
    // Only the early series reaches 2 and 3. From 5 to 7 both shared series hold the tick, yet it
    // appears once.
    const Texts expected = {{2, u"t 2"_s}, {3, u"t 3"_s}, {4, u"odd 4"_s}, {5, u"t 5"_s},
                            {6, u"t 6"_s}, {7, u"t 7"_s}, {8, u"odd 8"_s}};
    QCOMPARE(got, expected);
}

void TestChartLabelLayout::valueAxisShowsTheFixedRange()
{
    const QFontMetrics fm(axisFont());
    // -20 at pixel 400, 80 at pixel 40.
    const QList<Label> labels = ChartLabelLayout::valueAxis(-20, 80, 400, 40, 45, fm);
    QStringList texts;
    for (const Label &l : labels)
        texts << l.text;
    QCOMPARE(texts, QStringList({u"-20"_s, u"-10"_s, u"0"_s, u"10"_s, u"20"_s, u"30"_s, u"40"_s,
                                 u"50"_s, u"60"_s, u"70"_s, u"80"_s}));
    QCOMPARE(labels.first().position, 400);
    QCOMPARE(labels.last().position, 40);
    // 100 units over 360 pixels are 3.6 pixels a unit; 0 lies 20 units above the bottom, at 400 -
    // 72 = 328.
    QCOMPARE(labels[2].position, 328);
    // The labels are aligned to the right edge passed as 45, whose last pixel inside is 44.
    QCOMPARE(labels.last().rect.right(), 44);
}

// Font metrics need a QGuiApplication, which the guiless main would not create.
QTEST_MAIN(TestChartLabelLayout)
#include "tst_chartlabellayout.moc"
