#include "ui/tmainformdesign.h"

#include "chart/designfont.h"
#include "chart/tchart.h"
#include "chart/tspeedbutton.h"
#include "core/apptitles.h"
#include "serial/serialportsource.h"
#include "serial/tcomm.h"
#include "ui/accessibleroles.h"
#include "ui/portselector.h"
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

// What a screen reader says of a control beyond its name; the window's texts are Chinese.
template <typename T> T *described(T *widget, const QString &description)
{
    widget->setAccessibleDescription(description);
    return widget;
}

// A control without a text of its own gets its accessible name here.
template <typename T> T *spoken(T *widget, const QString &name, const QString &description)
{
    widget->setAccessibleName(name);
    return described(widget, description);
}

QLabel *makeLabel(const QString &name, const QString &text, int left, int top, QWidget *parent)
{
    auto *label = named(new QLabel(text, parent), name);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QComboBox *makeSelector(TComboBox *combo, const QString &name, const QStringList &items,
                        const QString &text, int left, int top)
{
    named(combo, name);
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

TMainFormDesign::TMainFormDesign(QWidget *MainForm, std::unique_ptr<SerialPortSource> ports)
{
    registerPictures();
    registerAccessibleRoles();
    MainForm->setObjectName(u"MainForm"_s);
    MainForm->setWindowTitle(AppTitles::systemCaption());
    // The window icon is set by the window itself once it has been painted (TMainForm::paintEvent).
    // Set before any control exists: labels size themselves to their text in this font.
    MainForm->setFont(designFont());
    QPalette face = MainForm->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    MainForm->setPalette(face);
    MainForm->setFixedSize(ClientWidth, ClientHeight);

    createOptions(MainForm, std::move(ports));
    createChart(MainForm);
    createComponents(MainForm);
}

void TMainFormDesign::createOptions(QWidget *MainForm, std::unique_ptr<SerialPortSource> ports)
{
    gbOptions = spoken(named(new QGroupBox(MainForm), u"gbOptions"_s), u"串口设置"_s,
                       u"选择串口参数，打开或关闭串口，保存数据与图表"_s);
    gbOptions->setGeometry(0, 0, 185, ClientHeight);

    Label1 = makeLabel(u"Label1"_s, u"端口:"_s, 16, 21, gbOptions);
    Label2 = makeLabel(u"Label2"_s, u"波特率:"_s, 16, 50, gbOptions);
    Label3 = makeLabel(u"Label3"_s, u"数据位:"_s, 16, 78, gbOptions);
    Label4 = makeLabel(u"Label4"_s, u"停止位:"_s, 16, 107, gbOptions);
    Label5 = makeLabel(u"Label5"_s, u"奇偶校验:"_s, 16, 135, gbOptions);

    // The logo lies under the LED clock's area; it is created first so the clock stays on top.
    Image3 = spoken(named(new TImage(u"logo"_s, gbOptions), u"Image3"_s), u"标志"_s, u"程序标志"_s);
    Image3->setGeometry(-2, 360, 181, 81);

    RzLEDDisplay = described(named(new TRzLEDDisplay(gbOptions), u"RzLEDDisplay"_s),
                             u"LED 时钟，显示当前时间"_s);
    RzLEDDisplay->setAccessibleLabel(u"时钟"_s);
    RzLEDDisplay->setGeometry(0, 420, 179, 29);

    // Only the lamp of the port's state is shown, so each lamp names its state.
    const QString lamp = u"串口指示灯"_s;
    Image2 = spoken(named(new TImage(u"lamp-unlit"_s, gbOptions), u"Image2"_s),
                    lamp + u"：已关闭"_s, u"指示灯灭：串口已关闭"_s);
    Image2->setGeometry(144, 184, 32, 32);
    Image1 = spoken(named(new TImage(u"lamp-lit"_s, gbOptions), u"Image1"_s), lamp + u"：已打开"_s,
                    u"指示灯亮：串口已打开，正在接收数据"_s);
    Image1->setGeometry(144, 184, 32, 32);
    Image1->hide();

    Button4 = described(makeButton(u"Button4"_s, u"打开串口"_s, {52, 188, 81, 25}, gbOptions),
                        u"打开或关闭所选串口"_s);

    Panel1 = spoken(named(new TPanel(gbOptions), u"Panel1"_s), u"数据文件"_s,
                    u"保存温度数据的文本文档"_s);
    Panel1->setGeometry(4, 236, 177, 117);
    Button5 = described(makeButton(u"Button5"_s, u"保存数据为文本文档"_s, {32, 8, 113, 25}, Panel1),
                        u"选择文本文档，温度数据每秒追加一行"_s);
    // These two lie over the panel, not in it.
    Button3 = described(makeButton(u"Button3"_s, u"保存为bmp图像"_s, {36, 280, 113, 25}, gbOptions),
                        u"把图表保存为 BMP 位图文件"_s);
    Button1 = described(makeButton(u"Button1"_s, u"打印图表"_s, {36, 316, 113, 25}, gbOptions),
                        u"在默认打印机上打印图表"_s);

    QStringList comPorts;
    for (int port = 1; port <= 20; ++port)
        comPorts.append(u"COM"_s + QString::number(port));
    ComboBox1 = makeSelector(new PortSelector(std::move(ports), gbOptions), u"ComboBox1"_s,
                             comPorts, u"COM1"_s, 72, 20);
    ComboBox2 = makeSelector(new TComboBox(gbOptions), u"ComboBox2"_s,
                             {u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s, u"14400"_s, u"19200"_s,
                              u"28800"_s, u"38400"_s, u"57600"_s, u"115200"_s, u"128000"_s,
                              u"256000"_s, QString()},
                             u"9600"_s, 72, 47);
    ComboBox3 = makeSelector(new TComboBox(gbOptions), u"ComboBox3"_s,
                             {u"5"_s, u"6"_s, u"7"_s, u"8"_s}, u"8"_s, 72, 74);
    ComboBox4 =
        makeSelector(new TComboBox(gbOptions), u"ComboBox4"_s, {u"1"_s, u"2"_s}, u"1"_s, 72, 101);
    ComboBox5 = makeSelector(new TComboBox(gbOptions), u"ComboBox5"_s,
                             {u"None"_s, u"Odd"_s, u"Even"_s}, u"None"_s, 72, 128);
    describeSelectors();
}

// Each label is its selector's buddy: a screen reader names the selector by it.
void TMainFormDesign::describeSelectors()
{
    Label1->setBuddy(described(ComboBox1, u"要打开的串口，可输入串口名称"_s));
    Label2->setBuddy(described(ComboBox2, u"串口的波特率"_s));
    // The port always opens with 8 data bits, 1 stop bit and no parity.
    Label3->setBuddy(described(ComboBox3, u"仅供显示：串口总是以 8 位数据位打开"_s));
    Label4->setBuddy(described(ComboBox4, u"仅供显示：串口总是以 1 位停止位打开"_s));
    Label5->setBuddy(described(ComboBox5, u"仅供显示：串口总是以无校验打开"_s));
}

void TMainFormDesign::createChart(QWidget *MainForm)
{
    Chart1 = new TChart(MainForm); // names itself and its two buttons
    Chart1->setGeometry(185, 0, 611, ClientHeight);
    Chart1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1 = Chart1->allOffButton();
    SpeedButton2 = Chart1->allOnButton();

    const QString monitor = u"接收监视"_s;
    SpeedButton3 = spoken(named(new TSpeedButton(Chart1), u"SpeedButton3"_s), monitor + u"开关"_s,
                          u"显示或隐藏"_s + monitor);
    SpeedButton3->setGeometry(572, 424, 23, 22);
    SpeedButton3->setFocusPolicy(Qt::NoFocus);

    Memo1 =
        spoken(named(new TMemo(Chart1), u"Memo1"_s), monitor, u"串口收到的各节点温度，一行一个"_s);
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
