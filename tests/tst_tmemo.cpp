#include "ui/tmemo.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// Displayed rows as Qt's own layout of a shown box has them, the count of the box to check.
int laidOutRows(TMemo &memo)
{
    int rows = 0;
    // The box lays out only what it has scrolled into view; asking for a block's rectangle lays
    // that block out.
    QAbstractTextDocumentLayout *layout = memo.document()->documentLayout();
    for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
        layout->blockBoundingRect(block);
        rows += block.layout()->lineCount();
    }
    if (memo.document()->lastBlock().text().isEmpty())
        --rows;
    return rows;
}

// The rows of block `number` as the box lays it out and draws it.
QStringList rowsShown(TMemo &memo, int number)
{
    const QTextBlock block = memo.document()->findBlockByNumber(number);
    memo.document()->documentLayout()->blockBoundingRect(block);
    QStringList rows;
    const QTextLayout *layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i)
        rows << block.text().mid(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    return rows;
}

qreal widthOf(const TMemo &memo, const QString &text)
{
    return QFontMetricsF(memo.document()->defaultFont()).horizontalAdvance(text);
}

// A line of short words between 1.3 and 1.7 times as wide as the box: it wraps exactly once.
QString lineWrappingOnce(const TMemo &memo)
{
    const QFontMetricsF metrics(memo.document()->defaultFont());
    QString line;
    while (metrics.horizontalAdvance(line) < memo.wrapWidth() * 1.5)
        line += u"ab "_s;
    return line.trimmed();
}

std::unique_ptr<TMemo> makeMemo()
{
    auto memo = std::make_unique<TMemo>();
    QFont font;
    font.setFamilies({u"WenQuanYi Zen Hei"_s});
    font.setPixelSize(12);
    memo->setFont(font);
    memo->setGeometry(0, 0, 137, 249);
    return memo;
}

} // namespace

class TestTMemo : public QObject
{
    Q_OBJECT

private slots:
    void startsWithItsDesignLine();
    void countsDisplayedRows_data();
    void countsDisplayedRows();
    void countMatchesQtLayoutWhenShown();
    void countFollowsEditsOfALine();
    void wrapsAtBlanks_data();
    void wrapsAtBlanks();
    void breaksOnlyAWordWiderThanTheBox_data();
    void breaksOnlyAWordWiderThanTheBox();
    void wrappedLineLooksLikeTwoLines();
    void hiddenLinesWaitForLayout();
    void hiddenLinesReachTheDocument();
    void countFollowsWidthAndFont();
    void countHoldsForLinesDifferingInDigits_data();
    void countHoldsForLinesDifferingInDigits();
    void countIncludesTypedText();
    void appendsAfterTypedText_data();
    void appendsAfterTypedText();
    void clearEmptiesEverything();
};

void TestTMemo::startsWithItsDesignLine()
{
    TMemo memo;
    QCOMPARE(memo.toPlainText(), u"Memo1"_s);
    QCOMPARE(memo.monitorLineCount(), 1);
    QCOMPARE(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo.lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(!memo.isReadOnly());
    QVERIFY(memo.tabChangesFocus());
}

void TestTMemo::countsDisplayedRows_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("wrappingLine");
    QTest::addColumn<int>("expected");

    QTest::newRow("short lines count once each")
        << QStringList{u"Node:1  Temp:25.5"_s, u" "_s} << false << 3;
    QTest::newRow("a line that wraps once counts twice") << QStringList{} << true << 3;
    QTest::newRow("empty appended line counts") << QStringList{QString()} << false << 2;
}

void TestTMemo::countsDisplayedRows()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, wrappingLine);
    QFETCH(int, expected);

    auto memo = makeMemo(); // hidden, never shown: the count must not need a layout pass
    for (const QString &line : lines)
        memo->appendMonitorLine(line);
    if (wrappingLine)
        memo->appendMonitorLine(lineWrappingOnce(*memo));
    QCOMPARE(memo->monitorLineCount(), expected);
}

void TestTMemo::countMatchesQtLayoutWhenShown()
{
    auto memo = makeMemo();
    memo->appendMonitorLine(lineWrappingOnce(*memo));
    memo->appendMonitorLine(u"Node:12  Temp:-3.25"_s);
    memo->appendMonitorLine(lineWrappingOnce(*memo) + u" "_s + lineWrappingOnce(*memo));
    // More lines than the box shows at once, so that most of them lie outside the view.
    for (int k = 1; k <= 40; ++k) {
        memo->appendMonitorLine(u"Node:%1  Temp:25.5"_s.arg(k));
        memo->appendMonitorLine(u" "_s);
    }
    const int counted = memo->monitorLineCount();

    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    QCOMPARE(memo->viewport()->width() - 2 * memo->document()->documentMargin(), memo->wrapWidth());
    QCOMPARE(laidOutRows(*memo), counted);
    QVERIFY(counted >= 1 + 2 + 1 + 3);
}

void TestTMemo::countFollowsEditsOfALine()
{
    auto memo = makeMemo();
    memo->appendMonitorLine(u"short"_s);
    QCOMPARE(memo->monitorLineCount(), 2);
    QTextCursor cursor(memo->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(u" "_s + lineWrappingOnce(*memo));
    QVERIFY(memo->monitorLineCount() >= 3);
}

void TestTMemo::wrapsAtBlanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("received line, not after the colon")
        << u"Node:11  Temp:22.45"_s << QStringList{u"Node:11  "_s, u"Temp:22.45"_s};
    QTest::newRow("negative temperature")
        << u"Node:50  Temp:-101.5"_s << QStringList{u"Node:50  "_s, u"Temp:-101.5"_s};
    QTest::newRow("three words, the last one moves")
        << u"Node:11 Node:22 Temp:33.75"_s << QStringList{u"Node:11 Node:22 "_s, u"Temp:33.75"_s};
    QTest::newRow("hyphen and slash do not break")
        << u"Time: 12/22-14:05:09"_s << QStringList{u"Time: "_s, u"12/22-14:05:09"_s};
    QTest::newRow("a line that fits stays whole")
        << u"Node:1  Temp:25.5"_s << QStringList{u"Node:1  Temp:25.5"_s};
}

void TestTMemo::wrapsAtBlanks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, rows);

    auto memo = makeMemo();
    for (const QString &row : rows)
        QVERIFY2(widthOf(*memo, row.trimmed()) <= memo->wrapWidth(), qPrintable(row));
    if (rows.size() > 1)
        QVERIFY(widthOf(*memo, text) > memo->wrapWidth()); // the case needs a wrap
    memo->appendMonitorLine(text);
    QCOMPARE(memo->monitorLineCount(), 1 + int(rows.size()));

    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    QCOMPARE(rowsShown(*memo, 1), rows);
    QCOMPARE(laidOutRows(*memo), 1 + int(rows.size()));
}

void TestTMemo::breaksOnlyAWordWiderThanTheBox_data()
{
    QTest::addColumn<QString>("before"); // words that fit, ahead of the long word
    QTest::addColumn<QString>("after");

    QTest::newRow("the long word alone") << QString() << QString();
    QTest::newRow("after a short word") << u"ab "_s << QString();
    QTest::newRow("between short words") << u"ab "_s << u" cd"_s;
}

void TestTMemo::breaksOnlyAWordWiderThanTheBox()
{
    QFETCH(QString, before);
    QFETCH(QString, after);

    auto memo = makeMemo();
    // Over twice as wide as the box, without a blank.
    QString word = u"Temp:22.45"_s;
    while (widthOf(*memo, word) < 2.2 * memo->wrapWidth())
        word += u"Temp:22.45"_s;
    memo->appendMonitorLine(before + word + after);
    const int counted = memo->monitorLineCount();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    const QStringList rows = rowsShown(*memo, 1);
    QCOMPARE(laidOutRows(*memo), counted);

    // The short words keep rows of their own; the long word starts a row and is broken only
    // where a row is full: one more character would not fit.
    int row = 0;
    if (!before.isEmpty())
        QCOMPARE(rows.value(row++), before);
    QString rebuilt;
    for (; row < rows.size() && rebuilt.size() < word.size(); ++row) {
        const QString piece = rows.at(row);
        QVERIFY2(word.mid(rebuilt.size()).startsWith(piece.left(word.size() - rebuilt.size())),
                 qPrintable(piece));
        rebuilt += piece.left(word.size() - rebuilt.size());
        if (rebuilt.size() < word.size()) {
            QVERIFY(widthOf(*memo, piece) <= memo->wrapWidth());
            QVERIFY(widthOf(*memo, piece + word.at(rebuilt.size())) > memo->wrapWidth());
        }
    }
    QCOMPARE(rebuilt, word);
    QVERIFY(rows.size() >= 3 + (before.isEmpty() ? 0 : 1));
    if (!after.isEmpty())
        QVERIFY(rows.last().endsWith(after.trimmed()));
}

void TestTMemo::wrappedLineLooksLikeTwoLines()
{
    // On screen, the wrapped received line is the same picture as its two halves typed as two
    // lines: the second row starts with "Temp:", not with the digits.
    auto wrapped = makeMemo();
    wrapped->appendMonitorLine(u"Node:11  Temp:22.45"_s);
    auto split = makeMemo();
    split->appendMonitorLine(u"Node:11"_s);
    split->appendMonitorLine(u"Temp:22.45"_s);
    QCOMPARE(wrapped->monitorLineCount(), split->monitorLineCount());
    for (TMemo *memo : {wrapped.get(), split.get()}) {
        memo->setReadOnly(true); // no caret in either picture
        memo->show();
        QVERIFY(QTest::qWaitForWindowExposed(memo));
    }
    const QImage one = wrapped->viewport()->grab().toImage();
    const QImage two = split->viewport()->grab().toImage();
    QCOMPARE(one.size(), two.size());
    QVERIFY(one == two);
}

void TestTMemo::hiddenLinesWaitForLayout()
{
    // Appending to the hidden box, counting after each frame as the intake does, lays out no
    // line; showing it lays out what it shows, and the count agrees with that layout.
    auto memo = makeMemo();
    for (int frame = 0; frame < 4; ++frame) {
        for (int node = 1; node <= 50; ++node) {
            memo->appendMonitorLine(u"Node:%1  Temp:%2.45"_s.arg(node).arg(node + frame));
            memo->appendMonitorLine(u" "_s);
        }
        QVERIFY(memo->monitorLineCount() >= 1 + 100 * (frame + 1));
    }
    const QTextDocument *doc = memo->document();
    QCOMPARE(doc->blockCount(), 1 + 400 + 1);
    // The design line may have been laid out when it was set; the received lines are not.
    int laidOut = 0;
    for (QTextBlock block = doc->begin().next(); block.isValid(); block = block.next())
        laidOut += block.layout()->lineCount() > 0 ? 1 : 0;
    QCOMPARE(laidOut, 0);

    const int counted = memo->monitorLineCount();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    laidOut = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        laidOut += block.layout()->lineCount() > 0 ? 1 : 0;
    QVERIFY(laidOut > 0);
    QVERIFY(laidOut < 200);
    QCOMPARE(laidOutRows(*memo), counted);
}

void TestTMemo::hiddenLinesReachTheDocument()
{
    auto memo = makeMemo();
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << u"line %1"_s.arg(i) << QString() << u" "_s;
    for (const QString &line : lines)
        memo->appendMonitorLine(line);
    // Without a count or a show, at the next turn of the event loop.
    QTRY_COMPARE(memo->toPlainText(), u"Memo1\n"_s + lines.join(u'\n') + u'\n');
    memo->appendMonitorLine(u"shown"_s);
    memo->show();
    QCOMPARE(memo->toPlainText(), u"Memo1\n"_s + lines.join(u'\n') + u"\nshown\n"_s);
    QCOMPARE(memo->monitorLineCount(), 1 + int(lines.size()) + 1);
}

void TestTMemo::countFollowsWidthAndFont()
{
    auto memo = makeMemo();
    memo->appendMonitorLine(u"Node:1  Temp:25.5"_s);
    QCOMPARE(memo->monitorLineCount(), 2);
    QFont larger = memo->font();
    larger.setPixelSize(18);
    memo->setFont(larger);
    QVERIFY(widthOf(*memo, u"Node:1  Temp:25.5"_s) > memo->wrapWidth());
    QVERIFY(widthOf(*memo, u"Temp:25.5"_s) <= memo->wrapWidth());
    QCOMPARE(memo->monitorLineCount(), 3);
    memo->resize(400, 249);
    QCOMPARE(memo->monitorLineCount(), 2);
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    QCOMPARE(laidOutRows(*memo), 2);
}

void TestTMemo::countHoldsForLinesDifferingInDigits_data()
{
    QTest::addColumn<bool>("proportionalDigits");

    QTest::newRow("received lines in the design font") << false;
    QTest::newRow("digits of different widths") << true;
}

// Lines that differ only in their digits share a remembered row count where the font gives
// every digit the same width, and only there.
void TestTMemo::countHoldsForLinesDifferingInDigits()
{
    QFETCH(bool, proportionalDigits);

    auto memo = makeMemo();
    QStringList lines;
    if (proportionalDigits) {
        const QStringList families = QFontDatabase::families();
        const auto differ = [](const QString &family) {
            QFont font(family);
            font.setPixelSize(12);
            const QFontMetricsF metrics(font);
            return metrics.horizontalAdvance(u'1') != metrics.horizontalAdvance(u'0');
        };
        const auto family = std::find_if(families.begin(), families.end(), differ);
        if (family == families.end())
            QSKIP("no installed font has digits of different widths");
        QFont font(*family);
        font.setPixelSize(12);
        memo->setFont(font);
        const QFontMetricsF metrics(font);
        const bool oneIsNarrow = metrics.horizontalAdvance(u'1') < metrics.horizontalAdvance(u'0');
        const QChar narrow = oneIsNarrow ? u'1' : u'0';
        const QChar wide = oneIsNarrow ? u'0' : u'1';
        // As many digits as fit in the box when narrow, and not when wide.
        qsizetype digits = 1;
        while (widthOf(*memo, QString(digits + 1, narrow)) <= memo->wrapWidth())
            ++digits;
        QVERIFY(widthOf(*memo, QString(digits, wide)) > memo->wrapWidth());
        lines << QString(digits, wide) << QString(digits, narrow) << QString(digits, wide);
    } else {
        // Both sides of the box's width: "Node:1  Temp:25.5" fits, "Node:11  Temp:22.45" wraps.
        for (const int node : {1, 9, 10, 50})
            for (const char *temperature : {"-5.5", "25.5", "25.25", "-12.34", "100"})
                lines << u"Node:%1  Temp:%2"_s.arg(node).arg(QLatin1StringView(temperature));
        const auto fits = [&memo](const QString &line) {
            return widthOf(*memo, line) <= memo->wrapWidth();
        };
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), fits));
        QVERIFY(!std::all_of(lines.cbegin(), lines.cend(), fits));
    }
    for (const QString &line : std::as_const(lines))
        memo->appendMonitorLine(line);
    const int counted = memo->monitorLineCount();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    QCOMPARE(laidOutRows(*memo), counted);
}

void TestTMemo::countIncludesTypedText()
{
    auto memo = makeMemo();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    memo->activateWindow();
    memo->setFocus();
    QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo.get(), u" typed by hand on the first line"_s);
    const int typedRows = laidOutRows(*memo);
    QVERIFY(typedRows >= 2);
    QCOMPARE(memo->monitorLineCount(), typedRows);
    memo->hide();
    memo->appendMonitorLine(u"Node:11  Temp:22.45"_s);
    QCOMPARE(memo->monitorLineCount(), typedRows + 2);
    memo->show();
    QCOMPARE(laidOutRows(*memo), typedRows + 2);
}

void TestTMemo::appendsAfterTypedText_data()
{
    QTest::addColumn<bool>("appendFirst");
    QTest::addColumn<QString>("expected");

    QTest::newRow("typed onto the design line") << false << u"Memo1typed\nnext\n"_s;
    QTest::newRow("typed after a final line break") << true << u"Memo1\nfirst\ntyped\nnext\n"_s;
}

void TestTMemo::appendsAfterTypedText()
{
    QFETCH(bool, appendFirst);
    QFETCH(QString, expected);

    auto memo = makeMemo();
    memo->show();
    QVERIFY(QTest::qWaitForWindowExposed(memo.get()));
    if (appendFirst)
        memo->appendMonitorLine(u"first"_s);
    memo->activateWindow();
    memo->setFocus();
    QTest::keyClick(memo.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo.get(), u"typed"_s);
    // The caret goes back to the start; the appended line must still go to the end.
    QTest::keyClick(memo.get(), Qt::Key_Home, Qt::ControlModifier);
    memo->appendMonitorLine(u"next"_s);

    QCOMPARE(memo->toPlainText(), expected);
    QCOMPARE(memo->textCursor().position(), 0);
}

void TestTMemo::clearEmptiesEverything()
{
    auto memo = makeMemo();
    memo->appendMonitorLine(u"a"_s);
    memo->clearMonitor();
    QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(memo->monitorLineCount(), 0);
    memo->appendMonitorLine(u"b"_s);
    QCOMPARE(memo->monitorLineCount(), 1);
    QCOMPARE(memo->toPlainText(), u"b\n"_s);
    // Nothing that waited before the clear comes back afterwards.
    QTest::qWait(0);
    QCOMPARE(memo->toPlainText(), u"b\n"_s);
}

QTEST_MAIN(TestTMemo)
#include "tst_tmemo.moc"
