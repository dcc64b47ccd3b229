/*
 * Checks that clicking a TSpeedButton emits clicked yet leaves keyboard focus in a neighbouring
 * line edit, and that grabbed renderings take the caption and face colours from the palette.
 */
#include "chart/tspeedbutton.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

class TestTSpeedButton : public QObject
{
    Q_OBJECT

private slots:
    void clickLeavesTheFocusWhereItWas();
    void captionIsDrawnInTheButtonTextColour();
};

void TestTSpeedButton::clickLeavesTheFocusWhereItWas()
{
    QWidget window;
    auto *edit = new QLineEdit(&window);
    auto *button = new TSpeedButton(u"All On"_s, &window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so activation has to come before the focus
    // checks.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());

    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(edit->hasFocus());
    // NoFocus also rules out Tab, which the mouse click cannot show.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
}

void TestTSpeedButton::captionIsDrawnInTheButtonTextColour()
{
    TSpeedButton button(u"All Off"_s);
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, Qt::blue);
    button.setPalette(palette);
    button.resize(45, 14);
    const QImage face = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int blue = 0;
    for (int y = 0; y < face.height(); ++y) {
        for (int x = 0; x < face.width(); ++x) {
            const QColor c = face.pixelColor(x, y);
            // Adds 1 per nearly pure blue pixel: (40, 40, 255) counts, an antialiased edge of
            // (128, 128, 255) does not.
            blue += c.blue() > 200 && c.red() < 60 && c.green() < 60;
        }
    }
    QVERIFY(blue > 5);

    TSpeedButton blank;
    blank.resize(23, 22);
    const QImage plain = blank.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor face0 = blank.palette().color(QPalette::Button);
    // Without a caption, the middle of the 23 by 22 button must be exactly the palette's Button
    // colour.
    QCOMPARE(plain.pixelColor(11, 11), face0);
}

QTEST_MAIN(TestTSpeedButton)
#include "tst_tspeedbutton.moc"
