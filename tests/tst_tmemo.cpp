#include "ui/tmemo.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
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
    memo->clear();
    QCOMPARE(memo->toPlainText(), QString());
    QCOMPARE(memo->monitorLineCount(), 0);
    memo->appendMonitorLine(u"b"_s);
    QCOMPARE(memo->toPlainText(), u"b\n"_s);
    QCOMPARE(memo->monitorLineCount(), 1);
}

QTEST_MAIN(TestTMemo)
#include "tst_tmemo.moc"
