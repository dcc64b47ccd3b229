/*
 * Checks, byte for byte, the CSV that HistoryCsvWriter makes of two histories whose times overlap.
 * Each row of bytes_data gives the options and the expected text, and bytes() builds the two files
 * anew for it, reads them through HistoryFile and writes their stores to a buffer. The other tests
 * cover failure: options that are refused before a byte goes out, and a device that takes none.
 */
#include "history/historycsvwriter.h"
#include "history/historyfile.h"
#include "tests/datalines.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Two real files: the first with a node left out, a value with more digits than hundredths and
// comma decimals; the second starts a second earlier and has a third node.
const QByteArray FirstFile = "2026-12-22  14:00:00" + group(1, "25.5") + group(2, "-0.06") +
                             "\r\n" + "2026-12-22  14:00:01" + group(1, "26") + "\r\n" +
                             "2026-12-22  14:00:02" + group(1, "25,456") + group(2, "0") + "\r\n";
// Its row at 14:00:01 shares a second with one of the first file. The writer must keep both lines,
// 26 before 7, in the order of the stores.
const QByteArray SecondFile = "2026-12-22  13:59:59" + group(1, "1") + group(2, "2") +
                              group(3, "254.99") + "\r\n" + "2026-12-22  14:00:01" + group(1, "7") +
                              "\r\n";

// Owns the files behind the store pointers it hands out, so it has to outlive every use of
// stores().
class Files
{
public:
    Files()
    {
        // m_files grows at the end of each pass, so the paths end in 0 and 1.
        for (const QByteArray &bytes : {FirstFile, SecondFile}) {
            const QString path = m_dir.filePath(QString::number(m_files.size()));
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(bytes);
            // Flushes QFile's buffer; read() opens the path separately and could otherwise find
            // the file short.
            out.close();
            auto file = std::make_unique<HistoryFile>(path, QLocale::c());
            file->read();
            // Taken before the move, which leaves file null. The HistoryFile itself stays where it
            // is on the heap, so the pointer holds when m_files grows.
            m_stores.push_back(&file->store());
            m_files.push_back(std::move(file));
        }
    }
    const std::vector<const HistoryStore *> &stores() const { return m_stores; }

private:
    // Declared first and so destroyed last: the directory is removed only once the HistoryFile
    // objects are gone.
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<HistoryFile>> m_files;
    std::vector<const HistoryStore *> m_stores;
};

// Seconds counted from the Julian day, with no time zone: 14:00:02 is 50402 s after that day's
// midnight. This has to be the count the stores use, as the writer holds their times against from
// and to.
qint64 at(int hour, int minute, int second)
{
    return QDate(2026, 12, 22).toJulianDay() * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace

class TestHistoryCsvWriter : public QObject
{
    Q_OBJECT

private slots:
    void bytes_data();
    void bytes();
    void refusedOptions_data();
    void refusedOptions();
    void deviceThatRefusesBytes();
};

void TestHistoryCsvWriter::bytes_data()
{
    QTest::addColumn<char>("separator");
    QTest::addColumn<char>("decimal");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QByteArray>("expected");

    const qint64 all0 = std::numeric_limits<qint64>::min();
    const qint64 all1 = std::numeric_limits<qint64>::max();
    // Rows of both files are merged by time. A node without a reading leaves its field empty but
    // keeps the separator, so the row with only 26 becomes "26,,".
    QTest::newRow("comma and point") << ',' << '.' << false << all0 << all1
                                     << QByteArray("time,node 1,node 2,node 3\r\n"
                                                   "2026-12-22 13:59:59,1,2,254.99\r\n"
                                                   "2026-12-22 14:00:00,25.5,-0.06,\r\n"
                                                   "2026-12-22 14:00:01,26,,\r\n"
                                                   "2026-12-22 14:00:01,7,,\r\n"
                                                   "2026-12-22 14:00:02,25.456,0,\r\n");
    // The decimal mark comes from the options, not from the file: 25.5 turns into 25,5. The escape
    // \xBF ends at the t of "time" because t is no hex digit.
    QTest::newRow("semicolon and comma, BOM")
        << ';' << ',' << true << all0 << all1
        << QByteArray("\xEF\xBB\xBFtime;node 1;node 2;node 3\r\n"
                      "2026-12-22 13:59:59;1;2;254,99\r\n"
                      "2026-12-22 14:00:00;25,5;-0,06;\r\n"
                      "2026-12-22 14:00:01;26;;\r\n"
                      "2026-12-22 14:00:01;7;;\r\n"
                      "2026-12-22 14:00:02;25,456;0;\r\n");
    // The row at exactly from is kept, and node 3 keeps its column though no row in the range has
    // it.
    QTest::newRow("comma and point, BOM") << ',' << '.' << true << at(14, 0, 2) << all1
                                          << QByteArray("\xEF\xBB\xBFtime,node 1,node 2,node 3\r\n"
                                                        "2026-12-22 14:00:02,25.456,0,\r\n");
    // Both ends count as inside: the rows at 14:00:00 and 14:00:01 stay, those a second before and
    // after go.
    QTest::newRow("semicolon and comma, a range")
        << ';' << ',' << false << at(14, 0, 0) << at(14, 0, 1)
        << QByteArray("time;node 1;node 2;node 3\r\n"
                      "2026-12-22 14:00:00;25,5;-0,06;\r\n"
                      "2026-12-22 14:00:01;26;;\r\n"
                      "2026-12-22 14:00:01;7;;\r\n");
    // Still a success, with the header alone.
    QTest::newRow("a range with nothing in it")
        << ',' << '.' << false << at(15, 0, 0) << at(16, 0, 0)
        << QByteArray("time,node 1,node 2,node 3\r\n");
}

void TestHistoryCsvWriter::bytes()
{
    QFETCH(char, separator);
    QFETCH(char, decimal);
    QFETCH(bool, bom);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QByteArray, expected);

    const Files files;
    HistoryCsvWriter::Options options;
    options.separator = separator;
    options.decimal = decimal;
    options.byteOrderMark = bom;
    options.from = from;
    options.to = to;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QString error;
    QVERIFY(HistoryCsvWriter::write(files.stores(), options, out, &error));
    QCOMPARE(out.data(), expected);
}

void TestHistoryCsvWriter::refusedOptions_data()
{
    QTest::addColumn<char>("separator");
    QTest::addColumn<char>("decimal");
    QTest::newRow("the same mark twice") << ',' << ',';
    QTest::newRow("a separator of a digit") << '1' << '.';
    QTest::newRow("a decimal of a letter") << ';' << 'x';
}

void TestHistoryCsvWriter::refusedOptions()
{
    QFETCH(char, separator);
    QFETCH(char, decimal);
    HistoryCsvWriter::Options options;
    options.separator = separator;
    options.decimal = decimal;
    QVERIFY(!HistoryCsvWriter::checkOptions(options).isEmpty());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The refusal must come before the header or a byte order mark is written, hence the empty
    // buffer below.
    QVERIFY(!HistoryCsvWriter::write({}, options, out));
    QCOMPARE(out.data(), QByteArray());
}

void TestHistoryCsvWriter::deviceThatRefusesBytes()
{
    const Files files;
    QFile full(u"/dev/full"_s);
    // Writes to /dev/full fail as on a full disk. Unbuffered makes the error show in the write
    // itself; a buffering QFile would accept the bytes and fail only on flushing. Systems without
    // the device skip the test.
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("no /dev/full");
    QString error;
    QVERIFY(!HistoryCsvWriter::write(files.stores(), {}, full, &error));
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestHistoryCsvWriter)
#include "tst_historycsvwriter.moc"
