#include "core/displaytexts.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDisplayTexts : public QObject
{
    Q_OBJECT

private slots:
    void timeText_data();
    void timeText();
    void timeFormatKeepsQuotedText();
    void timeNeverShowsAZone();
    void dateText_data();
    void dateText();
    void numberText_data();
    void numberText();
    void numberTextOfEveryFrameValue();
    void integerText();
};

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
    QTest::newRow("zh_CN zone leads") << "zh_CN" << QTime(14, 5, 9) << "14:05:09";
    QTest::newRow("ca_ES zone in brackets") << "ca_ES" << QTime(14, 5, 9) << "14:05:09";
    QTest::newRow("be_BY zone after a comma") << "be_BY" << QTime(14, 5, 9) << "14:05:09";
}

void TestDisplayTexts::timeText()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(DisplayTexts::timeText(time, QLocale(locale)), text);
}

// A quoted 't' is text, not the zone field: French formats spell out "h", "min" and "s".
void TestDisplayTexts::timeFormatKeepsQuotedText()
{
    const QLocale french(QLocale::French, QLocale::Canada);
    QCOMPARE(french.timeFormat(QLocale::LongFormat), u"HH 'h' mm 'min' ss 's' t");
    QCOMPARE(DisplayTexts::timeFormat(french), u"HH 'h' mm 'min' ss 's'");
    QCOMPARE(DisplayTexts::timeText(QTime(14, 5, 9), french), u"14 h 05 min 09 s");
}

// Whatever the locale, the zone field and its separators are gone and the text still shows
// the seconds: the time at 14:05:09 and at 14:05:38 differ.
void TestDisplayTexts::timeNeverShowsAZone()
{
    const QList<QLocale> all =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    QVERIFY(all.size() > 100);
    for (const QLocale &locale : all) {
        const QString format = DisplayTexts::timeFormat(locale);
        bool quoted = false;
        for (QChar c : format) {
            if (c == u'\'')
                quoted = !quoted;
            else if (!quoted && c == u't')
                QFAIL(qPrintable(locale.name() + u": "_s + format));
        }
        QVERIFY2(!format.endsWith(u' ') && !format.startsWith(u' ') && !format.contains(u"()") &&
                     !format.contains(u"[]") && !format.endsWith(u','),
                 qPrintable(locale.name() + u": "_s + format));
        QVERIFY2(DisplayTexts::timeText(QTime(14, 5, 9), locale) !=
                     DisplayTexts::timeText(QTime(14, 5, 38), locale),
                 qPrintable(locale.name()));
    }
}

void TestDisplayTexts::dateText_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    QTest::newRow("C") << "C"
                       << "22 Dec 2025";
    QTest::newRow("en_US") << "en_US"
                           << "12/22/25";
    QTest::newRow("de_DE") << "de_DE"
                           << "22.12.25";
    QTest::newRow("zh_CN") << "zh_CN"
                           << "2025/12/22";
}

void TestDisplayTexts::dateText()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(DisplayTexts::dateText(QDate(2025, 12, 22), QLocale(locale)), text);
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
