#include "history/historydatagenerator.h"
#include "history/historyloadqueue.h"
#include "history/historyplot.h"
#include "history/historytext.h"
#include "history/historywindow.h"
#include "tests/privatecachehome.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int Nodes = 8;
constexpr int LoadTimeoutMs = 120000;
const QDateTime FirstDay(QDate(2026, 12, 1), QTime(0, 0));
const QDateTime Modified(QDate(2026, 12, 22), QTime(8, 0), Qt::UTC);

struct View
{
    double from = 0;
    double to = 0;
    std::size_t files = 0;
    bool loading = false;
};

// Wall-clock seconds of the start of day `day` after FirstDay.
qint64 dayStart(int day)
{
    return HistoryText::fromDateTime(FirstDay.addDays(day));
}

// Something the user does to the view while the files come in.
using UserMove = std::function<void(HistoryWindow &)>;

void trigger(HistoryWindow &window, const QString &action)
{
    window.findChild<QAction *>(action)->trigger();
}

} // namespace

Q_DECLARE_METATYPE(UserMove)

class TestHistoryLoadOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newestDayIsTheFirstView();
    void loadsRunAtMostTheLimitNewestFirst_data();
    void loadsRunAtMostTheLimitNewestFirst();
    void progressBarShowsTheBytesRead();
    void userViewDuringLoadIsKept_data();
    void userViewDuringLoadIsKept();

private:
    // `seconds` of readings from the start of day `day`, modified `modified` seconds after
    // Modified.
    QString writeDay(const QString &name, int day, qint64 seconds, qint64 modified);
    std::unique_ptr<HistoryWindow> makeWindow(int limit);

    PrivateCacheHome m_cacheHome;
    QTemporaryDir m_dir;
    std::unique_ptr<HistoryDataGenerator> m_generator;
};

void TestHistoryLoadOrder::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_generator = std::make_unique<HistoryDataGenerator>(Nodes, QLocale::system(), 5);
}

QString TestHistoryLoadOrder::writeDay(const QString &name, int day, qint64 seconds,
                                       qint64 modified)
{
    const QString path = m_dir.filePath(name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || !m_generator->write(out, FirstDay.addDays(day), seconds))
        return {};
    out.flush();
    if (!out.setFileTime(Modified.addSecs(modified), QFileDevice::FileModificationTime))
        return {};
    return path;
}

std::unique_ptr<HistoryWindow> TestHistoryLoadOrder::makeWindow(int limit)
{
    auto window = std::make_unique<HistoryWindow>();
    window->loadQueue().setLimit(limit);
    window->resize(1200, 720);
    window->show();
    return QTest::qWaitForWindowExposed(window.get()) ? std::move(window) : nullptr;
}

// Four days, the newest written last and four hours long, the older ones ten minutes: with two
// loads at once an older one finishes first, yet the first view is the newest day alone, while
// the others are still coming, whatever was pressed before; once all are in, the view shows
// them all.
void TestHistoryLoadOrder::newestDayIsTheFirstView()
{
    const QString day0 = writeDay(u"first-a.txt"_s, 0, 600, 0);
    const QString day1 = writeDay(u"first-b.txt"_s, 1, 600, 3600);
    const QString day2 = writeDay(u"first-c.txt"_s, 2, 600, 7200);
    const QString day3 = writeDay(u"first-d.txt"_s, 3, 4 * 3600, 10800);
    QVERIFY(!day0.isEmpty() && !day1.isEmpty() && !day2.isEmpty() && !day3.isEmpty());
    const auto window = makeWindow(2);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    std::optional<View> first;
    connect(plot, &HistoryPlot::viewChanged, this, [&] {
        if (!first && !window->files().empty())
            first =
                View{plot->viewFrom(), plot->viewTo(), window->files().size(), window->isLoading()};
    });
    QStringList handedOver;
    connect(&window->loadQueue(), &HistoryLoadQueue::loaded, this,
            [&](HistoryLoad *load) { handedOver << QFileInfo(load->path()).fileName(); });
    window->openFiles({day1, day3, day0, day2});
    // A key pressed before anything is in moves no view of the user's.
    trigger(*window, u"zoomInAction"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), LoadTimeoutMs);

    QCOMPARE(handedOver.front(), u"first-d.txt"_s);
    QVERIFY(first);
    QCOMPARE(first->files, std::size_t(1));
    QVERIFY(first->loading);
    const double newestFrom = double(dayStart(3));
    const double newestTo = newestFrom + 4 * 3600 - 1;
    QVERIFY2(first->from <= newestFrom && first->from > newestFrom - 3600 &&
                 first->to >= newestTo && first->to < newestTo + 3600,
             qPrintable(u"%1 .. %2"_s.arg(first->from - newestFrom).arg(first->to - newestFrom)));

    QCOMPARE(window->files().size(), std::size_t(4));
    QCOMPARE(window->files().front()->path(), day0);
    QVERIFY(plot->viewFrom() <= double(dayStart(0)));
    QVERIFY(plot->viewTo() >= newestTo);
}

void TestHistoryLoadOrder::loadsRunAtMostTheLimitNewestFirst_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("two at once") << 2;
    QTest::newRow("three at once") << 3;
}

// Six files, modified in an order unlike their names and two at the same time: they start
// newest first, the later name first of the two of one time, never more than the limit at
// once, and the limit is reached.
void TestHistoryLoadOrder::loadsRunAtMostTheLimitNewestFirst()
{
    QFETCH(int, limit);
    QCOMPARE(HistoryLoadQueue().limit(), std::max(1, QThread::idealThreadCount()));
    const QString tag = QString::number(limit);
    QStringList paths;
    const std::array<std::pair<const char *, qint64>, 6> files = {{{"limit%1-day1.txt", 500},
                                                                   {"limit%1-day5.txt", 100},
                                                                   {"limit%1-day2.txt", 400},
                                                                   {"limit%1-day3.txt", 300},
                                                                   {"limit%1-day4.txt", 300},
                                                                   {"limit%1-day0.txt", 0}}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        paths << writeDay(QString::fromLatin1(files[i].first).arg(tag), int(i), 1200,
                          files[i].second);
        QVERIFY(!paths.back().isEmpty());
    }
    const auto window = makeWindow(limit);
    QVERIFY(window);
    HistoryLoadQueue &queue = window->loadQueue();
    QStringList started;
    int mostAtOnce = 0;
    connect(&queue, &HistoryLoadQueue::started, this, [&](const QString &path) {
        started << QFileInfo(path).fileName().section(u'-', 1);
        mostAtOnce = std::max(mostAtOnce, queue.runningCount());
    });
    window->openFiles(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), LoadTimeoutMs);

    QCOMPARE(started, (QStringList{u"day1.txt"_s, u"day2.txt"_s, u"day4.txt"_s, u"day3.txt"_s,
                                   u"day5.txt"_s, u"day0.txt"_s}));
    QCOMPARE(mostAtOnce, limit);
    QCOMPARE(window->files().size(), std::size_t(6));
}

// While the files are read the status bar shows a bar of the bytes read of them all, which
// only grows, holds at least the files already in, reaches its end and is hidden once all are
// in.
void TestHistoryLoadOrder::progressBarShowsTheBytesRead()
{
    QStringList paths;
    qint64 total = 0;
    for (int day = 0; day < 4; ++day) {
        paths << writeDay(u"progress-%1.txt"_s.arg(day), day, 3 * 3600, day);
        QVERIFY(!paths.back().isEmpty());
        total += QFileInfo(paths.back()).size();
    }
    const auto window = makeWindow(1);
    QVERIFY(window);
    auto *bar = window->findChild<QProgressBar *>(u"loadProgress"_s);
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    QSignalSpy values(bar, &QProgressBar::valueChanged);
    // Each file handed over counts whole at once.
    qint64 handedOver = 0;
    QStringList behind;
    connect(&window->loadQueue(), &HistoryLoadQueue::loaded, this, [&](HistoryLoad *load) {
        handedOver += QFileInfo(load->path()).size();
        const int least = int(bar->maximum() * handedOver / total);
        if (bar->value() < least)
            behind << u"%1 < %2"_s.arg(bar->value()).arg(least);
    });
    window->openFiles(paths);
    QVERIFY(window->isLoading());
    QVERIFY(bar->isVisible());
    QVERIFY2(bar->text().contains(HistoryText::progressText(0, total).section(u'/', 1)),
             qPrintable(bar->text()));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), LoadTimeoutMs);

    QVERIFY2(behind.isEmpty(), qPrintable(behind.join(u", "_s)));
    QVERIFY(!bar->isVisible());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(values.size() >= 2);
    std::vector<int> seen;
    std::transform(values.begin(), values.end(), std::back_inserter(seen),
                   [](const QList<QVariant> &args) { return args.front().toInt(); });
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(seen.back(), bar->maximum());
}

void TestHistoryLoadOrder::userViewDuringLoadIsKept_data()
{
    QTest::addColumn<UserMove>("move");
    QTest::addColumn<bool>("kept");
    QTest::newRow("untouched: all fitted") << UserMove([](HistoryWindow &) {}) << false;
    QTest::newRow("zoomed in") << UserMove([](HistoryWindow &w) { trigger(w, u"zoomInAction"_s); })
                               << true;
    QTest::newRow("panned") << UserMove([](HistoryWindow &w) { trigger(w, u"panLeftAction"_s); })
                            << true;
    QTest::newRow("selected") << UserMove([](HistoryWindow &w) {
        HistoryPlot *plot = w.plot();
        const QRect area = plot->plotRect();
        const QPoint from(area.left() + area.width() / 4, area.center().y());
        QTest::mousePress(plot, Qt::LeftButton, Qt::ShiftModifier, from);
        QTest::mouseMove(plot, from + QPoint(area.width() / 4, 0));
        QTest::mouseRelease(plot, Qt::LeftButton, Qt::ShiftModifier,
                            from + QPoint(area.width() / 4, 0));
    }) << true;
}

// The user moves the view of the newest day while the older days are still coming: once all
// are in, the view is where the user left it. Left alone, it shows them all.
void TestHistoryLoadOrder::userViewDuringLoadIsKept()
{
    QFETCH(UserMove, move);
    QFETCH(bool, kept);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).section(u':', 0, 0);
    QStringList paths;
    for (int day = 0; day < 3; ++day) {
        paths << writeDay(u"user-%1-%2.txt"_s.arg(tag).arg(day), day, 1800, day);
        QVERIFY(!paths.back().isEmpty());
    }
    const auto window = makeWindow(1);
    QVERIFY(window);
    HistoryPlot *plot = window->plot();
    std::optional<View> moved;
    connect(&window->loadQueue(), &HistoryLoadQueue::loaded, this, [&] {
        if (moved)
            return;
        move(*window);
        moved = View{plot->viewFrom(), plot->viewTo(), window->files().size(), window->isLoading()};
    });
    window->openFiles(paths);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isLoading(), LoadTimeoutMs);

    QVERIFY(moved);
    QVERIFY(moved->loading);
    QCOMPARE(window->files().size(), std::size_t(3));
    if (kept) {
        QCOMPARE(plot->viewFrom(), moved->from);
        QCOMPARE(plot->viewTo(), moved->to);
    } else {
        QVERIFY(plot->viewFrom() <= double(dayStart(0)));
        QVERIFY(plot->viewTo() >= double(dayStart(2) + 1799));
    }
}

QTEST_MAIN(TestHistoryLoadOrder)
#include "tst_historyloadorder.moc"
