#include "ui/tmainformdesign.h"

#include "chart/designfont.h"
#include "chart/tchart.h"
#include "chart/tspeedbutton.h"
#include "core/apptitles.h"
#include "serial/tcomm.h"
#include "ui/tcombobox.h"
#include "ui/timage.h"
#include "ui/tmemo.h"
#include "ui/tpanel.h"
#include "ui/trzleddisplay.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Design names, so that tests and tools can find each control by its name.
template <typename T> T *named(T *object, const QString &name)
{
    object->setObjectName(name);
    return object;
}

QLabel *makeLabel(const QString &name, const QString &text, int left, int top, QWidget *parent)
{
    auto *label = named(new QLabel(text, parent), name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QComboBox *makeSelector(const QString &name, const QStringList &items, const QString &text,
                        int left, int top, QWidget *parent)
{
    auto *combo = named(new TComboBox(parent), name);
    // Typing a text the list lacks must not add it to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(items);
    combo->setText(text);
    combo->setGeometry(left, top, 109, 20);
    return combo;
}

QPushButton *makeButton(const QString &name, const QString &caption, QRect geometry,
                        QWidget *parent)
{
    auto *button = named(new QPushButton(caption, parent), name);
    button->setAutoDefault(false);
    button->setGeometry(geometry);
    return button;
}

} // namespace

TMainFormDesign::TMainFormDesign(QWidget *MainForm)
{
    registerPictures();
    MainForm->setObjectName(u"MainForm"_s);
    MainForm->setWindowTitle(AppTitles::systemCaption());
    // The window icon is set by the window itself once it has been painted (TMainForm::paintEvent).
    // Set before any control exists: labels size themselves to their text in this font.
    MainForm->setFont(designFont());
    QPalette face = MainForm->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    MainForm->setPalette(face);
    MainForm->setFixedSize(ClientWidth, ClientHeight);

    createOptions(MainForm);
    createChart(MainForm);
    createComponents(MainForm);
}

void TMainFormDesign::createOptions(QWidget *MainForm)
{
    gbOptions = named(new QGroupBox(MainForm), u"gbOptions"_s);
    gbOptions->setGeometry(0, 0, 185, ClientHeight);

    Label1 = makeLabel(u"Label1"_s, u"端口:"_s, 16, 21, gbOptions);
    Label2 = makeLabel(u"Label2"_s, u"波特率:"_s, 16, 50, gbOptions);
    Label3 = makeLabel(u"Label3"_s, u"数据位:"_s, 16, 78, gbOptions);
    Label4 = makeLabel(u"Label4"_s, u"停止位:"_s, 16, 107, gbOptions);
    Label5 = makeLabel(u"Label5"_s, u"奇偶校验:"_s, 16, 135, gbOptions);

    // The logo lies under the LED clock's area; it is created first so the clock stays on top.
    Image3 = named(new TImage(u"logo"_s, gbOptions), u"Image3"_s);
    Image3->setGeometry(-2, 360, 181, 81);

    RzLEDDisplay = named(new TRzLEDDisplay(gbOptions), u"RzLEDDisplay"_s);
    RzLEDDisplay->setGeometry(0, 420, 179, 29);

    Image2 = named(new TImage(u"lamp-unlit"_s, gbOptions), u"Image2"_s);
    Image2->setGeometry(144, 184, 32, 32);
    Image1 = named(new TImage(u"lamp-lit"_s, gbOptions), u"Image1"_s);
    Image1->setGeometry(144, 184, 32, 32);
    Image1->hide();

    Button4 = makeButton(u"Button4"_s, u"打开串口"_s, {52, 188, 81, 25}, gbOptions);

    Panel1 = named(new TPanel(gbOptions), u"Panel1"_s);
    Panel1->setGeometry(4, 236, 177, 117);
    Button5 = makeButton(u"Button5"_s, u"保存数据为文本文档"_s, {32, 8, 113, 25}, Panel1);
    // These two lie over the panel, not in it.
    Button3 = makeButton(u"Button3"_s, u"保存为bmp图像"_s, {36, 280, 113, 25}, gbOptions);
    Button1 = makeButton(u"Button1"_s, u"打印图表"_s, {36, 316, 113, 25}, gbOptions);

    QStringList ports;
    for (int port = 1; port <= 20; ++port)
        ports.append(u"COM"_s + QString::number(port));
    ComboBox1 = makeSelector(u"ComboBox1"_s, ports, u"COM1"_s, 72, 20, gbOptions);
    ComboBox2 = makeSelector(u"ComboBox2"_s,
                             {u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s, u"14400"_s, u"19200"_s,
                              u"28800"_s, u"38400"_s, u"57600"_s, u"115200"_s, u"128000"_s,
                              u"256000"_s, QString()},
                             u"9600"_s, 72, 47, gbOptions);
    ComboBox3 =
        makeSelector(u"ComboBox3"_s, {u"5"_s, u"6"_s, u"7"_s, u"8"_s}, u"8"_s, 72, 74, gbOptions);
    ComboBox4 = makeSelector(u"ComboBox4"_s, {u"1"_s, u"2"_s}, u"1"_s, 72, 101, gbOptions);
    ComboBox5 = makeSelector(u"ComboBox5"_s, {u"None"_s, u"Odd"_s, u"Even"_s}, u"None"_s, 72, 128,
                             gbOptions);
}

void TMainFormDesign::createChart(QWidget *MainForm)
{
    Chart1 = new TChart(MainForm); // names itself and its two buttons
    Chart1->setGeometry(185, 0, 611, ClientHeight);
    Chart1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1 = Chart1->allOffButton();
    SpeedButton2 = Chart1->allOnButton();

    SpeedButton3 = named(new TSpeedButton(Chart1), u"SpeedButton3"_s);
    SpeedButton3->setGeometry(572, 424, 23, 22);
    SpeedButton3->setFocusPolicy(Qt::NoFocus);

    Memo1 = named(new TMemo(Chart1), u"Memo1"_s);
    Memo1->setGeometry(476, 156, 137, 249);
    Memo1->hide();
}

void TMainFormDesign::createComponents(QWidget *MainForm)
{
    Timer = named(new QTimer(MainForm), u"Timer"_s);
    Timer->setInterval(1000);
    Timer->start(); // armed from creation: the first tick comes about a second from now
    Comm1 = named(new TComm(MainForm), u"Comm1"_s);
}

QList<QWidget *> TMainFormDesign::tabOrder() const
{
    return {Button1,   Button3,   Button5,   ComboBox1, ComboBox2,
            ComboBox3, ComboBox4, ComboBox5, Button4,   Memo1};
}
