/*
 * Checks the history program from the outside and its argument parser from within. The export
 * tests write data files to a temporary folder, run the program on them and compare its exit code,
 * standard error and output with what is expected. The report's figures are worked out a second
 * time from the generator that wrote the input, and read back from the PDF with the Poppler tools.
 * The parser tests call HistoryCommandLine directly and run no program. Exit code 2 stands for
 * refused arguments, 1 for an export that failed, and 0 is expected even where lines were skipped
 * with a message.
 */
#include "core/datalog.h"
#include "history/historycommandline.h"
#include "history/historydatagenerator.h"
#include "history/historytext.h"
#include "tests/datalines.h"
#include "tests/historyprogram.h"
#include "tests/popplertool.h"
#include "tests/testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <climits>
#include <map>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The rows of seven numbers (node, min, max, mean, first, last, readings) in the page's text,
// by node; blocks side by side give several on one line.
std::map<int, QStringList> statisticsRows(const QByteArray &text)
{
    std::map<int, QStringList> rows;
    for (const QByteArray &line : text.split('\n')) {
        const QStringList tokens = QString::fromUtf8(line).split(u' ', Qt::SkipEmptyParts);
        // A line counts only if its words come in whole groups of seven and each is a number, so
        // headings, the legend and other text drop out without being known here. A line of 14
        // numbers gives two rows, one of 13 gives none.
        bool numbers = !tokens.isEmpty() && tokens.size() % 7 == 0;
        for (const QString &token : tokens) {
            bool ok = false;
            token.toDouble(&ok);
            numbers = numbers && ok;
        }
        // The test of numbers in the loop condition skips the whole line. Each step takes one
        // block: with 14 tokens, i is 0 and then 7. A node met twice keeps its later row.
        for (qsizetype i = 0; numbers && i < tokens.size(); i += 7)
            rows[tokens[i].toInt()] = tokens.mid(i, 7);
    }
    return rows;
}

// Node's statistics over seconds [from, to] of the generated file, from the generator itself.
QStringList expectedRow(const HistoryDataGenerator &generator, int node, qint64 from, qint64 to)
{
    // The starting values give way to the first reading, whatever it is. The range must hold at
    // least one second: with from after to, they would stay and the mean be divided by zero.
    int min = INT_MAX;
    int max = INT_MIN;
    // In 64 bits, as the sum runs over thousands of readings in hundredths.
    qint64 sum = 0;
    for (qint64 t = from; t <= to; ++t) {
        const int v = generator.valueAt(node, t);
        min = std::min(min, v);
        max = std::max(max, v);
        sum += v;
    }
    // Both ends belong to the range, so seconds 1800 to 3600 are 1801 readings. The mean goes from
    // hundredths to units by the division by 100: readings of 150 and 250 sum to 400 and give
    // 2.00.
    const qint64 count = to - from + 1;
    return {QString::number(node),
            HistoryText::valueText(Hundredths(min)),
            HistoryText::valueText(Hundredths(max)),
            QString::number(double(sum) / double(count) / 100, 'f', 2),
            HistoryText::valueText(generator.valueAt(node, from)),
            HistoryText::valueText(generator.valueAt(node, to)),
            QString::number(count)};
}

// The file starts at midnight of 2026-12-21, so second t of the generator is t seconds into that
// day; the ranges and messages expected by the report tests rest on this start. False if the file
// can't be opened or written. The file is closed on return, so a program run afterwards finds all
// its bytes.
bool writeGenerated(const QString &path, const HistoryDataGenerator &generator, qint64 seconds)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           generator.write(file, QDateTime(QDate(2026, 12, 21), QTime(0, 0)), seconds);
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data adds, and
// fetches the columns by name: a column renamed in one must be renamed in the other. Each test
// makes its own temporary folder where it needs files, so no test depends on another having run.
class TestHistoryCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void exportsFilesInTimeOrder_data();
    void exportsFilesInTimeOrder();
    void badFilesExitNonZero_data();
    void badFilesExitNonZero();
    void skippedLinesAreReportedButExported();
    void readsWhatAnyLocaleWrote_data();
    void readsWhatAnyLocaleWrote();
    void cutLastLineIsReportedAndLeftOut();
    void neverOverwritesAnInputOrADataFile_data();
    void neverOverwritesAnInputOrADataFile();
    void aFailedWriteLeavesNoFile_data();
    void aFailedWriteLeavesNoFile();
    void repeatedHourKeepsEachFilesOrder_data();
    void repeatedHourKeepsEachFilesOrder();
    void reportHoldsTheStatisticsOfTheRange_data();
    void reportHoldsTheStatisticsOfTheRange();
    void reportGoesToStandardOutput();
    void reportOfARangeWithoutReadingsFails();
    void parsesTimes_data();
    void parsesTimes();
    void helpListsTheOptions();
    void usageErrors_data();
    void usageErrors();
    void parsesBesideQtOptions_data();
    void parsesBesideQtOptions();
    void windowOnlyWhenViewing_data();
    void windowOnlyWhenViewing();
};

void TestHistoryCommandLine::exportsFilesInTimeOrder_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");
    // Node 2 has no reading at 14:05:08: its field stays empty but the comma before it is still
    // written, so that the columns keep their places.
    QTest::newRow("defaults") << QStringList()
                              << QByteArray("time,node 1,node 2\r\n"
                                            "2026-12-22 14:05:08,1.5,\r\n"
                                            "2026-12-22 14:05:09,25.5,26\r\n"
                                            "2026-12-22 14:05:10,25.25,-1\r\n");
    // With a decimal comma the fields need another separator, or 1,5 would read as two of them.
    // The escape \xBF ends before the t of time only because t is no hexadecimal digit; a title
    // starting with a to f would have to be split off into a literal of its own.
    QTest::newRow("European Excel")
        << QStringList{u"--separator"_s, u";"_s, u"--decimal"_s, u","_s, u"--bom"_s}
        << QByteArray("\xEF\xBB\xBFtime;node 1;node 2\r\n"
                      "2026-12-22 14:05:08;1,5;\r\n"
                      "2026-12-22 14:05:09;25,5;26\r\n"
                      "2026-12-22 14:05:10;25,25;-1\r\n");
    // The two ends are written in the two accepted forms, one with a blank and one with a T. Of
    // the three seconds in the files only 14:05:08 falls out.
    QTest::newRow("a range, both ends included")
        << QStringList{u"--from"_s, u"2026-12-22 14:05:09"_s, u"--to"_s, u"2026-12-22T14:05:10"_s}
        << QByteArray("time,node 1,node 2\r\n"
                      "2026-12-22 14:05:09,25.5,26\r\n"
                      "2026-12-22 14:05:10,25.25,-1\r\n");
}

// Given later file first: rows still come in time order. Both files in the logger's US form.
void TestHistoryCommandLine::exportsFilesInTimeOrder()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString later = dir.filePath(u"later.txt"_s);
    const QString earlier = dir.filePath(u"earlier.txt"_s);
    // The header must hold node 2 although the earlier file has only node 1: the columns come from
    // both files together. 2:05:09 PM is to come out as 14:05:09.
    QVERIFY(writeFile(later, DataLog::titleLine() + "12/22/26  2:05:09 PM" + group(1, "25.5") +
                                 group(2, "26") + "\r\n" + "12/22/26  2:05:10 PM" +
                                 group(1, "25.25") + group(2, "-1") + "\r\n"));
    QVERIFY(writeFile(earlier,
                      DataLog::titleLine() + "12/22/26  2:05:08 PM" + group(1, "1.5") + "\r\n"));
    const QString out = dir.filePath(u"out.csv"_s);
    const HistoryProgramRun result =
        runHistoryProgram(QStringList{u"--csv"_s, out} + options + QStringList{later, earlier});
    // Nothing may be reported for good files, so a line wrongly skipped shows here before the
    // output is compared.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(readFile(out), expected);

    // "-" is standard output.
    const HistoryProgramRun piped =
        runHistoryProgram(QStringList{u"--csv"_s, u"-"_s} + options + QStringList{later, earlier});
    QCOMPARE(piped.exitCode, 0);
    // The same bytes as in the file, down to the \r\n line ends and the byte order mark.
    QCOMPARE(piped.out, expected);
}

void TestHistoryCommandLine::badFilesExitNonZero_data()
{
    QTest::addColumn<QByteArray>("bytes"); // "<none>": no file at all, "<folder>": a folder
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray("<none>") << u"cannot read"_s;
    QTest::newRow("folder") << QByteArray("<folder>") << u"cannot read"_s;
    QTest::newRow("empty") << QByteArray() << u"holds no data line (it is empty)"_s;
    QTest::newRow("title only") << DataLog::titleLine() << u"only a title line"_s;
    QTest::newRow("another program's text") << DataLog::titleLine() + "hello\r\nworld\r\n"
                                            << u"line 2 is not one"_s;
    QTest::newRow("binary") << QByteArray("\x7f"
                                          "ELF\x02\x01\x01\x00\x00\x00\n\x03\x00",
                                          13)
                            << u"line 1 is not one"_s;
}

void TestHistoryCommandLine::badFilesExitNonZero()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.txt"_s);
    // A readable file goes along with the bad one, so the failure can't be put down to there being
    // nothing to export: one bad file stops the whole export.
    QVERIFY(writeFile(good, "2026/12/22  14:05:09" + group(1, "1") + "\r\n"));
    const QString bad = dir.filePath(u"bad.txt"_s);
    // Only the two marker texts are special. The row with empty bytes still writes a file, of
    // length zero, which is another case than a missing one.
    if (bytes == "<folder>")
        QVERIFY(QDir().mkdir(bad));
    else if (bytes != "<none>")
        QVERIFY(writeFile(bad, bytes));
    const QString out = dir.filePath(u"out.csv"_s);
    const HistoryProgramRun result = runHistoryProgram({u"--csv"_s, out, good, bad});
    QVERIFY2(result.exitCode > 0, result.err.constData());
    const QString err = QString::fromLocal8Bit(result.err);
    // With two inputs the message must say which one is bad, so its path is looked for as well as
    // the reason.
    QVERIFY2(err.contains(bad), qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    // The good file alone could have been exported, yet not even a part of the output may be
    // there.
    QVERIFY(!QFile::exists(out));
}

void TestHistoryCommandLine::skippedLinesAreReportedButExported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeFile(path, DataLog::titleLine() + "2026/12/22  14:05:09" + group(1, "1") +
                                "\r\nnonsense\r\n2026/12/22  14:05:10" + group(1, "2") + "\r\n"));
    const QString out = dir.filePath(u"out.csv"_s);
    const HistoryProgramRun result = runHistoryProgram({u"--csv"_s, out, path});
    // Skipped lines are told on standard error but don't make the export a failure, unlike a file
    // without any data line.
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.contains("line 3"), result.err.constData());
    QCOMPARE(readFile(out), QByteArray("time,node 1\r\n2026-12-22 14:05:09,1\r\n"
                                       "2026-12-22 14:05:10,2\r\n"));
}

void TestHistoryCommandLine::readsWhatAnyLocaleWrote_data()
{
    QTest::addColumn<QString>("writer");
    // The name serves twice, as the name of the row and as the locale that the generator writes
    // in.
    for (const char *name : {"ko_KR", "hu_HU", "fr_CA", "eu_ES", "my_MM", "ja_JP", "en_US"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// A file of another machine's regional settings, exported here under C.
void TestHistoryCommandLine::readsWhatAnyLocaleWrote()
{
    QFETCH(QString, writer);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    {
        // The block closes the file before the program runs; what was still in its buffer would
        // otherwise be missing from the data read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const HistoryDataGenerator generator(2, QLocale(writer), 1);
        QVERIFY(generator.write(file, QDateTime(QDate(2026, 12, 22), QTime(14, 6, 29)), 3));
    }
    const HistoryProgramRun result = runHistoryProgram({u"--csv"_s, u"-"_s, path});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> rows = result.out.split('\n');
    // The header, three readings and the empty piece that split leaves after the last line end
    // make five. A failed comparison leaves the test here, so the rows indexed below exist.
    QCOMPARE(rows.size(), 5);
    // The first and last of three seconds, 14:06:29 and two later. A date read with day and month
    // changed round, or an hour taken for the wrong half of the day, would show here.
    QVERIFY2(rows[1].startsWith("2026-12-22 14:06:29,"), rows[1].constData());
    QVERIFY2(rows[3].startsWith("2026-12-22 14:06:31,"), rows[3].constData());
}

void TestHistoryCommandLine::cutLastLineIsReportedAndLeftOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    // The last line stops after its time, with neither a reading nor a line end, like a file
    // copied while it was being written.
    QVERIFY(writeFile(path, DataLog::titleLine() + "12/22/26  2:05:11 PM" + group(1, "1") +
                                "\r\n12/22/26  2:05:12"));
    const QString out = dir.filePath(u"out.csv"_s);
    const HistoryProgramRun result = runHistoryProgram({u"--csv"_s, out, path});
    QCOMPARE(result.exitCode, 0);
    // Told as cut off, not as a line that is no data, and still with exit code 0. The row of
    // 2:05:12 must not appear in the output, not even with an empty field.
    QVERIFY2(result.err.contains("line 3 is cut off"), result.err.constData());
    QCOMPARE(readFile(out), QByteArray("time,node 1\r\n2026-12-22 14:05:11,1\r\n"));
}

void TestHistoryCommandLine::neverOverwritesAnInputOrADataFile_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("how");
    // Each way is tried with both export options, ten rows in all, named for instance "--csv: an
    // input twice".
    for (const QString &option : {u"--csv"_s, u"--report"_s}) {
        // The option is captured by reference, which holds since the lambda is called only within
        // the same turn of the loop.
        const auto row = [&option](const char *name, const QString &how) {
            QTest::addRow("%s: %s", qPrintable(option), name) << option << how;
        };
        row("output name forgotten", u"second input"_s);
        row("an input twice", u"same name"_s);
        row("a symbolic link to an input", u"symlink"_s);
        row("a hard link to an input", u"hard link"_s);
        row("another data file", u"data file"_s);
    }
}

// "--csv d1.txt d2.txt" takes d1.txt for the output: refused as a usage error, every file as it
// was.
void TestHistoryCommandLine::neverOverwritesAnInputOrADataFile()
{
    QFETCH(QString, option);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString d1 = dir.filePath(u"d1.txt"_s);
    const QString d2 = dir.filePath(u"d2.txt"_s);
    const QByteArray bytes1 =
        DataLog::titleLine() + "2026/12/22  14:05:09" + group(1, "1") + "\r\n";
    const QByteArray bytes2 =
        DataLog::titleLine() + "2026/12/22  14:05:10" + group(1, "2") + "\r\n";
    QVERIFY(writeFile(d1, bytes1));
    QVERIFY(writeFile(d2, bytes2));
    const QString link = dir.filePath(u"link.csv"_s);
    QStringList arguments;
    if (how == u"second input") {
        arguments = {option, d1, d2};
    } else if (how == u"same name") {
        arguments = {option, d1, d1};
    } else if (how == u"symlink") {
        // The path given for the output differs from both inputs here, so comparing names is not
        // enough: the link has to be followed to see that it is d1.
        QVERIFY(QFile::link(d1, link));
        arguments = {option, link, d1, d2};
    } else if (how == u"hard link") {
        // A hard link has no target to follow; only the identity of the file itself shows that
        // both names are one file. The :: is needed, as the local variable link hides the function
        // of that name.
        QCOMPARE(::link(QFile::encodeName(d1).constData(), QFile::encodeName(link).constData()), 0);
        arguments = {option, link, d1};
    } else {
        arguments = {option, d1, d2}; // d1 is no input here, but a data file all the same
    }
    const HistoryProgramRun result = runHistoryProgram(arguments);
    // Code 2, as for the other usage errors, not the 1 of an export that was tried and failed.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.startsWith("multitemp-history: " + option.toLatin1() + ' '),
             result.err.constData());
    // The links name d1 as well, so this also catches bytes written through them.
    QCOMPARE(readFile(d1), bytes1);
    QCOMPARE(readFile(d2), bytes2);
    // Two data files, and the link in the two cases that make one: an output or temporary file
    // left behind would raise the count. QDir::System lists a symbolic link even if its target is
    // gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(),
             how == u"symlink" || how == u"hard link" ? 3 : 2);
}

void TestHistoryCommandLine::aFailedWriteLeavesNoFile_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<int>("limit"); // bytes a file may have, below what the export writes
    // 1 << 20 is 1048576 bytes, about 52 for each of the 20000 seconds generated below, and 8 <<
    // 10 is 8192. Fewer nodes or seconds could let the output fit, and the write would no longer
    // fail.
    QTest::newRow("CSV") << u"--csv"_s << (1 << 20);
    QTest::newRow("report") << u"--report"_s << (8 << 10);
}

// Beyond the file size limit the write fails: the reason is told, an earlier file of that name
// stays as it was, and no partial or temporary file is left.
void TestHistoryCommandLine::aFailedWriteLeavesNoFile()
{
    QFETCH(QString, option);
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const HistoryDataGenerator generator(8, QLocale::c(), 3);
        QVERIFY(generator.write(file, QDateTime(QDate(2026, 12, 22), QTime(0, 0)), 20000));
    }
    const QString out = dir.filePath(u"out.csv"_s);
    // A CSV header and no data line, so it may be replaced. A data file of that name would be
    // refused with exit code 2 and the write never tried.
    QVERIFY(writeFile(out, "time,node 1\r\n"));
    const HistoryProgramRun result = runHistoryProgram({option, out, path}, {}, [limit] {
        // Both the soft and the hard limit. By default a process that writes beyond it is ended by
        // the signal SIGXFSZ; the exit code and message expected below need a program that
        // outlives the signal and sees the write fail.
        const rlimit bound{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &bound);
    });
    QCOMPARE(result.exitCode, 1);
    // The system's text for the error EFBIG, so the cause itself must reach the user and not just
    // the fact of a failure.
    QVERIFY2(result.err.contains("File too large"), result.err.constData());
    QCOMPARE(readFile(out), QByteArray("time,node 1\r\n"));
    // Hidden files are listed too, since a temporary file may have a name starting with a dot. The
    // entries come sorted by name, so the order of the expected list is fixed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({u"data.txt"_s, u"out.csv"_s}));
}

void TestHistoryCommandLine::repeatedHourKeepsEachFilesOrder_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expected");
    // Reading 4 at 02:00:00 comes after reading 3 at 02:59:59: sorting by the time shown would mix
    // the two hours and give 1, 2, 4, 3, 5, 6.
    QTest::newRow("wall clock") << QStringList()
                                << QByteArray("time,node 1\r\n"
                                              "2026-10-25 01:59:59,1\r\n"
                                              "2026-10-25 02:00:00,2\r\n"
                                              "2026-10-25 02:59:59,3\r\n"
                                              "2026-10-25 02:00:00,4\r\n"
                                              "2026-10-25 02:59:59,5\r\n"
                                              "2026-10-25 03:00:00,6\r\n");
    // The offset tells the two hours apart. Reading 3 at 02:59:59+02:00 is 00:59:59 UTC and
    // reading 4 at 02:00:00+01:00 is 01:00:00 UTC, one second later.
    QTest::newRow("ISO 8601") << QStringList{u"--iso"_s}
                              << QByteArray("time,node 1\r\n"
                                            "2026-10-25T01:59:59+02:00,1\r\n"
                                            "2026-10-25T02:00:00+02:00,2\r\n"
                                            "2026-10-25T02:59:59+02:00,3\r\n"
                                            "2026-10-25T02:00:00+01:00,4\r\n"
                                            "2026-10-25T02:59:59+01:00,5\r\n"
                                            "2026-10-25T03:00:00+01:00,6\r\n");
}

// Summer time ends at 03:00 on 2026-10-25 in Berlin and the hour from 02:00 comes twice.
void TestHistoryCommandLine::repeatedHourKeepsEachFilesOrder()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QByteArray bytes = DataLog::titleLine();
    int value = 0;
    // The values count from 1 to 6 in file order, so they show which of two equal times a row of
    // the output came from.
    for (const char *time :
         {"01:59:59", "02:00:00", "02:59:59", "02:00:00", "02:59:59", "03:00:00"})
        bytes += "2026-10-25  " + QByteArray(time) + group(1, QByteArray::number(++value)) + "\r\n";
    QVERIFY(writeFile(path, bytes));
    const HistoryProgramRun result = runHistoryProgram(
        QStringList{u"--csv"_s, u"-"_s} + options + QStringList{path}, u"Europe/Berlin"_s);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, expected);
}

void TestHistoryCommandLine::reportHoldsTheStatisticsOfTheRange_data()
{
    QTest::addColumn<int>("nodes");
    QTest::addColumn<qint64>("seconds"); // in the file, one line a second from 2026-12-21 00:00
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<qint64>("from"); // the seconds the statistics are to cover
    QTest::addColumn<qint64>("to");
    // 7200 lines are the seconds 0 to 7199, as the first is at second 0.
    QTest::newRow("whole file") << 8 << qint64(7200) << QStringList() << qint64(0) << qint64(7199);
    // 00:30:00 is second 1800 and 01:00:00 second 3600; with both ends included the row of each
    // node must count 1801 readings.
    QTest::newRow("range, blank between date and time")
        << 8 << qint64(7200)
        << QStringList{u"--from"_s, u"2026-12-21 00:30:00"_s, u"--to"_s, u"2026-12-21 01:00:00"_s}
        << qint64(1800) << qint64(3600);
    // The start is a day before the first reading, so the statistics begin at second 0. 00:10:00
    // is second 600, which makes 601 readings and not a count of the seconds asked for.
    QTest::newRow("range, T between, reaching before the data")
        << 8 << qint64(7200)
        << QStringList{u"--from"_s, u"2026-12-20T00:00:00"_s, u"--to"_s, u"2026-12-21T00:10:00"_s}
        << qint64(0) << qint64(600);
    // The only row whose table is set in blocks beside each other, where a line of the text holds
    // the figures of several nodes.
    QTest::newRow("50 nodes in blocks side by side")
        << 50 << qint64(3600) << QStringList() << qint64(0) << qint64(3599);
}

// The real program writes one A4 page (no print server here) whose table holds every node's
// statistics of the range, and whose upper part, the chart, is in colour.
void TestHistoryCommandLine::reportHoldsTheStatisticsOfTheRange()
{
    QFETCH(int, nodes);
    QFETCH(qint64, seconds);
    QFETCH(QStringList, range);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    const HistoryDataGenerator generator(nodes, QLocale::c(), 5);
    QVERIFY(writeGenerated(path, generator, seconds));
    const QString pdf = dir.filePath(u"report.pdf"_s);
    const HistoryProgramRun result =
        runHistoryProgram(QStringList{u"--report"_s, pdf} + range + QStringList{path});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.exitCode, 0);

    // 595 x 842 points is A4 upright. The blanks in the page count are those of pdfinfo's own
    // layout and have to match exactly.
    const QByteArray info = popplerOutput(u"pdfinfo"_s, {pdf});
    QVERIFY2(info.contains("Pages:           1\n"), info.constData());
    QVERIFY2(info.contains("595 x 842 pts (A4)"), info.constData());
    const std::map<int, QStringList> rows = statisticsRows(pdfText(pdf).toUtf8());
    // The count catches rows beyond the nodes asked for, which the loop below would not look at.
    // The loop then takes the nodes from 1 up, and at() throws for one that is not in the table.
    QCOMPARE(int(rows.size()), nodes);
    for (int node = 1; node <= nodes; ++node)
        QCOMPARE(rows.at(node), expectedRow(generator, node, from, to));

    // Coloured pixels (the lines and the legend) in the chart above, none in the table below.
    const QStringList toImage = {u"-r"_s,          u"40"_s, u"-png"_s,
                                 u"-singlefile"_s, pdf,     dir.filePath(u"page"_s)};
    // With -singlefile the picture is named page.png, without a page number added. At 40 dots an
    // inch an A4 page is about 331 x 468 pixels.
    QCOMPARE(popplerOutput(u"pdftoppm"_s, toImage), QByteArray());
    const QImage page(dir.filePath(u"page.png"_s));
    QVERIFY(!page.isNull());
    // Counts the pixels of rows top up to but not including bottom. Grey has no saturation, and a
    // very dark pixel falls below the value limit, so black text, its smoothed edges and grey
    // lines don't count as coloured.
    const auto coloured = [&page](int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                count += c.hsvSaturation() > 100 && c.value() > 80;
            }
        }
        return count;
    };
    // On a page 468 pixels high the chart is looked for in rows 0 to 233 and the table in rows 280
    // to 467. The strip between belongs to neither check, so the border of the two may move a
    // little.
    QVERIFY2(coloured(0, page.height() / 2) > 500, "no chart on the page");
    QCOMPARE(coloured(page.height() * 3 / 5, page.height()), 0);
}

void TestHistoryCommandLine::reportGoesToStandardOutput()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeGenerated(path, HistoryDataGenerator(3, QLocale::c(), 1), 120));
    const HistoryProgramRun result = runHistoryProgram({u"--report"_s, u"-"_s, path});
    QCOMPARE(result.exitCode, 0);
    // The PDF must be all there is on standard output: a message printed before it would move the
    // signature from the start.
    QVERIFY(result.out.startsWith("%PDF-"));
    // Trimmed as a line end may follow the end mark. A document cut short on its way through the
    // pipe would lack the mark.
    QVERIFY(result.out.trimmed().endsWith("%%EOF"));
}

void TestHistoryCommandLine::reportOfARangeWithoutReadingsFails()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"data.txt"_s);
    QVERIFY(writeGenerated(path, HistoryDataGenerator(3, QLocale::c(), 1), 120));
    const QString pdf = dir.filePath(u"report.pdf"_s);
    // The range starts at the midnight after the data and has no end. The file holds 120 seconds,
    // 00:00:00 to 00:01:59 of the day before, and the message must name these so that the user can
    // correct the range.
    const HistoryProgramRun result =
        runHistoryProgram({u"--report"_s, pdf, u"--from"_s, u"2026-12-22 00:00:00"_s, path});
    // Code 1 and not 2: the arguments are well formed, and only reading the file shows that
    // nothing lies in the range.
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("no reading in the range asked for: the files hold "
                                 "2026-12-21 00:00:00 to 2026-12-21 00:01:59"),
             result.err.constData());
    QVERIFY(!QFile::exists(pdf));
}

void TestHistoryCommandLine::parsesTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("expected"); // as HistoryText writes it back
    QTest::newRow("blank between") << u"2026-12-21 08:05:09"_s << true << u"2026-12-21 08:05:09"_s;
    QTest::newRow("T between") << u"2026-12-21T23:59:59"_s << true << u"2026-12-21 23:59:59"_s;
    // 2028 is a leap year, so this day exists; 2026-02-30 among the usage errors does not.
    QTest::newRow("leap day") << u"2028-02-29 00:00:00"_s << true << u"2028-02-29 00:00:00"_s;
    // From here on each text is refused for one departure from the full form. Nothing is filled
    // in, neither midnight for a date alone nor seconds.
    QTest::newRow("date alone") << u"2026-12-21"_s << false << QString();
    QTest::newRow("no seconds") << u"2026-12-21 08:05"_s << false << QString();
    QTest::newRow("one-digit month") << u"2026-1-21 08:05:09"_s << false << QString();
    QTest::newRow("hour 24") << u"2026-12-21 24:00:00"_s << false << QString();
    QTest::newRow("with a zone") << u"2026-12-21T08:05:09Z"_s << false << QString();
}

void TestHistoryCommandLine::parsesTimes()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<qint64> time = HistoryCommandLine::parseTime(text);
    QCOMPARE(time.has_value(), valid);
    // The refused texts have no time to write back; their expected column is empty and is not
    // compared. Both accepted forms come back with a blank, so the T is not kept.
    if (time)
        QTEST(HistoryText::timestampText(*time), "expected");
}

void TestHistoryCommandLine::helpListsTheOptions()
{
    const HistoryProgramRun result = runHistoryProgram({u"--help"_s});
    QCOMPARE(result.exitCode, 0);
    // The path macro is a string literal that the compiler joins with the texts around it, so the
    // usage line must show the program under the very path it is built at.
    QVERIFY2(result.out.startsWith("Usage: " MULTITEMP_HISTORY_PATH " [options] [FILE...]"),
             result.out.constData());
    for (const char *option : {"--csv", "--report", "--from", "--to", "--separator", "--decimal",
                               "--bom", "--iso", "--help", "FILE"})
        QVERIFY2(result.out.contains(option), option);
}

void TestHistoryCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no file") << QStringList{u"--csv"_s, u"out.csv"_s};
    // The comma is asked for both as separator and as decimal mark. The file name stands between
    // the options, which is allowed, so it is not what is refused.
    QTest::newRow("same marks") << QStringList{
        u"--csv"_s, u"o.csv"_s, u"--separator"_s, u","_s, u"x"_s, u"--decimal"_s, u","_s};
    QTest::newRow("from not a time")
        << QStringList{u"--report"_s, u"o.pdf"_s, u"--from"_s, u"2026-12-21"_s, u"x"_s};
    QTest::newRow("no such day") << QStringList{u"--report"_s, u"o.pdf"_s, u"--to"_s,
                                                u"2026-02-30 00:00:00"_s, u"x"_s};
    // The end is one second before the start. The forms differ, blank and T, so the two must be
    // compared as times and not as texts.
    QTest::newRow("from after to") << QStringList{u"--report"_s, u"o.pdf"_s,
                                                  u"--from"_s,   u"2026-12-21 10:00:00"_s,
                                                  u"--to"_s,     u"2026-12-21T09:59:59"_s,
                                                  u"x"_s};
    QTest::newRow("range without export")
        << QStringList{u"--from"_s, u"2026-12-21 10:00:00"_s, u"x"_s};
    QTest::newRow("report without file") << QStringList{u"--report"_s, u"o.pdf"_s};
    QTest::newRow("CSV and report")
        << QStringList{u"--csv"_s, u"o.csv"_s, u"--report"_s, u"o.pdf"_s, u"x"_s};
    QTest::newRow("CSV options with the report")
        << QStringList{u"--report"_s, u"o.pdf"_s, u"--bom"_s, u"x"_s};
    QTest::newRow("unknown option") << QStringList{u"--frobnicate"_s};
    QTest::newRow("separator without export") << QStringList{u"--separator"_s, u";"_s, u"x"_s};
    QTest::newRow("ISO without export") << QStringList{u"--iso"_s, u"x"_s};
    // The second target is joined to its option with an equals sign and must still count as a
    // second one, instead of quietly replacing the first.
    QTest::newRow("two targets") << QStringList{u"--csv"_s, u"a.csv"_s, u"--csv=b.csv"_s, u"x"_s};
}

void TestHistoryCommandLine::usageErrors()
{
    QFETCH(QStringList, arguments);
    const HistoryProgramRun result = runHistoryProgram(arguments);
    // No input file is made for these rows, so the refusal must come from the arguments alone.
    // Code 2 keeps it apart from the 1 of a failed export.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.err.startsWith("multitemp-history: "));
    // In the help's language, English.
    QVERIFY2(std::all_of(result.err.begin(), result.err.end(), [](char c) { return c > 0; }),
             result.err.constData());
}

void TestHistoryCommandLine::parsesBesideQtOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("target"); // empty: no export
    QTest::addColumn<char>("separator");

    // The values "offscreen" and "fusion" belong to the options before them and must not be taken
    // for files. -reverse has no value, so the b.txt after it is a file.
    QTest::newRow("Qt's options with one dash, two, and a joined value")
        << QStringList{u"-platform"_s, u"offscreen"_s,         u"a.txt"_s,    u"--style"_s,
                       u"fusion"_s,    u"-stylesheet=x.qss"_s, u"-reverse"_s, u"b.txt"_s}
        << QStringList{u"a.txt"_s, u"b.txt"_s} << QString() << ',';
    QTest::newRow("export with a tab beside Qt's options")
        << QStringList{u"--csv"_s,       u"-"_s,   u"-platform"_s, u"xcb"_s,
                       u"--separator"_s, u"tab"_s, u"a.txt"_s}
        << QStringList{u"a.txt"_s} << u"-"_s << '\t';
    // The separator is a comma unless told otherwise, which would clash with the decimal comma; it
    // gives way to a semicolon because it was not asked for. Asking for both commas is a usage
    // error.
    QTest::newRow("a decimal comma alone takes the semicolon")
        << QStringList{u"--csv"_s, u"-"_s, u"--decimal"_s, u","_s, u"a.txt"_s}
        << QStringList{u"a.txt"_s} << u"-"_s << ';';
    QTest::newRow("a decimal comma with a tab")
        << QStringList{u"--csv"_s,       u"-"_s,   u"--decimal"_s, u","_s,
                       u"--separator"_s, u"tab"_s, u"a.txt"_s}
        << QStringList{u"a.txt"_s} << u"-"_s << '\t';
    // After -- nothing is an option any more, so the second --csv is a file and not a second
    // target.
    QTest::newRow("after --, names like options are files")
        << QStringList{u"--csv"_s, u"out.csv"_s, u"--"_s, u"-platform"_s, u"--csv"_s}
        << QStringList{u"-platform"_s, u"--csv"_s} << u"out.csv"_s << ',';
}

void TestHistoryCommandLine::parsesBesideQtOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    QFETCH(char, separator);

    // The program's name goes first, as in the list a real program gets; without it the first
    // argument would stand in its place.
    const HistoryCommandLine::Outcome outcome =
        HistoryCommandLine::parse(QStringList{u"multitemp-history"_s} + arguments);
    QCOMPARE(outcome.text, QString());
    QCOMPARE(outcome.action, HistoryCommandLine::Action::Run);
    QTEST(outcome.options.files, "files");
    // No export and an empty text compare equal here, which lets the target column stand for both.
    QCOMPARE(outcome.options.csvTarget.value_or(QString()), target);
    QCOMPARE(outcome.options.csv.separator, separator);
}

void TestHistoryCommandLine::windowOnlyWhenViewing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("window");
    QTest::newRow("no file") << QStringList() << true;
    QTest::newRow("files to view") << QStringList{u"a.txt"_s, u"-style"_s, u"fusion"_s} << true;
    QTest::newRow("export") << QStringList{u"--csv"_s, u"-"_s, u"a.txt"_s} << false;
    // The events go to standard output and nothing is viewed, so no window is needed. The next row
    // has the rules without --events and does view the file.
    QTest::newRow("events") << QStringList{u"--alarms"_s, u"r.ini"_s, u"--events"_s, u"-"_s,
                                           u"a.txt"_s}
                            << false;
    QTest::newRow("files watched by rules")
        << QStringList{u"--alarms"_s, u"r.ini"_s, u"a.txt"_s} << true;
    // Help wins over the file named before it, which alone would open a window.
    QTest::newRow("help") << QStringList{u"a.txt"_s, u"-h"_s} << false;
    QTest::newRow("version") << QStringList{u"--version"_s} << false;
    // --bom without an export is refused, and a refusal has to be told on machines without a
    // display too.
    QTest::newRow("usage error") << QStringList{u"--bom"_s, u"a.txt"_s} << false;
}

// The outcome picks the application object: nothing but viewing needs a display.
void TestHistoryCommandLine::windowOnlyWhenViewing()
{
    QFETCH(QStringList, arguments);
    const HistoryCommandLine::Outcome outcome =
        HistoryCommandLine::parse(QStringList{u"multitemp-history"_s} + arguments);
    QTEST(HistoryCommandLine::needsWindow(outcome), "window");
}

// Guiless, as the tests need only a core application: they can run without a display, and QImage
// works without a GUI application.
QTEST_GUILESS_MAIN(TestHistoryCommandLine)
#include "tst_historycommandline.moc"
