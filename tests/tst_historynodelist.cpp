/*
 * Shows a HistoryNodeList and checks which cells an update repaints and when new readings reach
 * its texts. One test records the viewport's paint events: an update may touch just the value
 * column between the changed rows, and the same readings again must paint nothing. The other gives
 * the list readings while it is hidden and expects the latest at the next show. Both create the
 * rows with extend before any values are shown.
 */
#include "history/historynodelist.h"
#include "history/historytext.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int Nodes = 20;
const qint64 Time = HistoryText::fromDateTime(QDateTime(QDate(2026, 12, 21), QTime(8, 30, 5)));

// Node k reads base + 100 * k hundredths, so readings(1000) gives node 3 the value 1300. Nodes
// count from 1 but the vector from 0: node k is at index k - 1.
HistoryNodeList::Values readings(int base)
{
    HistoryNodeList::Values values;
    for (int k = 1; k <= Nodes; ++k)
        values.emplace_back(k, Hundredths(base + 100 * k));
    return values;
}

// What the viewport was asked to repaint.
class PaintRecorder : public QObject
{
public:
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        // False lets the event go on to the viewport, which still paints as usual.
        return false;
    }
};

} // namespace

class TestHistoryNodeList : public QObject
{
    Q_OBJECT

private slots:
    void onlyChangedReadingsAreRepainted();
    void readingsWaitWhileHidden();
};

void TestHistoryNodeList::onlyChangedReadingsAreRepainted()
{
    HistoryNodeList list;
    list.resize(260, 600);
    list.extend(Nodes, [](int) { return true; });
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.showValues(Time, readings(1000));
    QCOMPARE(list.nodeItem(3)->text(1), HistoryText::valueText(1300));
    QVERIFY(list.headerItem()->text(1).endsWith(u"08:30:05"_s));

    PaintRecorder recorder;
    list.viewport()->installEventFilter(&recorder);
    // Painting left over from the first readings is worked off and then forgotten, or it would be
    // counted against the next update.
    QCoreApplication::processEvents();
    recorder.painted = QRegion();
    HistoryNodeList::Values next = readings(1000);
    next[1].second = 4321;
    next[6].second = 1234;
    list.showValues(Time + 1, next);
    QCOMPARE(list.nodeItem(2)->text(1), HistoryText::valueText(4321));
    QCOMPARE(list.nodeItem(7)->text(1), HistoryText::valueText(1234));
    QVERIFY(list.headerItem()->text(1).endsWith(u"08:30:06"_s));
    QTRY_VERIFY(!recorder.painted.isEmpty());
    const QRect cells =
        list.visualItemRect(list.nodeItem(2)) | list.visualItemRect(list.nodeItem(7));
    const QRect values(list.header()->sectionViewportPosition(1), cells.top(),
                       list.header()->sectionSize(1), cells.height());
    QVERIFY2(values.contains(recorder.painted.boundingRect()),
             qPrintable(u"repainted %1,%2 %3x%4"_s.arg(recorder.painted.boundingRect().x())
                            .arg(recorder.painted.boundingRect().y())
                            .arg(recorder.painted.boundingRect().width())
                            .arg(recorder.painted.boundingRect().height())));
    // The rectangle above spans rows 2 to 7 and would also accept the unchanged rows between them,
    // so the region itself is asked about row 4.
    QVERIFY(!recorder.painted.contains(list.visualItemRect(list.nodeItem(4)).center()));

    // The same readings again: nothing to repaint.
    QCoreApplication::processEvents();
    recorder.painted = QRegion();
    list.showValues(Time + 1, next);
    QCoreApplication::processEvents();
    QVERIFY(recorder.painted.isEmpty());
}

void TestHistoryNodeList::readingsWaitWhileHidden()
{
    QWidget window;
    auto *list = new HistoryNodeList(&window);
    list->extend(Nodes, [](int) { return true; });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    list->showValues(Time, readings(1000));
    list->hide();
    list->showValues(Time + 1, readings(2000));
    list->showValues(Time + 2, readings(3000));
    // While hidden, node 1 keeps the text from before, 1000 + 100. Showing the list brings the
    // last update, 3000 + 100, at once, with no turn of the event loop in between.
    QCOMPARE(list->nodeItem(1)->text(1), HistoryText::valueText(1100));
    list->show();
    QCOMPARE(list->nodeItem(1)->text(1), HistoryText::valueText(3100));
    QVERIFY(list->headerItem()->text(1).endsWith(u"08:30:07"_s));
    // Cleared while hidden: cleared when shown.
    list->hide();
    list->showValues(std::nullopt, {});
    list->show();
    QCOMPARE(list->nodeItem(1)->text(1), QString());
}

QTEST_MAIN(TestHistoryNodeList)
#include "tst_historynodelist.moc"
