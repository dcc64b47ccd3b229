/*
 * Checks that HistoryFollower emits changed() when a watched file is appended to or replaced by a
 * rename, both when notified by the system and when polling. One test walks a single follower
 * through append, replace and append again, so each step relies on the one before it.
 */
#include "history/historyfollower.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

// Lets Qt Test hold the mode as a table column and hand it to QFETCH.
Q_DECLARE_METATYPE(HistoryFollower::Mode)

class TestHistoryFollower : public QObject
{
    Q_OBJECT

private slots:
    void appendAndReplaceAreSeen_data();
    void appendAndReplaceAreSeen();
    void localFoldersAreNotNetworkOnes();
};

void TestHistoryFollower::appendAndReplaceAreSeen_data()
{
    QTest::addColumn<HistoryFollower::Mode>("mode");
    QTest::newRow("notified") << HistoryFollower::Mode::Notify;
    QTest::newRow("polled") << HistoryFollower::Mode::Poll;
}

// Each change is told; with notification nothing is told while nothing changes.
void TestHistoryFollower::appendAndReplaceAreSeen()
{
    QFETCH(HistoryFollower::Mode, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"data.txt"_s);
    const auto append = [](const QString &file) {
        QFile out(file);
        return out.open(QIODevice::Append) && out.write("line\r\n") == 6;
    };
    QVERIFY(append(path));
    HistoryFollower follower(mode);
    follower.follow(path);
    QCOMPARE(follower.isNotified(path), mode == HistoryFollower::Mode::Notify);
    QSignalSpy changed(&follower, &HistoryFollower::changed);
    // Three poll intervals without a signal show that a notified follower does not report an
    // unchanged file. The polled mode is not held to this.
    if (mode == HistoryFollower::Mode::Notify) {
        QTest::qWait(HistoryFollower::PollIntervalMs * 3);
        QCOMPARE(changed.count(), 0);
    }

    QVERIFY(append(path));
    QVERIFY(changed.wait(30000));
    const QString next = dir.filePath(u"data.txt.new"_s);
    QVERIFY(append(next));
    QVERIFY(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()) ==
            0);
    QVERIFY(changed.wait(30000));
    // The file now there is the one watched.
    QTest::qWait(50);
    // The wait before this lets signals still due from the rename arrive, so they are not taken
    // for the answer to the append that follows.
    changed.clear();
    QVERIFY(append(path));
    QVERIFY(changed.wait(30000));
    QCOMPARE(follower.isNotified(path), mode == HistoryFollower::Mode::Notify);
}

void TestHistoryFollower::localFoldersAreNotNetworkOnes()
{
    QTemporaryDir dir;
    QVERIFY(!HistoryFollower::isOnNetworkFileSystem(dir.path()));
    QVERIFY(!HistoryFollower::isOnNetworkFileSystem(u"/proc"_s));
}

QTEST_MAIN(TestHistoryFollower)
#include "tst_historyfollower.moc"
