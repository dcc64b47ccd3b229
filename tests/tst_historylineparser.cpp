/*
 * Checks how HistoryLineParser reads one line of bytes as data, title, blank or bad, over many
 * regional date, time and number forms. Input comes from the logger's own DataLog, from lines
 * written by hand and from HistoryDataGenerator, and the result is compared as a kind, a timestamp
 * text and values in hundredths. A parser remembers what earlier lines settled (the form, the
 * clock, the order of day and month), so a test about one file feeds its lines in order to one
 * parser, and unrelated lines get a new one.
 */
#include "core/acquisitionstate.h"
#include "core/datalog.h"
#include "history/historydatagenerator.h"
#include "history/historylineparser.h"
#include "history/historytext.h"
#include "tests/datalines.h"

#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Kind = HistoryLineParser::Kind;

// Day 22 can be no month, so this date settles its own order of day and month, and 14 o'clock
// comes out wrong if a PM designator is lost.
const QDateTime Afternoon(QDate(2026, 12, 22), QTime(14, 5, 9));
const QDateTime Morning(QDate(2026, 3, 4), QTime(9, 7, 3)); // one-digit fields everywhere

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// The tests look into line only once kind is known to be Data; for the other kinds its content is
// not checked.
struct Parsed
{
    Kind kind;
    HistoryLineParser::Line line;
};

// The parser is given a line without its line end, so a closing CR LF is taken off first. The
// bytes are passed by value because chop() changes them. The parser comes by reference, as what it
// learns must last until the next call.
Parsed parse(HistoryLineParser &parser, QByteArray bytes)
{
    if (bytes.endsWith("\r\n"))
        bytes.chop(2);
    Parsed result;
    result.kind = parser.parse(bytes.constBegin(), bytes.constEnd(), result.line);
    return result;
}

} // namespace

// Each test makes its own parser. Sharing one would let a line from one case decide how an
// ambiguous date in another is read.
class TestHistoryLineParser : public QObject
{
    Q_OBJECT

private slots:
    void loggerLinesReadBack_data();
    void loggerLinesReadBack();
    void handWrittenLines_data();
    void handWrittenLines();
    void formatThatMatchedStaysFirst();
    void formatChangesPartWay_data();
    void formatChangesPartWay();
    void aFileKeepsItsClockAndOrder_data();
    void aFileKeepsItsClockAndOrder();
    void anOrderDecidedLateAsksForAReread();
    void twoDigitYearNearestTheFilesTime_data();
    void twoDigitYearNearestTheFilesTime();
    void everyLocalesLinesReadAnywhere_data();
    void everyLocalesLinesReadAnywhere();
    void generatorWritesWhatTheLoggerWrites_data();
    void generatorWritesWhatTheLoggerWrites();
};

// Lines made by the logger itself under each regional setting, read with the same settings.
void TestHistoryLineParser::loggerLinesReadBack_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    for (const char *name : {"C", "en_US", "de_DE", "zh_CN", "en_GB", "fr_FR", "ja_JP", "ko_KR",
                             "ru_RU", "es_MX", "zh_TW", "ar_EG"}) {
        QTest::addRow("%s afternoon", name) << QString::fromLatin1(name) << Afternoon;
        // 4 March is written 3/4 or 4/3 depending on the locale, and the line itself cannot tell
        // which. It reads back rightly because writer and reader share their settings, whose order
        // is taken when nothing else decides.
        QTest::addRow("%s morning", name) << QString::fromLatin1(name) << Morning;
    }
}

void TestHistoryLineParser::loggerLinesReadBack()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    const QLocale settings(locale);
    AcquisitionState state;
    // NodeTemps is indexed by node number and the parsed values from 0, so node 1 with 25.5 comes
    // back as values[0] = 2550 and node 2 with -0.06 as values[1] = -6.
    state.NodeTemps[1] = 25.5;
    state.NodeTemps[2] = -0.06;
    state.NodeTemps[3] = 254.99;
    state.NodeTemps[4] = 0;
    const DataLog log([when] { return when; });
    const QByteArray bytes = log.dataLine(state, 4, settings);

    HistoryLineParser parser(settings);
    const Parsed parsed = parse(parser, bytes);
    QCOMPARE(parsed.kind, Kind::Data);
    QCOMPARE(HistoryText::timestampText(parsed.line.time), when.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    QCOMPARE(parsed.line.nodes, 4);
    QCOMPARE(parsed.line.values[0], Hundredths(2550));
    QCOMPARE(parsed.line.values[1], Hundredths(-6));
    QCOMPARE(parsed.line.values[2], Hundredths(25499));
    QCOMPARE(parsed.line.values[3], Hundredths(0));
    // Text is kept beside a value only where the hundredths do not give it back exactly, which
    // does not happen with the logger's own numbers.
    QVERIFY(parsed.line.verbatims.empty());

    // The title line the logger starts a file with.
    QCOMPARE(parse(parser, DataLog::titleLine()).kind, Kind::Title);
}

// Lines as other machines' settings wrote them, read here with the C locale's formats first.
void TestHistoryLineParser::handWrittenLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QList<int>>("values"); // hundredths of nodes 1.., -32768 for none
    QTest::addColumn<QByteArrayList>("verbatim");

    const auto row = [](const char *name, const QByteArray &bytes, Kind kind, const char *time,
                        QList<int> values = {}, QByteArrayList verbatim = {}) {
        QTest::newRow(name) << bytes << int(kind) << QString::fromLatin1(time) << values
                            << verbatim;
    };
    const QByteArray g = group(1, "25.5") + group(2, "26");
    row("yyyy/M/d H:mm:ss", "2026/12/22  14:05:09" + g, Kind::Data, "2026-12-22 14:05:09",
        {2550, 2600});
    row("yyyy-MM-dd HH:mm:ss", "2026-03-04  09:07:03" + g, Kind::Data, "2026-03-04 09:07:03",
        {2550, 2600});
    row("d.M.yyyy", "22.12.2026  14:05:09" + g, Kind::Data, "2026-12-22 14:05:09", {2550, 2600});
    row("dd.MM.yy", "04.03.26  09:07:03" + g, Kind::Data, "2026-03-04 09:07:03", {2550, 2600});
    row("M/d/yy h:mm:ss AP", "12/22/26  2:05:09 PM" + g, Kind::Data, "2026-12-22 14:05:09",
        {2550, 2600});
    row("12 AM is midnight", "12/22/26  12:00:01 AM" + g, Kind::Data, "2026-12-22 00:00:01",
        {2550, 2600});
    row("12 PM is noon", "12/22/26  12:00:01 PM" + g, Kind::Data, "2026-12-22 12:00:01",
        {2550, 2600});
    row("d/M/yyyy lower-case pm", "22/12/2026  2:05:09 pm" + g, Kind::Data, "2026-12-22 14:05:09",
        {2550, 2600});
    row("AP h:mm:ss", "2026/12/22  PM 2:05:09" + g, Kind::Data, "2026-12-22 14:05:09",
        {2550, 2600});
    row("Chinese designator", "2026/12/22  " + gbk(u"下午"_s) + "2:05:09" + g, Kind::Data,
        "2026-12-22 14:05:09", {2550, 2600});
    row("M/d/yyyy", "3/24/2026  9:07:03 AM" + g, Kind::Data, "2026-03-24 09:07:03", {2550, 2600});
    // Both 3 and 4 could be the month, so the C locale's day-first order makes this 3 April. The
    // line above needs no such rule, since 24 can only be a day.
    row("day and month undecided take the settings' order", "3/4/2026  9:07:03 AM" + g, Kind::Data,
        "2026-04-03 09:07:03", {2550, 2600});
    row("no groups", "2026/12/22  14:05:09", Kind::Data, "2026-12-22 14:05:09");
    row("comma decimals", "22.12.2026  14:05:09" + group(1, "25,5") + group(2, "-0,06"), Kind::Data,
        "2026-12-22 14:05:09", {2550, -6});
    // The highest node number sets the count, here 3, and the node skipped in between is filled
    // with NoReading. A line without groups, as above, is still data, with zero nodes.
    row("a node left out", "2026/12/22  14:05:09" + group(1, "1") + group(3, "3"), Kind::Data,
        "2026-12-22 14:05:09", {100, NoReading, 300});
    // The value is rounded to hundredths and the original digits are kept beside it, so nothing is
    // lost. A half goes away from zero: 25.455 becomes 2546, 25.454 becomes 2545, and -0.065
    // becomes -7, not -6.
    row("more digits than hundredths", "2026/12/22  14:05:09" + group(1, "25.456"), Kind::Data,
        "2026-12-22 14:05:09", {2546}, {"25.456"});
    row("a third decimal of 5 rounds up", "2026/12/22  14:05:09" + group(1, "25.455"), Kind::Data,
        "2026-12-22 14:05:09", {2546}, {"25.455"});
    row("a third decimal of 4 rounds down", "2026/12/22  14:05:09" + group(1, "25.454"), Kind::Data,
        "2026-12-22 14:05:09", {2545}, {"25.454"});
    row("below zero a third decimal of 5 rounds away from zero",
        "2026/12/22  14:05:09" + group(1, "-0.065"), Kind::Data, "2026-12-22 14:05:09", {-7},
        {"-0.065"});
    row("minus zero", "2026/12/22  14:05:09" + group(1, "-0"), Kind::Data, "2026-12-22 14:05:09",
        {0}, {"-0"});
    // 2550 hundredths would be shown as 25.5, so the text with its trailing zero is kept. The
    // comma of the input has become a point in it.
    row("a trailing zero", "2026/12/22  14:05:09" + group(1, "25,50"), Kind::Data,
        "2026-12-22 14:05:09", {2550}, {"25.50"});
    row("title", DataLog::titleLine(), Kind::Title, "");
    row("blank", "", Kind::Blank, "");

    row("garbage", "hello world", Kind::Bad, "");
    row("binary", QByteArray("\x00\x01\x02\xff\xfe\x08  \x08", 10), Kind::Bad, "");
    row("another program's CSV", "2026-12-22 14:05:09,25.5,26", Kind::Bad, "");
    row("month 13", "2026/13/22  14:05:09" + g, Kind::Bad, "");
    row("hour 24", "2026/12/22  24:05:09" + g, Kind::Bad, "");
    row("13 PM", "12/22/26  13:05:09 PM" + g, Kind::Bad, "");
    row("cut in the seconds", "12/22/26  2:05:1", Kind::Bad, "");
    row("cut after the minutes", "2026/12/22  14:05:", Kind::Bad, "");
    // Minutes and seconds need two digits, though hours may have one. Otherwise a line cut in its
    // seconds, such as 2:05:1 above, would pass for a valid time.
    row("one-digit minutes", "2026/12/22  14:5:09" + g, Kind::Bad, "");
    // The group head cut after its first Chinese character, and in the middle of it.
    const QByteArray head = DataLog::groupHead();
    // The cuts at 8 and 7 bytes below count on this length: byte 8 ends the first two-byte
    // character and byte 7 splits it.
    QCOMPARE(head.size(), 11);
    row("truncated in a group", "2026/12/22  14:05:09" + group(1, "25.5") + head.left(8), Kind::Bad,
        "");
    row("cut in a character", "2026/12/22  14:05:09" + group(1, "25.5") + head.left(7), Kind::Bad,
        "");
    row("truncated after the label", "2026/12/22  14:05:09" + group(1, ""), Kind::Bad, "");
    // Node numbers run from 1 to 50, so 51 and 0 each make the whole line bad instead of just
    // dropping the group.
    row("node 51", "2026/12/22  14:05:09" + group(51, "1"), Kind::Bad, "");
    row("node 0", "2026/12/22  14:05:09" + group(0, "1"), Kind::Bad, "");
    row("a node twice", "2026/12/22  14:05:09" + group(1, "1") + group(1, "2"), Kind::Bad, "");
    row("text after the value", "2026/12/22  14:05:09" + group(1, "25.5C"), Kind::Bad, "");
    // Values are held as hundredths in a signed 16-bit number, at most 32767 or 327.67. 400 would
    // need 40000, so the line is refused rather than the value wrapped round.
    row("beyond two bytes", "2026/12/22  14:05:09" + group(1, "400"), Kind::Bad, "");
    row("only a date", "2026/12/22", Kind::Bad, "");
}

void TestHistoryLineParser::handWrittenLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(QString, time);
    QFETCH(QList<int>, values);
    QFETCH(QByteArrayList, verbatim);

    HistoryLineParser parser(QLocale::c());
    const Parsed parsed = parse(parser, bytes);
    QCOMPARE(int(parsed.kind), kind);
    if (parsed.kind != Kind::Data)
        return;
    QCOMPARE(HistoryText::timestampText(parsed.line.time), time);
    QCOMPARE(parsed.line.nodes, int(values.size()));
    for (qsizetype k = 0; k < values.size(); ++k)
        QCOMPARE(int(parsed.line.values[std::size_t(k)]), values[k]);
    QByteArrayList kept;
    // The texts are compared in the order they were kept; the node number stored with each is not
    // checked here.
    for (const auto &[node, text] : parsed.line.verbatims)
        kept << text;
    QCOMPARE(kept, verbatim);
}

// 3/4/26 reads as March 4 after an M/d/yy line and as 3 April after a d/M/yy one: a file is
// read in one format throughout, the one that matched last.
void TestHistoryLineParser::formatThatMatchedStaysFirst()
{
    // The C locale alone would take 3/4/26 as 3 April, so 4 March below can only come from the
    // month-first line read before it.
    HistoryLineParser american(QLocale::c());
    QCOMPARE(parse(american, "12/22/26  2:05:09 PM").kind, Kind::Data);
    Parsed parsed = parse(american, "3/4/26  2:05:09 PM");
    QCOMPARE(HistoryText::timestampText(parsed.line.time), u"2026-03-04 14:05:09"_s);

    HistoryLineParser british(QLocale::c());
    QCOMPARE(parse(british, "22/12/26  14:05:09").kind, Kind::Data);
    parsed = parse(british, "3/4/26  14:05:09");
    QCOMPARE(HistoryText::timestampText(parsed.line.time), u"2026-04-03 14:05:09"_s);
}

void TestHistoryLineParser::formatChangesPartWay_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QString>("time"); // of the second line

    // Each second form comes just before the first one in the list of forms tried.
    // A file never changes its day and month order or its clock, only the form it writes them in.
    QTest::newRow("date: d/M/yyyy, then d-M-yyyy")
        << u"C"_s << QByteArray("22/12/2026  14:05:09") << QByteArray("23-12-2026  14:05:10")
        << u"2026-12-23 14:05:10"_s;
    QTest::newRow("time: AP h:mm:ss, then h:mm:ss AP")
        << u"C"_s << QByteArray("2026/12/22  PM 2:05:09") << QByteArray("2026/12/22  2:05:10 PM")
        << u"2026-12-22 14:05:10"_s;
    // Korean dates match none of the common forms: only the logger's own form reads them.
    QTest::newRow("date: d.M.yyyy, then the logger's own Korean form")
        << u"ko_KR"_s << QByteArray("22.12.2026  14:05:09") << QByteArray("26. 12. 23.  14:05:10")
        << u"2026-12-23 14:05:10"_s;
    // So are Assamese times, "AP h.mm.ss".
    QTest::newRow("time: AP h:mm:ss, then the logger's own Assamese form")
        << u"as_IN"_s << QByteArray("2026/12/22  PM 2:05:09")
        << QByteArray("22-12-2026  PM 2.05.10") << u"2026-12-22 14:05:10"_s;
}

// A file whose lines change their form part way is still read to its end: the form that
// matched last goes first, and every other form is still tried after it.
void TestHistoryLineParser::formatChangesPartWay()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QString, time);

    // The braces are needed: with round brackets, HistoryLineParser parser(QLocale(locale)) would
    // declare a function that takes a QLocale named locale, not a parser.
    HistoryLineParser parser{QLocale(locale)};
    QCOMPARE(parse(parser, first + group(1, "25.5")).kind, Kind::Data);
    const Parsed parsed = parse(parser, second + group(1, "26"));
    QCOMPARE(parsed.kind, Kind::Data);
    QCOMPARE(HistoryText::timestampText(parsed.line.time), time);
    QCOMPARE(parsed.line.values[0], Hundredths(2600));
}

void TestHistoryLineParser::aFileKeepsItsClockAndOrder_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QStringList>("times"); // empty: a bad line
    // Without its designator 2:05:12 is a valid 24-hour time and would land twelve hours early.
    // The 12-hour line before it makes it bad instead, and the third line shows that a bad line
    // does not change the clock settled on.
    QTest::newRow("cut before the designator")
        << QByteArrayList{"12/22/26  2:05:11 PM", "12/22/26  2:05:12", "12/22/26  2:05:13 PM"}
        << QStringList{u"2026-12-22 14:05:11"_s, QString(), u"2026-12-22 14:05:13"_s};
    QTest::newRow("a 24-hour file refuses a designator")
        << QByteArrayList{"2026/12/22  14:05:11", "2026/12/22  2:05:12 PM"}
        << QStringList{u"2026-12-22 14:05:11"_s, QString()};
    QTest::newRow("day first once 13 decides")
        << QByteArrayList{"13/04/26  10:00:00", "01/04/26  10:00:00", "04/13/26  10:00:00"}
        << QStringList{u"2026-04-13 10:00:00"_s, u"2026-04-01 10:00:00"_s, QString()};
    // The last line writes its year with four digits, so another form is tried for it, yet the
    // order settled by the first line holds there too and month 13 is refused.
    QTest::newRow("month first once 13 decides")
        << QByteArrayList{"04/13/26  10:00:00", "01/04/26  10:00:00", "13/04/2026  10:00:00"}
        << QStringList{u"2026-04-13 10:00:00"_s, u"2026-01-04 10:00:00"_s, QString()};
}

// One parser reads one file: the clock and the order of day and month do not change in it.
void TestHistoryLineParser::aFileKeepsItsClockAndOrder()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(QStringList, times);
    HistoryLineParser parser(QLocale::c());
    QStringList read;
    for (const QByteArray &bytes : lines) {
        const Parsed parsed = parse(parser, bytes);
        read << (parsed.kind == Kind::Data ? HistoryText::timestampText(parsed.line.time)
                                           : QString());
    }
    QCOMPARE(read, times);
    QVERIFY(!parser.isDateOrderAssumed());
    QVERIFY(!parser.needsReread());
}

// Undecided dates take the settings' order (day first in C); a later date that only the other
// order reads decides it, and the lines before must be read again.
void TestHistoryLineParser::anOrderDecidedLateAsksForAReread()
{
    HistoryLineParser parser(QLocale::c());
    Parsed parsed = parse(parser, "01/04/26  10:00:00");
    QCOMPARE(HistoryText::timestampText(parsed.line.time), u"2026-04-01 10:00:00"_s);
    QVERIFY(parser.isDateOrderAssumed());
    QVERIFY(!parser.needsReread());
    QCOMPARE(parse(parser, "12/04/26  10:00:00").kind, Kind::Data);
    QVERIFY(!parser.needsReread());
    // Read alike either way: it decides nothing.
    QCOMPARE(parse(parser, "04/04/26  10:00:00").kind, Kind::Data);
    QVERIFY(parser.isDateOrderAssumed());
    // Day first would make 13 the month, so this line can only be month first. The two dates read
    // before as 1 and 12 April were then 4 January and 4 December, which is why a reread is asked
    // for.
    QCOMPARE(parse(parser, "12/13/26  10:00:00").kind, Kind::Data);
    QVERIFY(parser.needsReread());
    QVERIFY(!parser.isDateOrderAssumed());
    // rewind() clears the request but keeps the order that was decided. If it forgot that too, the
    // second pass would assume day first again and ask for another reread at the same line,
    // without end.
    parser.rewind();
    QVERIFY(!parser.needsReread());
    parsed = parse(parser, "01/04/26  10:00:00");
    QCOMPARE(HistoryText::timestampText(parsed.line.time), u"2026-01-04 10:00:00"_s);

    // Settings that put the month first assume it, and a day above 12 agrees.
    HistoryLineParser american(QLocale(u"en_US"_s));
    parsed = parse(american, "01/04/26  10:00:00 AM");
    QCOMPARE(HistoryText::timestampText(parsed.line.time), u"2026-01-04 10:00:00"_s);
    QCOMPARE(parse(american, "01/13/26  10:00:00 AM").kind, Kind::Data);
    QVERIFY(!american.needsReread());
}

void TestHistoryLineParser::twoDigitYearNearestTheFilesTime_data()
{
    QTest::addColumn<QString>("locale"); // this machine's settings
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QDate>("fileTime");
    QTest::addColumn<QString>("time");
    // The same bytes appear in this entry and the next. 26/12/22 may be 22 December 2026 or 26
    // December 2022, and the file's time, one day after the one or the other, picks the reading.
    QTest::newRow("yy/MM/dd of 2026") << u"C"_s << QByteArray("26/12/22  14:05:09")
                                      << QDate(2026, 12, 23) << u"2026-12-22 14:05:09"_s;
    QTest::newRow("dd/MM/yy of 2022") << u"C"_s << QByteArray("26/12/22  14:05:09")
                                      << QDate(2022, 12, 27) << u"2022-12-26 14:05:09"_s;
    QTest::newRow("Korean: yy. M. d. AP h:mm:ss")
        << u"C"_s << QByteArray("26. 12. 22.  PM 2:06:29") << QDate(2026, 12, 22)
        << u"2026-12-22 14:06:29"_s;
    // This machine's own form reads the line: the logger here wrote it, whatever its year.
    QTest::newRow("own Korean form, far from the file's time")
        << u"ko_KR"_s << QByteArray("04. 3. 12.  PM 2:06:29") << QDate(2026, 12, 22)
        << u"2004-03-12 14:06:29"_s;
    // Read year first, 12/3/04 would be 4 March 2012, which is nearer to the file's time. The
    // settings' own day-first form still wins, so nearness counts only where that form does not
    // read the line.
    QTest::newRow("own d/M/yy form, far from the file's time")
        << u"es_MX"_s << QByteArray("12/3/04  14:06:29") << QDate(2026, 12, 22)
        << u"2004-03-12 14:06:29"_s;
}
void TestHistoryLineParser::twoDigitYearNearestTheFilesTime()
{
    QFETCH(QString, locale);
    QFETCH(QByteArray, bytes);
    QFETCH(QDate, fileTime);
    HistoryLineParser parser{QLocale(locale)};
    // The file's date goes in as a Julian day number, and before the first line, since it helps to
    // choose the form for that line.
    parser.setReferenceDay(fileTime.toJulianDay());
    const Parsed parsed = parse(parser, bytes);
    QCOMPARE(parsed.kind, Kind::Data);
    QTEST(HistoryText::timestampText(parsed.line.time), "time");
}

void TestHistoryLineParser::everyLocalesLinesReadAnywhere_data()
{
    QTest::addColumn<QString>("reader");
    for (const char *name : {"C", "de_DE", "zh_CN", "en_US"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The logger's lines under every locale Qt knows, read with other settings: day 22, so that
// the order of day and month is decided by the line itself; where a two-digit year may stand
// for the day (26/12/22), the date nearest the file's time is taken, here the line's own day.
void TestHistoryLineParser::everyLocalesLinesReadAnywhere()
{
    QFETCH(QString, reader);
    AcquisitionState state;
    state.NodeTemps[1] = 25.5;
    QStringList wrong;
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    for (const QLocale &writer : locales) {
        // The second time has a one-digit hour but keeps day 22. Morning would not do here, as 4
        // March is ambiguous to a reader with other settings.
        for (const QDateTime &when : {Afternoon, QDateTime(QDate(2026, 12, 22), QTime(9, 7, 3))}) {
            const DataLog log([when] { return when; });
            // A new parser for each line, because what one locale's line settles would make the
            // next locale's line bad or misread.
            HistoryLineParser parser{QLocale(reader)};
            parser.setReferenceDay(when.date().toJulianDay());
            const Parsed parsed = parse(parser, log.dataLine(state, 1, writer));
            if (parsed.kind != Kind::Data ||
                HistoryText::timestampText(parsed.line.time) !=
                    when.toString(u"yyyy-MM-dd HH:mm:ss"_s) ||
                parsed.line.values[0] != 2550)
                wrong << writer.name() + u' ' +
                             QString::fromLocal8Bit(log.dataLine(state, 1, writer));
        }
    }
    // Failures are gathered over the whole loop and the first ten shown, so one run tells which
    // locales go wrong together.
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(u"; "_s)));
    // Guards against passing on nothing: with an empty list of locales the loop above would find
    // no fault.
    QVERIFY(locales.size() > 300);
}

void TestHistoryLineParser::generatorWritesWhatTheLoggerWrites_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    for (const char *name : {"C", "en_US", "de_DE", "zh_CN"}) {
        QTest::addRow("%s afternoon", name) << QString::fromLatin1(name) << Afternoon;
        QTest::addRow("%s morning", name) << QString::fromLatin1(name) << Morning;
    }
}

// The tests and benchmarks read files from the generator; they must be the logger's bytes.
void TestHistoryLineParser::generatorWritesWhatTheLoggerWrites()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    const QLocale settings(locale);
    const HistoryDataGenerator generator(50, settings, 7);
    // The time printed comes from when and the values from second, two separate inputs. The
    // seconds tried include the first and last of a day, 0 and 86399, and one at half the spike
    // interval.
    for (const qint64 second : {qint64(0), qint64(1), generator.spikeEvery() / 2, qint64(86399)}) {
        AcquisitionState state;
        // The generator gives hundredths and the state holds whole units, so 2550 has to become
        // 25.5. Dividing by 100.0 rather than 100 keeps the decimals if the value is an integer.
        // Node 0 is not set, as nodes start at 1.
        for (int k = 1; k <= 50; ++k)
            state.NodeTemps[std::size_t(k)] = generator.valueAt(k, second) / 100.0;
        const DataLog log([when] { return when; });
        QCOMPARE(generator.line(when, second), log.dataLine(state, 50, settings));
    }
}

QTEST_GUILESS_MAIN(TestHistoryLineParser)
#include "tst_historylineparser.moc"
