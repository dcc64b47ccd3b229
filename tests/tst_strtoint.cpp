/*
 * Pins down which texts StrToInt turns into an int and which it refuses with an AppError. Qt Test
 * calls each _data slot first, then runs the slot of the same name once per row, fetching the
 * columns by name. Accepted are leading blanks, one sign, one hex prefix and digits, in that
 * order.
 */
#include "core/apperror.h"
#include "core/strtoint.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestStrToInt : public QObject
{
    Q_OBJECT

private slots:
    void converts_data();
    void converts();
    void rejects_data();
    void rejects();
};

void TestStrToInt::converts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << "9600" << 9600;
    QTest::newRow("leading blank") << " 9600" << 9600;
    QTest::newRow("several leading blanks") << "   115200" << 115200;
    QTest::newRow("plus sign") << "+9600" << 9600;
    QTest::newRow("minus one") << "-1" << -1;
    QTest::newRow("leading zeros") << "0009600" << 9600;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("dollar hex") << "$1C200" << 115200;
    QTest::newRow("0x hex") << "0x1C200" << 115200;
    QTest::newRow("0X hex lower digits") << "0X1c200" << 115200;
    QTest::newRow("x hex") << "x10" << 16;
    QTest::newRow("X hex") << "X10" << 16;
    QTest::newRow("sign before the prefix") << "-$10" << -16;
    QTest::newRow("blank sign prefix") << " +0x10" << 16;
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // The literal 2147483648 does not fit an int, so the smallest value is built by subtraction.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("hex largest positive") << "$7FFFFFFF" << 2147483647;
    // Hex is taken as a 32-bit pattern: $FFFFFFFF is 4294967295 unsigned and comes out as -1,
    // while decimal stops at 2147483647.
    QTest::newRow("hex all bits wrap") << "$FFFFFFFF" << -1;
    QTest::newRow("hex top bit wraps") << "0x80000000" << int(-2147483647 - 1);
    // Nine digits pass because the value counts, not the length; $100000000, also nine digits,
    // needs a 33rd bit and is refused.
    QTest::newRow("hex leading zeros beyond 8 digits") << "$000000010" << 16;
}

void TestStrToInt::converts()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text), value);
}

void TestStrToInt::rejects_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << "";
    QTest::newRow("blank only") << " ";
    QTest::newRow("leading tab") << "\t9600";
    QTest::newRow("tab among leading blanks") << " \t 9600";
    QTest::newRow("leading line feed") << "\n9600";
    QTest::newRow("leading carriage return") << "\r9600";
    // Built from a QChar because a plain C string would end at the NUL and leave an empty text.
    QTest::newRow("leading NUL") << QString(QChar(0)) + u"9600"_s;
    QTest::newRow("leading unit separator") << QString(QChar(0x1F)) + u"9600"_s;
    QTest::newRow("leading no-break space") << u"\u00a09600"_s;
    QTest::newRow("leading ideographic space") << u"\u30009600"_s;
    QTest::newRow("trailing blank") << "9600 ";
    QTest::newRow("letter inside") << "96a0";
    QTest::newRow("letters") << "abc";
    QTest::newRow("two signs") << "--1";
    QTest::newRow("sign only") << "-";
    QTest::newRow("blank after the sign") << "- 1";
    QTest::newRow("prefix only 0x") << "0x";
    QTest::newRow("prefix only dollar") << "$";
    QTest::newRow("prefix after the digits") << "10x";
    QTest::newRow("two prefixes") << "$0x10";
    QTest::newRow("one past the largest") << "2147483648";
    QTest::newRow("one past the smallest") << "-2147483649";
    QTest::newRow("far too large") << "99999999999999999999999";
    QTest::newRow("hex beyond 32 bits") << "$100000000";
    QTest::newRow("decimal point") << "9600.0";
    // Unicode classes these as decimal digits too, but only ASCII ones count.
    QTest::newRow("fullwidth digits") << QString::fromUtf8("９６００");
    QTest::newRow("hex digit g") << "$1g";
}

void TestStrToInt::rejects()
{
    QFETCH(QString, text);
    try {
        StrToInt(text);
        // Reached only if StrToInt returns; QFAIL then records the failure and leaves the slot.
        QFAIL("no error raised");
    } catch (const AppError &error) {
        // The message quotes the input unaltered, blanks included: "9600 " gives '9600 ' is not a
        // valid integer value.
        QCOMPARE(error.message(), u'\'' + text + u"' is not a valid integer value"_s);
    }
}

QTEST_GUILESS_MAIN(TestStrToInt)
#include "tst_strtoint.moc"
