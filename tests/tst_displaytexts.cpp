#include "core/datalog.h"
#include "core/displaytexts.h"

#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDate Winter(2025, 12, 22);
const QDate Spring(2026, 3, 14); // a one-digit month and a two-digit day show M against MM
const QTime Morning(9, 5, 7);    // a one-digit hour shows h against hh
const QTime Afternoon(14, 5, 7);

// The values of numberTexts, in order, and what the data line holds in NodeTemps 1 to 5.
const QList<double> Values = {25.5, 26.0, 0.0, -0.06, 254.99};

QList<QLocale> everyLocale()
{
    return QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript,
                                    QLocale::AnyTerritory);
}

// The first non-ASCII digit in a text, if any.
QString foreignDigit(const QString &text)
{
    for (QChar c : text) {
        if (c.isDigit() && (c < u'0' || c > u'9'))
            return QString(c);
    }
    return QString();
}

bool gbkHolds(const QString &text)
{
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    return !encoder.hasError() && !bytes.contains('?');
}

// Reading a time back as the header says a history reader should.
QTime readTime(QString text, const QLocale &locale)
{
    QString am = DisplayTexts::amText(locale);
    QString pm = DisplayTexts::pmText(locale);
    // The longer first, in case one designator holds the other.
    if (am.size() > pm.size())
        text.replace(am, u"AM"_s).replace(pm, u"PM"_s);
    else
        text.replace(pm, u"PM"_s).replace(am, u"AM"_s);
    return QLocale::c().toTime(text, DisplayTexts::timeFormat(locale));
}

QDate readDate(const QString &text, const QLocale &locale)
{
    const QDate date = QLocale::c().toDate(text, DisplayTexts::dateFormat(locale));
    // Qt 6.4 reads a two-digit year as 19yy.
    return date.year() < 2000 ? date.addYears(100) : date;
}

AcquisitionState fiveNodes()
{
    AcquisitionState state;
    for (qsizetype k = 0; k < Values.size(); ++k)
        state.NodeTemps[std::size_t(k + 1)] = Values[k];
    return state;
}

// The reading group of node k: blank, blank, backspace, "-> 节点:", k, blank, blank, "温度:".
QByteArray group(int node, const QString &temperature)
{
    return "  \b-> \xbd\xda\xb5\xe3:" + QByteArray::number(node) +
           "  \xce\xc2\xb6\xc8:" + temperature.toLatin1();
}

} // namespace

class TestDisplayTexts : public QObject
{
    Q_OBJECT

private slots:
    void localeTexts_data();
    void localeTexts();
    void dataLine_data();
    void dataLine();
    void everyLocaleWritesAsciiDigitsInGbk();
    void timeText_data();
    void timeText();
    void formats_data();
    void formats();
    void numberText_data();
    void numberText();
    void numberTextOfEveryFrameValue();
    void integerText();
};

// One row per regional setting: what the data file, the chart and the LED clock show.
void TestDisplayTexts::localeTexts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("winter");
    QTest::addColumn<QString>("spring");
    QTest::addColumn<QString>("morning");
    QTest::addColumn<QString>("afternoon");
    QTest::addColumn<QStringList>("numbers");

    const QStringList point = {u"25.5"_s, u"26"_s, u"0"_s, u"-0.06"_s, u"254.99"_s};
    const QStringList comma = {u"25,5"_s, u"26"_s, u"0"_s, u"-0,06"_s, u"254,99"_s};

    // The C locale's short date names the month: ISO 8601 takes its place.
    QTest::newRow("C") << "C"
                       << "2025-12-22"
                       << "2026-03-14"
                       << "09:05:07"
                       << "14:05:07" << point;
    QTest::newRow("en_US") << "en_US"
                           << "12/22/25"
                           << "3/14/26"
                           << "9:05:07 AM"
                           << "2:05:07 PM" << point;
    QTest::newRow("de_DE") << "de_DE"
                           << "22.12.25"
                           << "14.03.26"
                           << "09:05:07"
                           << "14:05:07" << comma;
    QTest::newRow("zh_CN") << "zh_CN"
                           << "2025/12/22"
                           << "2026/3/14"
                           << "09:05:07"
                           << "14:05:07" << point;
    // 오전/오후 have no GBK form; the designator still leads.
    QTest::newRow("ko_KR") << "ko_KR"
                           << "25. 12. 22."
                           << "26. 3. 14."
                           << "AM 9:05:07"
                           << "PM 2:05:07" << point;
    // Arabic-Indic digits, the Arabic decimal separator, ص/م and the marks around the date
    // separators all have no GBK form.
    QTest::newRow("ar_EG") << "ar_EG"
                           << "22/12/2025"
                           << "14/3/2026"
                           << "9:05:07 AM"
                           << "2:05:07 PM" << point;
    QTest::newRow("fa_IR") << "fa_IR"
                           << "2025/12/22"
                           << "2026/3/14"
                           << "9:05:07"
                           << "14:05:07" << point;
    // "HH 'h' mm": a word between hours and minutes is no time separator.
    QTest::newRow("fr_CA") << "fr_CA"
                           << "2025-12-22"
                           << "2026-03-14"
                           << "09:05:07"
                           << "14:05:07" << comma;
    QTest::newRow("fi_FI") << "fi_FI"
                           << "22.12.2025"
                           << "14.3.2026"
                           << "9.05.07"
                           << "14.05.07" << comma;
    QTest::newRow("hi_IN") << "hi_IN"
                           << "22/12/25"
                           << "14/3/26"
                           << "9:05:07 AM"
                           << "2:05:07 PM" << point;
}

void TestDisplayTexts::localeTexts()
{
    QFETCH(QString, locale);
    QFETCH(QString, winter);
    QFETCH(QString, spring);
    QFETCH(QString, morning);
    QFETCH(QString, afternoon);
    QFETCH(QStringList, numbers);

    const QLocale settings(locale);
    QCOMPARE(DisplayTexts::dateText(Winter, settings), winter);
    QCOMPARE(DisplayTexts::dateText(Spring, settings), spring);
    QCOMPARE(DisplayTexts::timeText(Morning, settings), morning);
    QCOMPARE(DisplayTexts::timeText(Afternoon, settings), afternoon);
    QStringList texts;
    for (double value : Values)
        texts << DisplayTexts::numberText(value, settings);
    QCOMPARE(texts, numbers);
}

void TestDisplayTexts::dataLine_data()
{
    localeTexts_data();
}

// The line the data file gets: the same texts, byte for byte, around the GBK fixed texts.
void TestDisplayTexts::dataLine()
{
    QFETCH(QString, locale);
    QFETCH(QString, spring);
    QFETCH(QString, afternoon);
    QFETCH(QStringList, numbers);

    QByteArray expected = spring.toLatin1() + "  " + afternoon.toLatin1();
    for (qsizetype k = 0; k < numbers.size(); ++k)
        expected += group(int(k + 1), numbers[k]);
    expected += "\r\n";

    const DataLog log([] { return QDateTime(Spring, Afternoon); });
    QCOMPARE(log.dataLine(fiveNodes(), 5, QLocale(locale)), expected);
}

// Whatever the settings: ASCII digits, nothing GBK turns into "?", and the texts read back
// through the published formats to the time and date they were made from.
void TestDisplayTexts::everyLocaleWritesAsciiDigitsInGbk()
{
    const QList<QLocale> all = everyLocale();
    QVERIFY(all.size() > 100);
    const QList<QTime> times = {QTime(0, 0, 0), Morning, QTime(12, 30, 45), Afternoon,
                                QTime(23, 59, 59)};
    const DataLog log([] { return QDateTime(Spring, Afternoon); });
    QStringDecoder fromGbk("GBK");
    for (const QLocale &locale : all) {
        const QString name = locale.name() + u": "_s;
        QStringList texts;
        for (const QTime &time : times) {
            const QString text = DisplayTexts::timeText(time, locale);
            QCOMPARE(readTime(text, locale), time);
            texts << text;
        }
        for (const QDate &date : {Winter, Spring}) {
            const QString text = DisplayTexts::dateText(date, locale);
            QVERIFY2(readDate(text, locale) == date,
                     qPrintable(name + text + u" / "_s + DisplayTexts::dateFormat(locale)));
            texts << text;
        }
        for (double value : Values)
            texts << DisplayTexts::numberText(value, locale);
        for (const QString &text : std::as_const(texts)) {
            QVERIFY2(foreignDigit(text).isEmpty(), qPrintable(name + text));
            QVERIFY2(gbkHolds(text), qPrintable(name + text));
        }

        const QByteArray line = log.dataLine(fiveNodes(), 5, locale);
        QVERIFY2(!line.contains('?'), qPrintable(name + fromGbk.decode(line)));
        QVERIFY2(foreignDigit(fromGbk.decode(line)).isEmpty(), qPrintable(name));
    }
    QVERIFY(!fromGbk.hasError());
}

void TestDisplayTexts::timeText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");

    QTest::newRow("C afternoon") << "C" << QTime(14, 5, 9) << "14:05:09";
    QTest::newRow("C midnight") << "C" << QTime(0, 0, 0) << "00:00:00";
    QTest::newRow("de_DE afternoon") << "de_DE" << QTime(14, 5, 9) << "14:05:09";
    QTest::newRow("en_US afternoon") << "en_US" << QTime(14, 5, 9) << "2:05:09 PM";
    QTest::newRow("en_US morning") << "en_US" << QTime(9, 30, 0) << "9:30:00 AM";
    QTest::newRow("en_US midnight") << "en_US" << QTime(0, 0, 1) << "12:00:01 AM";
    QTest::newRow("en_US noon") << "en_US" << QTime(12, 0, 0) << "12:00:00 PM";
    QTest::newRow("zh_CN afternoon") << "zh_CN" << QTime(14, 5, 9) << "14:05:09";
    // The long formats' time zones, in brackets or after a comma, never show.
    QTest::newRow("ca_ES") << "ca_ES" << QTime(14, 5, 9) << "14:05:09";
    QTest::newRow("be_BY") << "be_BY" << QTime(14, 5, 9) << "14:05:09";
    // Designators GBK holds are kept, written without a gap as the settings do.
    QTest::newRow("zh_HK leading designator") << "zh_HK" << QTime(14, 5, 9) << u"下午2:05:09"_s;
    QTest::newRow("zh_TW day period") << "zh_TW" << QTime(9, 5, 9) << u"上午9:05:09"_s;
    QTest::newRow("gu_IN twelve hours, leading zero") << "gu_IN" << QTime(9, 5, 9) << "09:05:09 AM";
    QTest::newRow("en_AU designator in upper case") << "en_AU" << QTime(21, 5, 9) << "9:05:09 PM";
    // da manhã has no GBK form: both halves of the day take the ASCII pair.
    QTest::newRow("pt_MO designators as a pair") << "pt_MO" << QTime(14, 5, 9) << "2:05:09 PM";
    QTest::newRow("da_DK full stop") << "da_DK" << QTime(9, 5, 9) << "09.05.09";
    // Text after the minutes ("ч.") is no part of a time text.
    QTest::newRow("bg_BG hour word dropped") << "bg_BG" << QTime(14, 5, 9) << "14:05:09";
}

void TestDisplayTexts::timeText()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(DisplayTexts::timeText(time, QLocale(locale)), text);
}

// The formats a history reader parses with: the ones the texts are made from.
void TestDisplayTexts::formats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("date");

    QTest::newRow("C") << "C"
                       << "HH:mm:ss"
                       << "yyyy-MM-dd";
    QTest::newRow("en_US") << "en_US"
                           << "h:mm:ss AP"
                           << "M/d/yy";
    QTest::newRow("ko_KR") << "ko_KR"
                           << "AP h:mm:ss"
                           << "yy. M. d.";
    QTest::newRow("ar_EG") << "ar_EG"
                           << "h:mm:ss AP"
                           << "d/M/yyyy";
    QTest::newRow("fi_FI") << "fi_FI"
                           << "H.mm.ss"
                           << "d.M.yyyy";
    QTest::newRow("fr_CA") << "fr_CA"
                           << "HH:mm:ss"
                           << "yyyy-MM-dd";
    QTest::newRow("zh_HK") << "zh_HK"
                           << "APh:mm:ss"
                           << "d/M/yyyy";
    QTest::newRow("zh_TW") << "zh_TW"
                           << "Aph:mm:ss"
                           << "yyyy/M/d";
    // Literal letters are quoted, so that Qt reads no field in them.
    QTest::newRow("bg_BG") << "bg_BG"
                           << "H:mm:ss" << u"d.MM.yy' г.'"_s;
}

void TestDisplayTexts::formats()
{
    QFETCH(QString, locale);
    QFETCH(QString, time);
    QFETCH(QString, date);
    QCOMPARE(DisplayTexts::timeFormat(QLocale(locale)), time);
    QCOMPARE(DisplayTexts::dateFormat(QLocale(locale)), date);
}

void TestDisplayTexts::numberText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("C half") << "C" << 25.5 << "25.5";
    QTest::newRow("C whole drops the point") << "C" << 26.0 << "26";
    QTest::newRow("C zero") << "C" << 0.0 << "0";
    QTest::newRow("C negative zero") << "C" << -0.0 << "0";
    QTest::newRow("C hundredths") << "C" << 254.99 << "254.99";
    QTest::newRow("C top of the range") << "C" << 254.0 + 254 / 100.0 << "256.54";
    QTest::newRow("C bottom of the range") << "C" << -1.0 + -1 / 100.0 << "-1.01";
    QTest::newRow("C smallest step") << "C" << 0.01 << "0.01";
    QTest::newRow("C noise cut at 15 digits") << "C" << 26.500000000000004 << "26.5";
    QTest::newRow("C noise of a decoded sum") << "C" << 1.0 + 14 / 100.0 << "1.14";
    QTest::newRow("C noise below zero") << "C" << -1.0 + 41 / 100.0 << "-0.59";
    QTest::newRow("C noise shows at the 15th digit")
        << "C" << -1.0 + 94 / 100.0 << "-0.0600000000000001";
    QTest::newRow("C fifteen digits kept") << "C" << 1.23456789012345 << "1.23456789012345";
    QTest::newRow("de_DE comma") << "de_DE" << 25.5 << "25,5";
    QTest::newRow("de_DE whole") << "de_DE" << 26.0 << "26";
    QTest::newRow("de_DE no group separator") << "de_DE" << 1234.5 << "1234,5";
    QTest::newRow("en_US no group separator") << "en_US" << 1234.5 << "1234.5";
    QTest::newRow("en_US hundredths") << "en_US" << 254.99 << "254.99";
    QTest::newRow("zh_CN half") << "zh_CN" << 25.5 << "25.5";
    QTest::newRow("zh_CN zero") << "zh_CN" << 0.0 << "0";
    QTest::newRow("ar_EG no group separator") << "ar_EG" << 1234.5 << "1234.5";
}

void TestDisplayTexts::numberText()
{
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(DisplayTexts::numberText(value, QLocale(locale)), text);
}

// Every value a frame can carry prints in plain notation. With a whole-degree byte of one or
// more the text is the reading's hundredths, the sum's rounding noise gone.
void TestDisplayTexts::numberTextOfEveryFrameValue()
{
    for (int whole = -1; whole <= 254; ++whole) {
        for (int hundredths = -1; hundredths <= 254; ++hundredths) {
            const double value = whole + hundredths / 100.0;
            const QString text = DisplayTexts::numberText(value, QLocale::c());
            QVERIFY2(!text.contains(u'e') && !text.contains(u'E'), qPrintable(text));
            if (whole < 0)
                continue;
            QVERIFY2(text.size() <= 6, qPrintable(text));
            QCOMPARE(text.toDouble(), (whole * 100 + hundredths) / 100.0);
        }
    }
}

void TestDisplayTexts::integerText()
{
    QCOMPARE(DisplayTexts::integerText(1), u"1");
    QCOMPARE(DisplayTexts::integerText(50), u"50");
    QCOMPARE(DisplayTexts::integerText(-7), u"-7");
    QCOMPARE(DisplayTexts::integerText(1234567), u"1234567");
}

QTEST_GUILESS_MAIN(TestDisplayTexts)
#include "tst_displaytexts.moc"
