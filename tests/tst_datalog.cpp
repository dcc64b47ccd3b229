#include "core/acquisitionstate.h"
#include "core/apperror.h"
#include "core/datalog.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QDateTime Noon = QDateTime(QDate(2025, 12, 22), QTime(14, 5, 9));

Clock fixedClock()
{
    return [] { return Noon; };
}

// GBK "多点温度采集显示系统 V1.0" CR LF.
const QByteArray Title =
    QByteArray::fromHex("b6e0b5e3cec2b6c8b2c9bcafcfd4cabecfb5cdb3205631 2e300d0a");

// The reading group of node k: blank, blank, backspace, "-> 节点:", k, blank, blank, "温度:".
QByteArray group(int node, const char *temperature)
{
    return QByteArray::fromHex("202008") + "-> \xbd\xda\xb5\xe3:" + QByteArray::number(node) +
           "  \xce\xc2\xb6\xc8:" + temperature;
}

// The C locale's line at Noon for the given groups: its short date names the month, so the
// date is written in ISO 8601.
QByteArray lineC(const QByteArray &groups)
{
    return "2025-12-22  14:05:09" + groups + "\r\n";
}

AcquisitionState threeNodes()
{
    AcquisitionState state;
    state.NodeTemps[1] = 25.5;
    state.NodeTemps[2] = 26.0;
    state.NodeTemps[3] = 0.0;
    return state;
}

QString messageOf(const DataLog &log, const AcquisitionState &state, int series)
{
    try {
        log.appendLine(state, series);
    } catch (const AppError &error) {
        return error.message();
    }
    return u"<no error>"_s;
}

// Root ignores permission bits: for as long as it lives, this acts as an ordinary user. Its
// groups stay root's, so the tests' folders grant the group what they grant others.
class OrdinaryUser
{
public:
    OrdinaryUser()
    {
        if (::geteuid() != 0)
            return;
        const passwd *nobody = ::getpwnam("nobody");
        m_dropped = ::seteuid(nobody ? nobody->pw_uid : 65534) == 0;
    }
    ~OrdinaryUser()
    {
        if (m_dropped && ::seteuid(0) != 0)
            qFatal("cannot regain root");
    }
    OrdinaryUser(const OrdinaryUser &) = delete;
    OrdinaryUser &operator=(const OrdinaryUser &) = delete;

private:
    bool m_dropped = false;
};

QString messageOf(const DataLog &log, const AcquisitionState &state, int series, bool asUser)
{
    std::optional<OrdinaryUser> user;
    if (asUser)
        user.emplace();
    return messageOf(log, state, series);
}

// The Linux data file holds back the file size limit's signal itself; the Qt-only one has no
// signals to hand, so there the test ignores it and checks what the short write leaves.
void ignoreFileSizeSignalInQtOnlyBuild()
{
#ifdef MPT_PORTABLE
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// Lets an ordinary user into the folder, so that what it finds there decides the failure.
bool letOthersIn(const QTemporaryDir &dir)
{
    return QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ExeGroup |
                                                 QFile::ExeOther);
}

// A file size limit for as long as it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    bool m_set = false;
};

// The log of three nodes at Noon, to a base name in a fresh folder.
struct LogRig
{
    explicit LogRig(const QString &base = u"data"_s)
    {
        DataLog::chooseFile(state, dir.filePath(base));
    }

    // The file the log writes.
    QString path() const { return DataLog::filePath(state.LogBaseName); }
    void append(int series) const { log.appendLine(state, series); }
    // The message of a failing append, made as an ordinary user when asUser is set.
    QString failure(int series, bool asUser = false) const
    {
        return messageOf(log, state, series, asUser);
    }

    QTemporaryDir dir;
    AcquisitionState state = threeNodes();
    const DataLog log{fixedClock()};
};

} // namespace

class TestDataLog : public QObject
{
    Q_OBJECT

private slots:
    void titleLine();
    void dataLine_data();
    void dataLine();
    void fileName_data();
    void fileName();
    void chooseFile();
    void titleOnlyWhenCreated();
    void deletedFileIsCreatedAgain();
    void cannotCreate_data();
    void cannotCreate();
    void cannotOpen_data();
    void cannotOpen();
    void lockedByAnotherProgram();
    void shortWriteLeavesFileAsBefore();
    void shortWriteOnCreationLeavesNoFile();
};

void TestDataLog::titleLine()
{
    QCOMPARE(DataLog::titleLine(), Title);
}

void TestDataLog::dataLine_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("series");
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray groups = group(1, "25.5") + group(2, "26") + group(3, "0");
    QTest::newRow("C three series") << "C" << 3 << lineC(groups);
    QTest::newRow("C no series") << "C" << 0 << lineC({});
    QTest::newRow("C fewer series than nodes") << "C" << 1 << lineC(group(1, "25.5"));
    QTest::newRow("zh_CN three series") << "zh_CN" << 3 << "2025/12/22  14:05:09" + groups + "\r\n";
    QTest::newRow("de_DE decimal comma")
        << "de_DE" << 3
        << "22.12.25  14:05:09" + group(1, "25,5") + group(2, "26") + group(3, "0") + "\r\n";
    QTest::newRow("en_US twelve hours")
        << "en_US" << 1 << "12/22/25  2:05:09 PM" + group(1, "25.5") + "\r\n";
    QTest::newRow("zh_HK time text in GBK") << "zh_HK" << 0
                                            << QByteArray("22/12/2025  \xcf\xc2\xce\xe7"
                                                          "2:05:09\r\n");
    QTest::newRow("ko_KR designator without a GBK form")
        << "ko_KR" << 0 << QByteArray("25. 12. 22.  PM 2:05:09\r\n");
}

void TestDataLog::dataLine()
{
    QFETCH(QString, locale);
    QFETCH(int, series);
    QFETCH(QByteArray, bytes);

    const DataLog log(fixedClock());
    QCOMPARE(log.dataLine(threeNodes(), series, QLocale(locale)), bytes);
}

void TestDataLog::fileName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    QTest::newRow("suffix appended") << "data"
                                     << "data.txt";
    QTest::newRow("suffix appended again") << "data.txt"
                                           << "data.txt.txt";
    QTest::newRow("upper case suffix kept") << "DATA.TXT"
                                            << "DATA.TXT.txt";
}

// The suffix is appended whatever the chosen name ends in, and the file gets that name.
void TestDataLog::fileName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);

    const LogRig rig(chosen);
    QVERIFY(rig.dir.isValid());
    QCOMPARE(rig.path(), rig.dir.filePath(written));

    rig.append(0);
    QCOMPARE(QDir(rig.dir.path()).entryList(QDir::Files), QStringList{written});
}

void TestDataLog::chooseFile()
{
    AcquisitionState state;
    DataLog::chooseFile(state, u"/tmp/first"_s);
    QVERIFY(state.LogEnabled);
    QCOMPARE(state.LogBaseName, u"/tmp/first"_s);
    DataLog::chooseFile(state, u"/tmp/second"_s);
    QCOMPARE(state.LogBaseName, u"/tmp/second"_s);
    // A relative name logs into the current folder, reported with its full path exactly as
    // opened: "rel/../data" must not be shown as if "data" had been chosen.
    QCOMPARE(DataLog::filePath(u"rel/../data"_s), QDir::currentPath() + u"/rel/../data.txt"_s);
}

void TestDataLog::titleOnlyWhenCreated()
{
    LogRig rig;
    QVERIFY(rig.dir.isValid());

    rig.append(3);
    QCOMPARE(readFile(rig.path()),
             Title + lineC(group(1, "25.5") + group(2, "26") + group(3, "0")));

    rig.append(1);
    rig.append(0);
    QCOMPARE(readFile(rig.path()), Title +
                                       lineC(group(1, "25.5") + group(2, "26") + group(3, "0")) +
                                       lineC(group(1, "25.5")) + lineC({}));

    // A file that was there before gets no title either.
    const QString other = rig.dir.filePath(u"other.txt"_s);
    QVERIFY(writeFile(other, "kept\r\n"));
    DataLog::chooseFile(rig.state, rig.dir.filePath(u"other"_s));
    rig.append(0);
    QCOMPARE(readFile(other), "kept\r\n" + lineC({}));
}

void TestDataLog::deletedFileIsCreatedAgain()
{
    const LogRig rig;
    QVERIFY(rig.dir.isValid());

    rig.append(0);
    rig.append(0);
    QVERIFY(QFile::remove(rig.path()));
    rig.append(1);
    QCOMPARE(readFile(rig.path()), Title + lineC(group(1, "25.5")));
}

void TestDataLog::cannotCreate_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "missing/data" << false << "No such file or directory";
    QTest::newRow("parent is a file") << "plain.txt/data" << false << "Not a directory";
    QTest::newRow("read-only folder") << "readonly/data" << true << "Permission denied";
}

void TestDataLog::cannotCreate()
{
    QFETCH(QString, base);
    QFETCH(bool, asUser);
    QFETCH(QString, reason);

    const LogRig rig(base);
    const QTemporaryDir &dir = rig.dir;
    QVERIFY(dir.isValid());
    QVERIFY(letOthersIn(dir));
    QVERIFY(writeFile(dir.filePath(u"plain.txt"_s), "x"));
    QVERIFY(QDir(dir.path()).mkdir(u"readonly"_s));
    QVERIFY(QFile::setPermissions(dir.filePath(u"readonly"_s),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));

    QCOMPARE(rig.failure(3, asUser),
             u"Cannot create file \"%1\". %2"_s.arg(dir.filePath(base + u".txt"_s), reason));
    QVERIFY(rig.state.LogEnabled);
}

void TestDataLog::cannotOpen_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<QString>("reason");

    QTest::newRow("name is a folder") << "folder" << false << "Is a directory";
    QTest::newRow("read-only file") << "readonly" << true << "Permission denied";
    QTest::newRow("dangling link") << "dangling" << false << "No such file or directory";
}

void TestDataLog::cannotOpen()
{
    QFETCH(QString, base);
    QFETCH(bool, asUser);
    QFETCH(QString, reason);

    const LogRig rig(base);
    const QTemporaryDir &dir = rig.dir;
    QVERIFY(dir.isValid());
    QVERIFY(letOthersIn(dir));
    QVERIFY(QDir(dir.path()).mkdir(u"folder.txt"_s));
    QVERIFY(QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(u"dangling.txt"_s)));
    const QString readonly = dir.filePath(u"readonly.txt"_s);
    QVERIFY(writeFile(readonly, "before\r\n"));
    QVERIFY(
        QFile::setPermissions(readonly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QCOMPARE(rig.failure(3, asUser),
             u"Cannot open file \"%1\". %2"_s.arg(dir.filePath(base + u".txt"_s), reason));
    QCOMPARE(readFile(readonly), "before\r\n");
}

// Another copy of the program holding the file's lock: the tick gives up instead of hanging.
void TestDataLog::lockedByAnotherProgram()
{
#ifdef MPT_PORTABLE
    QSKIP("Linux build only: the Qt-only data file takes no lock between processes");
#endif
    const LogRig rig;
    QVERIFY(rig.dir.isValid());
    const QString path = rig.path();
    QVERIFY(writeFile(path, "before\r\n"));

    const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX), 0);
    const QString message = rig.failure(1);
    ::close(other);

    QCOMPARE(message, u"Cannot open file \"%1\". Resource temporarily unavailable"_s.arg(path));
    QCOMPARE(readFile(path), "before\r\n");
    rig.append(1);
    QCOMPARE(readFile(path), "before\r\n" + lineC(group(1, "25.5")));
}

// A full disk, imitated by a file size limit that lets part of the line in: the part is cut
// off again, and once there is room the next tick writes its whole line. The limit's signal
// keeps its default action, so the log itself must keep it from ending the program.
void TestDataLog::shortWriteLeavesFileAsBefore()
{
    const LogRig rig;
    QVERIFY(rig.dir.isValid());
    rig.append(0);
    const QByteArray before = readFile(rig.path());

    QString message;
    {
        ignoreFileSizeSignalInQtOnlyBuild();
        FileSizeLimit limit(rlim_t(before.size() + 10));
        QVERIFY(limit.isSet());
        message = rig.failure(3);
    }
    QCOMPARE(message, u"Stream write error"_s);
    QCOMPARE(readFile(rig.path()), before);

    rig.append(3);
    QCOMPARE(readFile(rig.path()),
             before + lineC(group(1, "25.5") + group(2, "26") + group(3, "0")));
}

// Failing while creating the file leaves no file, so the next tick starts it with its title.
void TestDataLog::shortWriteOnCreationLeavesNoFile()
{
    const LogRig rig;
    QVERIFY(rig.dir.isValid());

    QString message;
    {
        ignoreFileSizeSignalInQtOnlyBuild();
        FileSizeLimit limit(rlim_t(Title.size() - 3));
        QVERIFY(limit.isSet());
        message = rig.failure(1);
    }
    QCOMPARE(message, u"Stream write error"_s);
    QVERIFY(!QFileInfo::exists(rig.path()));

    rig.append(1);
    QCOMPARE(readFile(rig.path()), Title + lineC(group(1, "25.5")));
}

// System error texts and the C locale's formats are pinned before anything reads them.
int main(int argc, char *argv[])
{
    qputenv("LC_ALL", "C");
    QCoreApplication app(argc, argv);
    TestDataLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datalog.moc"
