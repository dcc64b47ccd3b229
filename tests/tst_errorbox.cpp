/*
 * Checks how ErrorBox turns failures into message boxes: the text shown, the look of the box, the
 * exceptions guard() catches and the limit of one box at a time. show() and guard() return while
 * the box is still open, so a test reads the box through openBox() and counts what is on screen
 * with visibleBoxes(). After closing a box the tests poll until openBox() is null, because its
 * release may need a turn of the event loop.
 */
#include "tests/visibleboxes.h"
#include "core/apptitles.h"
#include "ui/errorbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: each row of the _data slot becomes one call of the slot without
    // that suffix.
    void addsFullStopAfterHigherCodes_data();
    void addsFullStopAfterHigherCodes();
    void showsCriticalBoxUnderApplicationTitle();
    void guardCatchesEveryFailure_data();
    void guardCatchesEveryFailure();
    void opensAtMostOneBox();
    void eventLoopRunsWhileOpen();
};

void TestErrorBox::addsFullStopAfterHigherCodes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ends in a letter")
        << u"Error opening serial port"_s << u"Error opening serial port."_s;
    // A full stop is added only when the last character's code is above that of the full stop
    // itself, 46. A blank is 32 and leaves the text as it is, while the slash further down is 47
    // and gets one.
    QTest::newRow("ends in a blank")
        << u"File handle is not a comm handle "_s << u"File handle is not a comm handle "_s;
    QTest::newRow("ends in a full stop") << u"Cannot open file \"a.txt\". Is a directory."_s
                                         << u"Cannot open file \"a.txt\". Is a directory."_s;
    QTest::newRow("ends in a closing bracket") << u"failed (code 5)"_s << u"failed (code 5)"_s;
    QTest::newRow("ends in an apostrophe") << u"'abc'"_s << u"'abc'"_s;
    QTest::newRow("ends in a slash, just above the full stop") << u"a/"_s << u"a/."_s;
    QTest::newRow("ends in a digit") << u"code 5"_s << u"code 5."_s;
    QTest::newRow("ends in a Chinese character") << u"打开失败"_s << u"打开失败."_s;
    QTest::newRow("empty stays empty") << QString() << QString();
}

void TestErrorBox::addsFullStopAfterHigherCodes()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBox::displayText(message), shown);
}

void TestErrorBox::showsCriticalBoxUnderApplicationTitle()
{
    ErrorBox errorBox(nullptr);
    errorBox.show(u"Error opening serial port"_s);
    QMessageBox *box = errorBox.openBox();
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), AppTitles::applicationTitle());
    QCOMPARE(box->text(), u"Error opening serial port."_s);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);

    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!errorBox.openBox());
    QCOMPARE(visibleBoxes().size(), 0);
}

void TestErrorBox::guardCatchesEveryFailure_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("application error") << 0 << u"'abc' is not a valid integer value."_s;
    QTest::newRow("standard exception") << 1 << u"out of range."_s;
}

void TestErrorBox::guardCatchesEveryFailure()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);

    ErrorBox errorBox(nullptr);
    const auto fail = [kind] {
        if (kind == 0)
            throw AppError(u"'abc' is not a valid integer value"_s);
        throw std::out_of_range("out of range");
    };
    // Stays false only if the throw leaves the guarded function at once: guard() swallows the
    // exception but does not resume the work.
    bool after = false;
    errorBox.guard([&] {
        fail();
        after = true;
    });
    QVERIFY(!after);
    QVERIFY(errorBox.openBox());
    QCOMPARE(errorBox.openBox()->text(), shown);
}

void TestErrorBox::opensAtMostOneBox()
{
    ErrorBox errorBox(nullptr);
    errorBox.show(u"first failure"_s);
    // Failures of later events while the first box is still open.
    errorBox.show(u"second failure"_s);
    // A failure caught by guard() is dropped like one given to show() while a box is open.
    errorBox.guard([] { throw AppError(u"third failure"_s); });
    QCOMPARE(visibleBoxes().size(), 1);
    QCOMPARE(errorBox.openBox()->text(), u"first failure."_s);

    errorBox.openBox()->accept();
    QTRY_VERIFY(!errorBox.openBox());
    QCOMPARE(visibleBoxes().size(), 0);

    // The dropped failures do not come back: the next one opens a box of its own.
    errorBox.show(u"fourth failure"_s);
    QCOMPARE(visibleBoxes().size(), 1);
    QCOMPARE(errorBox.openBox()->text(), u"fourth failure."_s);
}

void TestErrorBox::eventLoopRunsWhileOpen()
{
    ErrorBox errorBox(nullptr);
    int ticks = 0;
    // Declared after errorBox and ticks, which its handler holds by reference, so it is destroyed,
    // and stops firing, before either of them.
    QTimer timer;
    timer.setInterval(5);
    // A timer whose own handler opens the box must keep firing.
    connect(&timer, &QTimer::timeout, this, [&] {
        ++ticks;
        errorBox.guard([] { throw AppError(u"tick failed"_s); });
    });
    timer.start();
    // Five ticks mean that guard() came back each time with the box still open. Had the first call
    // waited for the box to close, the handler would still be running and Qt would not fire the
    // same timer again, so ticks would stay at 1.
    QTRY_VERIFY(ticks >= 5);
    QVERIFY(errorBox.openBox());
    QCOMPARE(visibleBoxes().size(), 1);
}

QTEST_MAIN(TestErrorBox)
#include "tst_errorbox.moc"
