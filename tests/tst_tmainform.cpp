/*
 * Drives the main window as a user would, by clicks, keys, wheel turns and typed text, and checks
 * what its controls, chart, monitor and state then hold. Data reaches the form either directly
 * through its receive handler or through a pseudo-terminal opened as its serial port. The clock is
 * fixed and adapters are faked, so results do not depend on the time or on the hardware plugged
 * in. Tests build their own forms and share just the helpers; those that count ticks or watch for
 * error boxes mostly stop the timer first and call its handler themselves.
 */
#include "tests/visibleboxes.h"
#include "core/encodeframe.h"
#include "core/apptitles.h"
#include "tests/fakeadapters.h"
#include "tests/pseudoterminal.h"
#include "core/datalog.h"
#include "core/displaytexts.h"
#include "chart/tchart.h"
#include "serial/serialportfinder.h"
#include "serial/tcomm.h"
#include "ui/timage.h"
#include "ui/tmainform.h"
#include "ui/tmemo.h"
#include "ui/tpanel.h"
#include "ui/trzleddisplay.h"
#include "chart/tspeedbutton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the current time in every form built here, so the clock text after a tick is known
// beforehand: 14:05:09.
const QDateTime FixedNow(QDate(2026, 12, 22), QTime(14, 5, 9));

// The form comes back hidden and with its timer running, as startState checks. A test that must
// not see stray ticks stops the timer before it lets events run.
std::unique_ptr<TMainForm> makeForm()
{
    return std::make_unique<TMainForm>([] { return FixedNow; });
}

// A window whose port box finds `adapters`, which must outlive it; shown, its timer stopped.
std::unique_ptr<TMainForm> makeShownForm(const FakeAdapters &adapters)
{
    auto form = std::make_unique<TMainForm>([] { return FixedNow; }, adapters.finder());
    // Stopped before the window shows, because the waits that follow process events and could
    // otherwise let a tick through.
    form->design().Timer->stop();
    form->show();
    return form;
}

QStringList comPorts()
{
    // These twenty names fill indexes 0 to 19 of the port box, so the first adapter lands at index
    // 20.
    QStringList ports;
    for (int i = 1; i <= 20; ++i)
        ports << u"COM%1"_s.arg(i);
    return ports;
}

QStringList itemTexts(const QComboBox &selector)
{
    QStringList texts;
    for (int i = 0; i < selector.count(); ++i)
        texts << selector.itemText(i);
    return texts;
}

// The port box's items: the COM ports, then the adapters as the finder orders them.
QStringList portItems(const FakeAdapters &adapters)
{
    // Asks the finder anew on every call, so the expected list follows adapters plugged in or
    // pulled out between two calls.
    QStringList items = comPorts();
    for (const FoundPort &port : adapters.finder()->adapters())
        items << port.label();
    return items;
}

// Opens the list as a click on the arrow does, and waits until it shows.
bool openList(QComboBox &selector)
{
    selector.showPopup();
    return QTest::qWaitFor([&selector] { return selector.view()->isVisible(); });
}

bool closeList(QComboBox &selector)
{
    // Waits for the view to vanish rather than relying on hidePopup having finished, so that the
    // next key or opening meets a closed list.
    selector.hidePopup();
    return QTest::qWaitFor([&selector] { return !selector.view()->isVisible(); });
}

// A temperature frame as the collector sends it; temperatures in hundredths of a degree.
QByteArray frame(const std::vector<int> &hundredths)
{
    // For example {2550, 2600, 100} stands for 25.5, 26 and 1 degree at nodes 1, 2 and 3.
    return EncodeFrame(QList<int>(hundredths.begin(), hundredths.end()));
}

// Hands the bytes to the receive handler directly, with no port open and no event loop, so the
// effects can be checked as soon as it returns. The length is passed as 16 bits, so `bytes` must
// hold at most 65535 bytes.
void feed(TMainForm &form, const QByteArray &bytes)
{
    form.Comm1ReceiveData(form.design().Comm1,
                          reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                          std::uint16_t(bytes.size()));
}

// The text of the open error box, which it then closes; empty when none is open.
QString takeErrorBox(TMainForm &form)
{
    // The text is read before accept, since the box may not be there afterwards. If a box is still
    // open when the wait ends, a marker text comes back instead, so that a caller comparing the
    // message fails rather than passing with a box left open.
    QMessageBox *box = form.errorBox().openBox();
    if (!box)
        return {};
    const QString text = box->text();
    box->accept();
    if (!QTest::qWaitFor([&form] { return !form.errorBox().openBox(); }))
        return u"<the box did not close>"_s;
    return text;
}

// The control of the Tab order that holds `widget` (an editable selector focuses its edit).
QWidget *controlOf(TMainForm &form, QWidget *widget)
{
    // Looks for the first control that is `widget` or contains it. A widget outside the Tab order
    // comes back as itself, and null comes back as null.
    for (QWidget *control : form.design().tabOrder()) {
        if (widget && (widget == control || control->isAncestorOf(widget)))
            return control;
    }
    return widget;
}

// Checks everything that must change together when the port opens or closes: caption, lamps,
// selectors and the port itself. Button4 stays enabled in both states because it also closes the
// port. isVisibleTo asks whether a lamp would show if the form did, so this works on a form never
// shown. A failed check leaves just this helper; the calling test goes on but is reported as
// failed.
void checkPortIndicator(TMainForm &form, bool open)
{
    QCOMPARE(form.design().Button4->text(), open ? u"关闭串口"_s : u"打开串口"_s);
    QVERIFY(form.design().Button4->isEnabled());
    QCOMPARE(form.design().Image1->isVisibleTo(&form), open);
    QCOMPARE(form.design().Image2->isVisibleTo(&form), !open);
    for (QComboBox *selector :
         {form.design().ComboBox1, form.design().ComboBox2, form.design().ComboBox3,
          form.design().ComboBox4, form.design().ComboBox5})
        QCOMPARE(selector->isEnabled(), !open);
    QCOMPARE(form.design().Comm1->isOpen(), open);
}

} // namespace

// Qt Test runs the private slots in turn. A slot ending in _data supplies rows to the slot of the
// same name, which then runs once for each row.
class TestTMainForm : public QObject
{
    Q_OBJECT

private slots:
    void startState();
    void windowIsFixedAndTitled();
    void controlsAtDesignPlaces_data();
    void controlsAtDesignPlaces();
    void selectorItems_data();
    void selectorItems();
    void selectorListStartsAtItsText_data();
    void selectorListStartsAtItsText();
    void selectorListFollowsTypedText_data();
    void selectorListFollowsTypedText();
    void portSelectorOffersAdapters();
    void pickingAnAdapterPutsItsPath_data();
    void pickingAnAdapterPutsItsPath();
    void adaptersFoundAfreshOnEveryOpen();
    void chineseTextsRender();
    void picturesAsDesigned();
    void monitorToggleShowsAndHides();
    void frameShowsSeriesAndButtons();
    void tickShowsClock();
    void errorBoxDoesNotStackUnderFailingDataFile();
    void tabOrder_data();
    void tabOrder();
    void openAndCloseThroughPty();
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void closingWindowStopsOpenPort();
    void saveButtonsUseTheirDialogs();
    void dataFileInMissingFolderStaysChosen();
};

void TestTMainForm::startState()
{
    auto form = makeForm();
    checkPortIndicator(*form, false);
    QCOMPARE(form->design().ComboBox1->currentText(), u"COM1"_s);
    QCOMPARE(form->design().ComboBox2->currentText(), u"9600"_s);
    QCOMPARE(form->design().ComboBox3->currentText(), u"8"_s);
    QCOMPARE(form->design().ComboBox4->currentText(), u"1"_s);
    QCOMPARE(form->design().ComboBox5->currentText(), u"None"_s);
    QCOMPARE(form->design().Chart1->seriesCount(), 0);
    // isHidden reports a widget hidden on its own account. isVisible would be false for every
    // control here, since the form has not been shown.
    QVERIFY(form->design().SpeedButton1->isHidden());
    QVERIFY(form->design().SpeedButton2->isHidden());
    QVERIFY(form->design().Chart1->allButtonsHidden());
    QVERIFY(form->design().Memo1->isHidden());
    QVERIFY(form->design().SpeedButton3->isVisibleTo(form.get()));
    QCOMPARE(form->design().SpeedButton3->text(), QString());
    QVERIFY(form->design().SpeedButton3->icon().isNull());
    // The monitor starts with its own name as its first line; later line counts include it.
    QCOMPARE(form->design().Memo1->toPlainText(), u"Memo1"_s);
    QCOMPARE(form->design().RzLEDDisplay->text(), QString());
    // The timer runs from creation, before the window is shown.
    QVERIFY(form->design().Timer->isActive());
    QCOMPARE(form->design().Timer->interval(), 1000);
    QCOMPARE(form->State.TickCount, 0);
    QVERIFY(!form->State.LogEnabled);
    QCOMPARE(form->design().SaveDialog1.fileName(), QString());
    QCOMPARE(form->design().SaveDialog1.filter(), u"位图(*.bmp)|*.bmp"_s);
    QCOMPARE(form->design().SaveDialog2.filter(), u"文本文档(*.TXT)|*.txt"_s);
}

void TestTMainForm::windowIsFixedAndTitled()
{
    auto form = makeForm();
    QCOMPARE(form->windowTitle(), AppTitles::systemCaption());
    QCOMPARE(form->size(), QSize(796, 462));
    // Equal minimum and maximum sizes are what stop the user from resizing the window.
    QCOMPARE(form->minimumSize(), QSize(796, 462));
    QCOMPARE(form->maximumSize(), QSize(796, 462));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    // The icon comes once the window has been painted, not before it is shown.
    form->show();
    QTRY_VERIFY(!form->windowIcon().isNull());
    QCOMPARE(form->windowIcon().availableSizes().size(), 6);
    QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    QCOMPARE(form->font().pixelSize(), 12);
    // families() gives the name asked for, not the font the system chose, so this holds on
    // machines without that font too.
    QCOMPARE(form->font().families().value(0), u"宋体"_s);
}

// Positions are relative to the parent named in the row. The two top areas fill the window side by
// side: gbOptions takes 185 pixels and Chart1 the next 611, together 796.
void TestTMainForm::controlsAtDesignPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // an empty size: fits its text
    QTest::addColumn<QString>("text");

    const QString group = u"gbOptions"_s;
    QTest::newRow("gbOptions") << group << u"MainForm"_s << QRect(0, 0, 185, 462) << QString();
    QTest::newRow("Label1") << u"Label1"_s << group << QRect(16, 21, 0, 0) << u"端口:"_s;
    QTest::newRow("Label2") << u"Label2"_s << group << QRect(16, 50, 0, 0) << u"波特率:"_s;
    QTest::newRow("Label3") << u"Label3"_s << group << QRect(16, 78, 0, 0) << u"数据位:"_s;
    QTest::newRow("Label4") << u"Label4"_s << group << QRect(16, 107, 0, 0) << u"停止位:"_s;
    QTest::newRow("Label5") << u"Label5"_s << group << QRect(16, 135, 0, 0) << u"奇偶校验:"_s;
    QTest::newRow("ComboBox1") << u"ComboBox1"_s << group << QRect(72, 20, 109, 20) << QString();
    QTest::newRow("ComboBox2") << u"ComboBox2"_s << group << QRect(72, 47, 109, 20) << QString();
    QTest::newRow("ComboBox3") << u"ComboBox3"_s << group << QRect(72, 74, 109, 20) << QString();
    QTest::newRow("ComboBox4") << u"ComboBox4"_s << group << QRect(72, 101, 109, 20) << QString();
    QTest::newRow("ComboBox5") << u"ComboBox5"_s << group << QRect(72, 128, 109, 20) << QString();
    QTest::newRow("Button4") << u"Button4"_s << group << QRect(52, 188, 81, 25) << u"打开串口"_s;
    // Both lamps share one place. The port state decides which of them shows, so moving one means
    // moving the other.
    QTest::newRow("Image2") << u"Image2"_s << group << QRect(144, 184, 32, 32) << QString();
    QTest::newRow("Image1") << u"Image1"_s << group << QRect(144, 184, 32, 32) << QString();
    // Button5 is a child of this panel, while Button3 and Button1 belong to the group although
    // they lie over the panel's area. In group coordinates Button5 starts at 4 + 32 = 36 and 236 +
    // 8 = 244, so its left edge lines up with the other two.
    QTest::newRow("Panel1") << u"Panel1"_s << group << QRect(4, 236, 177, 117) << QString();
    QTest::newRow("Button5") << u"Button5"_s << u"Panel1"_s << QRect(32, 8, 113, 25)
                             << u"保存数据为文本文档"_s;
    QTest::newRow("Button3") << u"Button3"_s << group << QRect(36, 280, 113, 25)
                             << u"保存为bmp图像"_s;
    QTest::newRow("Button1") << u"Button1"_s << group << QRect(36, 316, 113, 25) << u"打印图表"_s;
    QTest::newRow("Image3") << u"Image3"_s << group << QRect(-2, 360, 181, 81) << QString();
    QTest::newRow("RzLEDDisplay") << u"RzLEDDisplay"_s << group << QRect(0, 420, 179, 29)
                                  << QString();
    QTest::newRow("Chart1") << u"Chart1"_s << u"MainForm"_s << QRect(185, 0, 611, 462) << QString();
    QTest::newRow("SpeedButton2") << u"SpeedButton2"_s << u"Chart1"_s << QRect(504, 8, 45, 17)
                                  << u"All On"_s;
    QTest::newRow("SpeedButton1") << u"SpeedButton1"_s << u"Chart1"_s << QRect(504, 28, 45, 14)
                                  << u"All Off"_s;
    QTest::newRow("SpeedButton3") << u"SpeedButton3"_s << u"Chart1"_s << QRect(572, 424, 23, 22)
                                  << QString();
    QTest::newRow("Memo1") << u"Memo1"_s << u"Chart1"_s << QRect(476, 156, 137, 249) << QString();
}

void TestTMainForm::controlsAtDesignPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto form = makeForm();
    // The search goes through all levels below the form, so finding the control says nothing about
    // its parent; that is checked on its own.
    auto *control = form->findChild<QWidget *>(name);
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->pos(), geometry.topLeft());
    // QSize(0, 0) counts as empty, so the labels skip this check and are held to their size hint
    // below.
    if (!geometry.size().isEmpty())
        QCOMPARE(control->size(), geometry.size());
    // Just labels and buttons have their text compared. For the other controls the text column is
    // not read.
    if (auto *label = qobject_cast<QLabel *>(control)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->size(), label->sizeHint()); // fits its text
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        QCOMPARE(button->text(), text);
    }
}

void TestTMainForm::selectorItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("ports COM1 to COM20") << u"ComboBox1"_s << comPorts();
    // The thirteenth item is empty. Choosing it leaves no baud rate in the box, a case
    // failedOpenChangesNothing covers.
    QTest::newRow("baud rates ending in an empty item")
        << u"ComboBox2"_s
        << QStringList{u"1200"_s,   u"2400"_s,   u"4800"_s,  u"9600"_s,  u"14400"_s,
                       u"19200"_s,  u"28800"_s,  u"38400"_s, u"57600"_s, u"115200"_s,
                       u"128000"_s, u"256000"_s, QString()};
    QTest::newRow("data bits") << u"ComboBox3"_s << QStringList{u"5"_s, u"6"_s, u"7"_s, u"8"_s};
    QTest::newRow("stop bits") << u"ComboBox4"_s << QStringList{u"1"_s, u"2"_s};
    QTest::newRow("parity") << u"ComboBox5"_s << QStringList{u"None"_s, u"Odd"_s, u"Even"_s};
}

void TestTMainForm::selectorItems()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);

    auto form = makeForm();
    auto *selector = form->findChild<QComboBox *>(name);
    QVERIFY(selector);
    // Being editable, a box can hold text that is none of its items, so item and text have to be
    // checked apart.
    QVERIFY(selector->isEditable());
    QStringList shown;
    for (int i = 0; i < selector->count(); ++i)
        shown << selector->itemText(i);
    QCOMPARE(shown, items);
    // Choosing the last item shows its text; for the baud selector that is the empty text.
    selector->setCurrentIndex(selector->count() - 1);
    QCOMPARE(selector->currentText(), items.last());
}

void TestTMainForm::selectorListStartsAtItsText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start");
    // A wheel notch (+1 away from the user, -1 towards), or 0 for a key press.
    QTest::addColumn<int>("notches");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");

    // A row sets either a key or a wheel notch and leaves the other at 0. A nonzero key wins in
    // the test.
    QTest::newRow("port, Down key")
        << u"ComboBox1"_s << u"COM1"_s << 0 << int(Qt::Key_Down) << u"COM2"_s;
    QTest::newRow("baud, Down key")
        << u"ComboBox2"_s << u"9600"_s << 0 << int(Qt::Key_Down) << u"14400"_s;
    QTest::newRow("baud, Up key") << u"ComboBox2"_s << u"9600"_s << 0 << int(Qt::Key_Up)
                                  << u"4800"_s;
    // 9600 is item 3, and a notch towards the user moves on to item 4, 14400.
    QTest::newRow("baud, wheel towards the user")
        << u"ComboBox2"_s << u"9600"_s << -1 << 0 << u"14400"_s;
    // 8 is the last item, so the step must neither wrap round to 5 nor clear the box.
    QTest::newRow("data bits, wheel towards the user stays on the last item")
        << u"ComboBox3"_s << u"8"_s << -1 << 0 << u"8"_s;
    QTest::newRow("data bits, wheel away from the user")
        << u"ComboBox3"_s << u"8"_s << 1 << 0 << u"7"_s;
    QTest::newRow("stop bits, Down key")
        << u"ComboBox4"_s << u"1"_s << 0 << int(Qt::Key_Down) << u"2"_s;
    QTest::newRow("parity, wheel towards the user")
        << u"ComboBox5"_s << u"None"_s << -1 << 0 << u"Odd"_s;
}

void TestTMainForm::selectorListStartsAtItsText()
{
    QFETCH(QString, name);
    QFETCH(QString, start);
    QFETCH(int, notches);
    QFETCH(int, key);
    QFETCH(QString, after);

    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *selector = form->findChild<QComboBox *>(name);
    QVERIFY(selector);
    QCOMPARE(selector->currentText(), start);

    // The open list highlights the start text's item.
    selector->showPopup();
    QTRY_VERIFY(selector->view()->isVisible());
    QCOMPARE(selector->view()->currentIndex().data().toString(), start);
    // The list is closed again so that the key or wheel turn below acts on the box and not on the
    // open list.
    selector->hidePopup();
    QTRY_VERIFY(!selector->view()->isVisible());

    if (key != 0) {
        QTest::keyClick(selector, Qt::Key(key));
    } else {
        const QPoint inside = selector->rect().center();
        // One notch is an angle delta of 120. With notches at -1 the delta is -120, which selects
        // the next item. The pixel delta stays empty, as with a plain mouse wheel.
        QWheelEvent wheel(inside, selector->mapToGlobal(inside), QPoint(),
                          QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(selector, &wheel);
    }
    QCOMPARE(selector->currentText(), after);
}

void TestTMainForm::selectorListFollowsTypedText_data()
{
    QTest::addColumn<QString>("name");
    // Picked from the list first, so that the current item and the text part ways.
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("typed");
    // What the open list highlights: the typed text's item, or nothing for a text it lacks.
    QTest::addColumn<QString>("highlighted");
    // The text after a Down key or a wheel notch instead of opening the list.
    QTest::addColumn<QString>("afterDown");

    QTest::newRow("port") << u"ComboBox1"_s << u"COM3"_s << u"COM7"_s << u"COM7"_s << u"COM8"_s;
    // The picked and typed items lie far apart on purpose: stepping from the picked 1200 would
    // give 2400, while stepping from the typed 115200 gives 128000.
    QTest::newRow("baud") << u"ComboBox2"_s << u"1200"_s << u"115200"_s << u"115200"_s
                          << u"128000"_s;
    // 12345 matches no item, so nothing is highlighted and a step goes to the first item, 1200. A
    // step from the picked 4800 would give 9600 instead.
    QTest::newRow("baud the list lacks")
        << u"ComboBox2"_s << u"4800"_s << u"12345"_s << QString() << u"1200"_s;
    QTest::newRow("data bits") << u"ComboBox3"_s << u"5"_s << u"7"_s << u"7"_s << u"8"_s;
    QTest::newRow("stop bits") << u"ComboBox4"_s << u"2"_s << u"1"_s << u"1"_s << u"2"_s;
    QTest::newRow("parity") << u"ComboBox5"_s << u"Even"_s << u"None"_s << u"None"_s << u"Odd"_s;
}

// Typed text leads the list, as in the drop-down lists of common desktops: the list opens on
// the item the text names, and the Down key steps on from it; the text itself stays as typed.
void TestTMainForm::selectorListFollowsTypedText()
{
    QFETCH(QString, name);
    QFETCH(QString, picked);
    QFETCH(QString, typed);
    QFETCH(QString, highlighted);
    QFETCH(QString, afterDown);

    auto form = makeForm();
    form->design().Timer->stop();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto *selector = form->findChild<QComboBox *>(name);
    QVERIFY(selector);
    // Picks an item and then replaces its text by typing. Selecting everything first makes the
    // keys overwrite the old text instead of adding to it. It runs again before each of the three
    // checks, because a step changes both the item and the text.
    auto typeIn = [&] {
        selector->setCurrentIndex(selector->findText(picked));
        QCOMPARE(selector->currentText(), picked);
        selector->lineEdit()->selectAll();
        QTest::keyClicks(selector->lineEdit(), typed);
        QCOMPARE(selector->currentText(), typed);
    };

    typeIn();
    selector->showPopup();
    QTRY_VERIFY(selector->view()->isVisible());
    QStringList selected;
    // Reads the selection rather than the current index, since a text the list lacks must leave no
    // item highlighted.
    for (const QModelIndex &index : selector->view()->selectionModel()->selectedIndexes())
        selected << index.data().toString();
    // A null `highlighted` in the row means an empty selection, not an item with empty text.
    QCOMPARE(selected, highlighted.isNull() ? QStringList() : QStringList{highlighted});
    QCOMPARE(selector->currentText(), typed);
    selector->hidePopup();
    // The text is compared again once the list has closed, because closing without a choice must
    // not put the highlighted item into the box.
    QTRY_VERIFY(!selector->view()->isVisible());
    QCOMPARE(selector->currentText(), typed);

    typeIn();
    QTest::keyClick(selector->lineEdit(), Qt::Key_Down);
    QCOMPARE(selector->currentText(), afterDown);

    // A wheel notch towards the user steps the same way.
    typeIn();
    const QPoint inside = selector->rect().center();
    QWheelEvent wheel(inside, selector->mapToGlobal(inside), QPoint(),
                      QPoint(0, -QWheelEvent::DefaultDeltasPerStep), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(selector, &wheel);
    QCOMPARE(selector->currentText(), afterDown);
}

// The COM ports first, as ever; after them the adapters plugged in, each by its by-id name where
// it has one (else its device) with the product's name, the built-in ports the COM names cover
// left out. The whole list shows at once, wide enough to read.
void TestTMainForm::portSelectorOffersAdapters()
{
    // Sets up three devices: one with a by-id link, one without, and a built-in port. The last
    // must not be listed, so the box ends with 20 + 2 = 22 items.
    FakeAdapters adapters;
    QVERIFY(adapters.isValid());
    const QString ftdi = u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s;
    const QString ftdiDevice = adapters.plugInLinked(ftdi, u"FT232R USB UART"_s, u"FTDI"_s);
    QVERIFY(!ftdiDevice.isEmpty());
    const QString bare = adapters.plugIn(u"USB Serial"_s);
    QVERIFY(!bare.isEmpty());
    adapters.devices().append({u"/dev/ttyS0"_s, u"built-in UART"_s, {}});

    auto form = makeShownForm(adapters);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QComboBox &selector = *form->design().ComboBox1;
    // Adapters are not in the list until it is first opened.
    QCOMPARE(itemTexts(selector), comPorts());

    QVERIFY(openList(selector));
    const QStringList items = portItems(adapters);
    QCOMPARE(items.size(), 22);
    QVERIFY(items.contains(ftdi + u" — FT232R USB UART"_s));
    // Without a by-id link the label starts with the last part of the device path, such as the
    // name after "/dev/".
    QVERIFY(items.contains(bare.section(u'/', -1) + u" — USB Serial"_s));
    QCOMPARE(itemTexts(selector), items);
    // The device it leads to shows on hovering.
    QCOMPARE(selector.itemData(items.indexOf(ftdi + u" — FT232R USB UART"_s), Qt::ToolTipRole)
                 .toString(),
             adapters.linkPath(ftdi) + u"\n→ "_s + ftdiDevice);
    QCOMPARE(selector.currentText(), u"COM1"_s);
    // Refilling the list on opening must keep COM1 as the current item.
    QCOMPARE(selector.view()->currentIndex().row(), 0);
    const QAbstractItemView &view = *selector.view();
    const QModelIndex last = selector.model()->index(selector.count() - 1, 0);
    // visualRect is in viewport coordinates, so containment means that the last row is fully in
    // view.
    QVERIFY2(view.viewport()->rect().contains(view.visualRect(last)),
             "the last adapter shows without scrolling");
    // The size hint of column 0 is the width the items ask for, so no label is cut off.
    QVERIFY(view.viewport()->width() >= view.sizeHintForColumn(0));
}

void TestTMainForm::pickingAnAdapterPutsItsPath_data()
{
    QTest::addColumn<bool>("byMouse");
    QTest::newRow("clicked") << true;
    QTest::newRow("Return key") << false;
}

// Picking an adapter puts its path alone into the box, the list opens on it again, the keys step
// from it, and the port opens by that path like any typed one.
void TestTMainForm::pickingAnAdapterPutsItsPath()
{
    QFETCH(bool, byMouse);

    FakeAdapters adapters;
    QVERIFY(adapters.isValid());
    const QString ftdi = u"usb-FTDI_FT232R_USB_UART_A601ABCD-if00-port0"_s;
    const QString device = adapters.plugInLinked(ftdi, u"FT232R USB UART"_s);
    QVERIFY(!device.isEmpty());
    auto form = makeShownForm(adapters);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QComboBox &selector = *form->design().ComboBox1;

    QVERIFY(openList(selector));
    const int item = selector.findText(ftdi + u" — FT232R USB UART"_s);
    // COM1 to COM20 take indexes 0 to 19, which puts the one adapter at 20.
    QCOMPARE(item, 20);
    QAbstractItemView &view = *selector.view();
    const QModelIndex index = selector.model()->index(item, 0);
    if (byMouse) {
        // The viewport, not the view itself, receives mouse events, and visualRect already uses
        // its coordinates.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
    } else {
        // The keyboard way first moves the highlight to the adapter and then confirms it with
        // Return.
        view.setCurrentIndex(index);
        QTest::keyClick(&view, Qt::Key_Return);
    }
    QTRY_VERIFY(!view.isVisible());
    const QString path = adapters.linkPath(ftdi);
    // The item's label and the text it puts into the box differ here. The index has to stay on the
    // item all the same, or the list could not reopen on it.
    QCOMPARE(selector.currentText(), path);
    QCOMPARE(selector.currentIndex(), item);

    QVERIFY(openList(selector));
    QCOMPARE(view.currentIndex().row(), item);
    QVERIFY(closeList(selector));
    // Up goes from item 20 to 19, COM20. Down then returns to the adapter, and again the path
    // appears rather than the label.
    QTest::keyClick(&selector, Qt::Key_Up);
    QCOMPARE(selector.currentText(), u"COM20"_s);
    QTest::keyClick(&selector, Qt::Key_Down);
    QCOMPARE(selector.currentText(), path);

    form->design().Button4->click();
    // Should a box be open after all, its message becomes the failure text.
    QVERIFY2(!form->errorBox().openBox(), qPrintable(takeErrorBox(*form)));
    checkPortIndicator(*form, true);
    QCOMPARE(form->design().Comm1->CommName(), u"\\\\.\\"_s + path);
    // The frame is written to the line of the device while the form opened the link. The three
    // series therefore show that the link led to that device.
    QVERIFY(adapters.line(device)->write(frame({2550, 2600, 100})));
    QTRY_COMPARE(form->design().Chart1->seriesCount(), 3);
    form->design().Button4->click();
    checkPortIndicator(*form, false);
}

// An adapter plugged in or pulled out while the window runs shows at the next opening of the
// list; the text in the box stays as it was, even when its adapter has gone.
void TestTMainForm::adaptersFoundAfreshOnEveryOpen()
{
    FakeAdapters adapters;
    QVERIFY(adapters.isValid());
    const QString first = adapters.plugInLinked(u"usb-first-if00"_s, u"FT232R USB UART"_s);
    QVERIFY(!first.isEmpty());
    auto form = makeShownForm(adapters);
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QComboBox &selector = *form->design().ComboBox1;

    QVERIFY(openList(selector));
    QCOMPARE(itemTexts(selector), portItems(adapters));
    // Twenty COM ports and one adapter; the second adapter below makes it 22.
    QCOMPARE(selector.count(), 21);
    QVERIFY(closeList(selector));

    QVERIFY(!adapters.plugInLinked(u"usb-second-if00"_s, u"CP2102"_s).isEmpty());
    QVERIFY(openList(selector));
    QCOMPARE(itemTexts(selector), portItems(adapters));
    QCOMPARE(selector.count(), 22);
    QVERIFY(closeList(selector));

    // Selecting by code has the same effect as a pick in the list: the box takes the path, not the
    // label.
    selector.setCurrentIndex(selector.findText(u"usb-first-if00 — FT232R USB UART"_s));
    QCOMPARE(selector.currentText(), adapters.linkPath(u"usb-first-if00"_s));
    adapters.unplug(first);
    QVERIFY(openList(selector));
    QCOMPARE(itemTexts(selector), comPorts() << u"usb-second-if00 — CP2102"_s);
    QCOMPARE(selector.currentText(), adapters.linkPath(u"usb-first-if00"_s));
    // With the first adapter gone, index 20 belongs to the second. Keeping the old index would
    // pair the first adapter's path with the wrong item, so no item is current.
    QCOMPARE(selector.currentIndex(), -1);
    QVERIFY(closeList(selector));
}

void TestTMainForm::chineseTextsRender()
{
    auto form = makeForm();
    // Each character of every label and button is looked up in the form's font. The test therefore
    // needs a font with Chinese characters on the machine that runs it.
    const QFontMetrics metrics(form->font());
    for (const QLabel *label : form->findChildren<QLabel *>()) {
        for (QChar c : label->text())
            QVERIFY2(metrics.inFont(c), qPrintable(label->text()));
    }
    for (const QPushButton *button : form->findChildren<QPushButton *>()) {
        for (QChar c : button->text())
            QVERIFY2(metrics.inFont(c), qPrintable(button->text()));
    }
}

void TestTMainForm::picturesAsDesigned()
{
    auto form = makeForm();
    struct Expected
    {
        QString picture;
        QSize size;
    };
    for (const Expected &e :
         {Expected{u"lamp-lit"_s, {32, 32}}, Expected{u"lamp-unlit"_s, {32, 32}},
          Expected{u"logo"_s, {188, 54}}}) {
        // The logical size must not vary with the screen's scale: at ratio 2 a 32 by 32 lamp needs
        // at least 64 by 64 pixels.
        for (qreal ratio : {1.0, 1.5, 2.0, 3.0}) {
            const QPixmap pixmap = TImage::load(e.picture, ratio);
            QCOMPARE(pixmap.deviceIndependentSize().toSize(), e.size);
            QVERIFY(pixmap.devicePixelRatio() >= ratio); // never blown up from a smaller file
        }
    }
    QCOMPARE(form->design().Image1->picture(), u"lamp-lit"_s);
    QCOMPARE(form->design().Image2->picture(), u"lamp-unlit"_s);
    QCOMPARE(form->design().Image3->picture(), u"logo"_s);

    // The lit lamp is red in the middle and transparent in the corners; the unlit one is black.
    const QImage lit = TImage::load(u"lamp-lit"_s, 1).toImage();
    const QImage unlit = TImage::load(u"lamp-unlit"_s, 1).toImage();
    QCOMPARE(qAlpha(lit.pixel(0, 0)), 0);
    QVERIFY(qRed(lit.pixel(17, 17)) > 180 && qGreen(lit.pixel(17, 17)) < 60);
    QVERIFY(qRed(unlit.pixel(17, 17)) < 40 && qAlpha(unlit.pixel(17, 17)) == 255);

    // The logo is drawn from the top left of its area and clipped to it.
    const QImage shown = form->design().Image3->grab().toImage();
    // The area is 181 by 81 and the logo 188 by 54, so its last seven columns are cut off and
    // space remains below it.
    QCOMPARE(shown.size(), QSize(181, 81) * shown.devicePixelRatio());
    // Both images need the same pixel format before raw pixel values can be compared.
    const QImage logo = TImage::load(u"logo"_s, 1).toImage().convertToFormat(shown.format());
    // A logo centred in the area would sit about 13 pixels lower, so equal pixels at the same spot
    // speak for drawing from the top left.
    QCOMPARE(shown.pixel(10, 20), logo.pixel(10, 20));
}

void TestTMainForm::monitorToggleShowsAndHides()
{
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Lines that arrive while the monitor is hidden must be kept and be there when it is shown.
    form->design().Memo1->appendMonitorLine(u"while hidden"_s);
    QVERIFY(form->design().Memo1->isHidden());

    QTest::mouseClick(form->design().SpeedButton3, Qt::LeftButton);
    QVERIFY(form->design().Memo1->isVisible());
    QCOMPARE(form->design().Memo1->document()->firstBlock().text(), u"Memo1"_s);
    // The text ends in a line break, yet the count is 2: the empty block after the last break is
    // not counted as a line.
    QCOMPARE(form->design().Memo1->toPlainText(), u"Memo1\nwhile hidden\n"_s);
    QCOMPARE(form->design().Memo1->monitorLineCount(), 2);

    QTest::mouseClick(form->design().SpeedButton3, Qt::LeftButton);
    QVERIFY(form->design().Memo1->isHidden());
    QCOMPARE(form->design().Memo1->monitorLineCount(), 2);

    // Clearing also removes the initial "Memo1" line, so the count drops to 0 and not to 1.
    form->design().Memo1->clearMonitor();
    QCOMPARE(form->design().Memo1->monitorLineCount(), 0);
    QCOMPARE(form->design().Memo1->toPlainText(), QString());
}

void TestTMainForm::frameShowsSeriesAndButtons()
{
    auto form = makeForm();
    form->design().Timer->stop();
    // The third node reads 0 degrees and still counts as a node, so three series appear.
    feed(*form, frame({2550, 2600, 0}));
    QCOMPARE(form->design().Chart1->seriesCount(), 3);
    QCOMPARE(form->State.NodeCount, 3);
    // Nodes are numbered from 1: the first value, 2550, is found at index 1 as 25.5.
    QCOMPARE(form->State.NodeTemps[1], 25.5);
    QVERIFY(!form->design().SpeedButton1->isHidden());
    QVERIFY(!form->design().SpeedButton2->isHidden());
    QCOMPARE(form->design().Memo1->document()->findBlockByNumber(1).text(), u"Node:1  Temp:25.5"_s);
    // One line was there from the start and the frame adds six, so the monitor holds seven.
    QCOMPARE(form->design().Memo1->monitorLineCount(), 1 + 6);

    // "All Off" hides every series and "All On" shows them again; ticks go on meanwhile.
    QTest::mouseClick(form->design().SpeedButton1, Qt::LeftButton);
    // Hiding makes the series inactive but does not remove them, so the count stays at 3.
    QCOMPARE(form->design().Chart1->seriesCount(), 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY(!form->design().Chart1->series(i)->isActive());
    form->TimerTimer(form->design().Timer);
    QCOMPARE(form->State.TickCount, 1);
    // While every series is hidden the time axis has nothing to label. The labels return once the
    // series are shown.
    QVERIFY(form->design().Chart1->timeAxisLabels().isEmpty());
    QTest::mouseClick(form->design().SpeedButton2, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(form->design().Chart1->series(i)->isActive());
        // One frame and one tick leave one point in each series, and switching the series off and
        // on again has not lost it.
        QCOMPARE(form->design().Chart1->series(i)->count(), 1);
    }
    QVERIFY(!form->design().Chart1->timeAxisLabels().isEmpty());

    // Malformed data is dropped without a word.
    feed(*form, QByteArray("garbage"));
    QCOMPARE(form->design().Memo1->monitorLineCount(), 1 + 6);
    QVERIFY(!form->errorBox().openBox());
}

void TestTMainForm::tickShowsClock()
{
    auto form = makeForm();
    form->design().Timer->stop();
    QCOMPARE(form->design().RzLEDDisplay->text(), QString());
    form->TimerTimer(form->design().Timer);
    // The display text is the formatted time with one blank after it. Before the first tick the
    // display is empty.
    QCOMPARE(form->design().RzLEDDisplay->text(), DisplayTexts::timeText(FixedNow.time()) + u' ');
    QCOMPARE(form->State.TickCount, 1);
}

void TestTMainForm::errorBoxDoesNotStackUnderFailingDataFile()
{
    QTemporaryDir folder;
    auto form = makeForm();
    // Sets the data file directly in the state, without the dialog. The folder "missing" is never
    // created, so every tick that tries to write fails.
    DataLog::chooseFile(form->State, folder.filePath(u"missing/data"_s));

    // The real timer, sped up: every tick fails, ticks go on under the open box, and no
    // second box opens.
    form->design().Timer->setInterval(5);
    // The wait runs the event loop. Reaching five ticks while the box is open shows that the box
    // does not hold up the timer.
    QTRY_VERIFY(form->State.TickCount >= 5);
    QCOMPARE(visibleBoxes().size(), 1);
    // The timer has to stop before the box is taken. Otherwise the next failing tick, 5 ms later,
    // could open a new box while takeErrorBox waits for none to be open.
    form->design().Timer->stop();
    // A failure does not switch logging off, which is why the next tick tries again and can report
    // again.
    QVERIFY(form->State.LogEnabled);
    const QString text = takeErrorBox(*form);
    QVERIFY2(text.startsWith(u"Cannot create file \""_s), qPrintable(text));
    // The suffix ".txt" is added to the chosen name, "missing/data".
    QVERIFY2(text.contains(u"missing/data.txt"_s), qPrintable(text));
    QCOMPARE(visibleBoxes().size(), 0);

    // The next failing tick after the box was closed reports again.
    form->TimerTimer(form->design().Timer);
    QVERIFY(takeErrorBox(*form).startsWith(u"Cannot create file"_s));
}

void TestTMainForm::tabOrder_data()
{
    QTest::addColumn<bool>("monitorShown");
    QTest::addColumn<bool>("selectorsEnabled");
    QTest::addColumn<QStringList>("order");

    // Each expected order ends with Button1 once more, to check that Tab wraps from the last
    // control back to the first.
    const QStringList head{u"Button1"_s, u"Button3"_s, u"Button5"_s};
    const QStringList selectors{u"ComboBox1"_s, u"ComboBox2"_s, u"ComboBox3"_s, u"ComboBox4"_s,
                                u"ComboBox5"_s};
    QTest::newRow("monitor hidden")
        << false << true << head + selectors + QStringList{u"Button4"_s, u"Button1"_s};
    QTest::newRow("monitor shown")
        << true << true << head + selectors + QStringList{u"Button4"_s, u"Memo1"_s, u"Button1"_s};
    // Disabled selectors cannot take the focus, so Tab goes from Button5 straight to Button4.
    QTest::newRow("selectors disabled while the port is open")
        << false << false << head + QStringList{u"Button4"_s, u"Button1"_s};
}

void TestTMainForm::tabOrder()
{
    QFETCH(bool, monitorShown);
    QFETCH(bool, selectorsEnabled);
    QFETCH(QStringList, order);

    auto form = makeForm();
    form->design().Memo1->setVisible(monitorShown);
    for (QComboBox *selector : form->findChildren<QComboBox *>())
        selector->setEnabled(selectorsEnabled);
    form->show();
    form->activateWindow();
    // Focus goes to a widget of the active window, so without this wait the first focusWidget
    // could still be null.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));

    QStringList visited;
    QTRY_VERIFY(QApplication::focusWidget());
    // The first entry is where the focus starts, with no key pressed. The loop therefore begins at
    // 1: ten expected names take nine Tabs.
    visited << controlOf(*form, QApplication::focusWidget())->objectName();
    for (int i = 1; i < order.size(); ++i) {
        // The focus widget is fetched afresh for each key, as the one before has just lost the
        // focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << controlOf(*form, QApplication::focusWidget())->objectName();
    }
    QCOMPARE(visited, order);
}

void TestTMainForm::openAndCloseThroughPty()
{
    // The form opens the slave side as its serial port, and the test writes to the other end like
    // a collector on the line.
    PseudoTerminal pty;
    QVERIFY(!pty.slavePath().isEmpty());
    auto form = makeForm();
    form->design().Timer->stop();
    // A path typed into the box opens like a listed port; it need not be one of the items.
    form->design().ComboBox1->setEditText(pty.slavePath());
    form->design().ComboBox2->setEditText(u"115200"_s);
    form->design().ComboBox3->setEditText(u"5"_s); // only offered: every open uses 8N1
    form->design().ComboBox5->setEditText(u"Even"_s);

    form->design().Button4->click();
    QVERIFY(!form->errorBox().openBox());
    checkPortIndicator(*form, true);
    QCOMPARE(form->design().Comm1->CommName(), u"\\\\.\\"_s + pty.slavePath());
    QCOMPARE(form->design().Comm1->BaudRate(), 115200u);
    // The boxes were set to 5 data bits and even parity, and neither choice reaches the port. The
    // baud rate is the one that does.
    QCOMPARE(form->design().Comm1->ByteSize(), TComm::TByteSize::_8);
    QCOMPARE(form->design().Comm1->Parity(), TComm::TParity::None);
    QCOMPARE(form->design().Comm1->StopBits(), TComm::TStopBits::_1);

    // The last value, 100, is 1.0 degree at node 3, which is looked up again after the port has
    // closed.
    QVERIFY(pty.write(frame({2550, 2600, 100})));
    QTRY_COMPARE(form->design().Chart1->seriesCount(), 3);
    QVERIFY(!form->design().Chart1->allButtonsHidden());
    form->TimerTimer(form->design().Timer);

    form->design().Button4->click();
    checkPortIndicator(*form, false);
    QCOMPARE(form->design().Chart1->seriesCount(), 0);
    QVERIFY(form->design().SpeedButton1->isHidden());
    QVERIFY(form->design().SpeedButton2->isHidden());
    // The acquisition state carries over a close.
    QCOMPARE(form->State.TickCount, 1);
    // Closing clears the chart but not the readings: node 3 keeps its 1.0 from the frame received
    // before.
    QCOMPARE(form->State.NodeTemps[3], 1.0);

    // Open again: the first frame brings the series back.
    form->design().Button4->click();
    checkPortIndicator(*form, true);
    // This frame has two nodes where the earlier one had three, so a count of 2 shows that the
    // series come from the new frame.
    QVERIFY(pty.write(frame({2000, 2100})));
    QTRY_COMPARE(form->design().Chart1->seriesCount(), 2);
    form->design().Button4->click();
    checkPortIndicator(*form, false);
}

void TestTMainForm::failedOpenChangesNothing_data()
{
    QTest::addColumn<bool>("realPort");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("shown");

    // The first three rows use a port that exists, so the baud text is the one thing that can make
    // the open fail. The message quotes that text exactly, blanks included.
    QTest::newRow("letters as baud")
        << true << u"abc"_s << u"'abc' is not a valid integer value."_s;
    QTest::newRow("empty baud item") << true << QString() << u"'' is not a valid integer value."_s;
    QTest::newRow("trailing blank")
        << true << u"9600 "_s << u"'9600 ' is not a valid integer value."_s;
    // Here the baud rate is valid and the path is not, which gives the other message.
    QTest::newRow("no such port") << false << u"9600"_s << u"Error opening serial port."_s;
}

void TestTMainForm::failedOpenChangesNothing()
{
    QFETCH(bool, realPort);
    QFETCH(QString, baud);
    QFETCH(QString, shown);

    PseudoTerminal pty;
    auto form = makeForm();
    form->design().Timer->stop();
    form->design().ComboBox1->setEditText(realPort ? pty.slavePath() : u"/dev/mpt-no-such-port"_s);
    form->design().ComboBox2->setEditText(baud);

    form->design().Button4->click();
    // One failed click must raise exactly one box, even though several settings are read on the
    // way.
    QCOMPARE(visibleBoxes().size(), 1);
    QCOMPARE(takeErrorBox(*form), shown);
    // After a failure the form must look fully closed, with the selectors enabled so that the user
    // can correct them.
    checkPortIndicator(*form, false);
    QCOMPARE(form->design().ComboBox1->currentText(),
             realPort ? pty.slavePath() : u"/dev/mpt-no-such-port"_s);
    QCOMPARE(form->design().ComboBox2->currentText(), baud);

    // Corrected, the next click opens.
    form->design().ComboBox1->setEditText(pty.slavePath());
    // A blank before the number is accepted and read as 9600, while the row "9600 " above shows
    // that one after it is refused.
    form->design().ComboBox2->setEditText(u" 9600"_s);
    form->design().Button4->click();
    checkPortIndicator(*form, true);
    QCOMPARE(form->design().Comm1->BaudRate(), 9600u);
    form->design().Button4->click();
}

void TestTMainForm::closingWindowStopsOpenPort()
{
    PseudoTerminal pty;
    auto form = makeForm();
    form->show();
    form->design().ComboBox1->setEditText(pty.slavePath());
    form->design().Button4->click();
    QVERIFY(form->design().Comm1->isOpen());
    // Closes the window without a click on Button4, so the port has to be closed by the window's
    // own handling. close() returns true when the window accepted.
    QVERIFY(form->close());
    QVERIFY(!form->design().Comm1->isOpen());
    // Nothing else changes: the caption still records the state the window closed in.
    QCOMPARE(form->design().Button4->text(), u"关闭串口"_s);

    // The same with no port open: the window must still close, and the caption keeps offering to
    // open.
    auto closedForm = makeForm();
    closedForm->show();
    QVERIFY(closedForm->close());
    QCOMPARE(closedForm->design().Button4->text(), u"打开串口"_s);
}

void TestTMainForm::saveButtonsUseTheirDialogs()
{
    QTemporaryDir folder;
    auto form = makeForm();
    form->design().Timer->stop();

    // Cancelled: nothing changes.
    form->design().SaveDialog2.setRunner([](QFileDialog &) { return false; });
    QTest::mouseClick(form->design().Button5, Qt::LeftButton);
    QVERIFY(!form->State.LogEnabled);

    const QString data = folder.filePath(u"data"_s);
    // The runner captures `data` by reference, so that string must stay alive for as long as the
    // button can be clicked.
    form->design().SaveDialog2.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(data);
        return true;
    });
    QTest::mouseClick(form->design().Button5, Qt::LeftButton);
    QVERIFY(form->State.LogEnabled);
    // The state keeps the name as chosen. The suffix appears just in the name of the file, which
    // is looked for after a tick.
    QCOMPARE(form->State.LogBaseName, data);
    form->TimerTimer(form->design().Timer);
    QVERIFY(QFile::exists(data + u".txt"_s));

    const QString plot = folder.filePath(u"plot.bmp"_s);
    form->design().SaveDialog1.setRunner([&](QFileDialog &dialog) {
        dialog.selectFile(plot);
        return true;
    });
    QTest::mouseClick(form->design().Button3, Qt::LeftButton);
    // ".bmp" is added even to a name that already ends in it, so choosing "plot.bmp" writes
    // "plot.bmp.bmp".
    QFile bitmap(plot + u".bmp"_s);
    QVERIFY(bitmap.open(QIODevice::ReadOnly));
    // "BM" are the two bytes that open a Windows bitmap file.
    QCOMPARE(bitmap.read(2), QByteArray("BM"));
    QVERIFY(!form->errorBox().openBox());
}

// A data file in a folder that does not exist yet: reopening the dialog and confirming what it
// offers keeps logging to that very file, not to one of that name below the current folder.
void TestTMainForm::dataFileInMissingFolderStaysChosen()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString data = folder.filePath(u"later/run1"_s);
    auto form = makeForm();
    // With the timer stopped no tick tries to create the file in the missing folder, so no error
    // box can open and the last check stays meaningful.
    form->design().Timer->stop();

    QString offered;
    form->design().SaveDialog2.setRunner([&](QFileDialog &dialog) {
        // Reads what the dialog itself offers in its name field. The field is found by the object
        // name Qt gives it, which exists in Qt's own dialog and not in a native one.
        auto *name = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
        // Without the field the runner reports a cancel, so no name is chosen and the first
        // comparison of LogBaseName fails.
        if (!name)
            return false;
        offered = name->text();
        // The first time the field is empty and the name is typed. The second time it must already
        // hold the full path, which is confirmed unchanged.
        if (offered.isEmpty())
            name->setText(data); // typed by the user
        return true;
    });
    QTest::mouseClick(form->design().Button5, Qt::LeftButton);
    QCOMPARE(form->State.LogBaseName, data);
    QTest::mouseClick(form->design().Button5, Qt::LeftButton);
    // The whole path has to be offered: "run1" alone would be resolved against another folder.
    QCOMPARE(offered, data);
    QCOMPARE(form->State.LogBaseName, data);
    QVERIFY(!form->errorBox().openBox());
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestTMainForm)
#include "tst_tmainform.moc"
