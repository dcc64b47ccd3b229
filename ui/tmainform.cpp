#include "tmainform.h"

#include "apptitles.h"
#include "strtoint.h"
#include "tchart.h"
#include "tcomm.h"
#include "timage.h"
#include "tmemo.h"
#include "tpanel.h"
#include "trzleddisplay.h"
#include "tspeedbutton.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Link state texts: the caption of the open/close button is the record of the port's state.
constexpr QStringView OpenCaption = u"打开串口";
constexpr QStringView CloseCaption = u"关闭串口";

QFont designFont()
{
    QFont font;
    font.setFamilies({u"宋体"_s, u"SimSun"_s, u"WenQuanYi Zen Hei"_s});
    font.setPixelSize(12);
    return font;
}

QLabel *makeLabel(const QString &text, int left, int top, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QComboBox *makeSelector(const QStringList &items, const QString &text, int left, int top,
                        QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(true);
    // Typing a text the list lacks must not add it to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(items);
    combo->setEditText(text);
    combo->setGeometry(left, top, 109, 20);
    return combo;
}

QPushButton *makeButton(const QString &caption, QRect geometry, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setAutoDefault(false);
    button->setGeometry(geometry);
    return button;
}

} // namespace

TMainForm::TMainForm(Clock clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_log(clock), m_tick(State, *this, m_log, clock), m_intake(State, *this)
{
    registerPictures();
    setWindowTitle(AppTitles::systemCaption());
    setWindowIcon([] {
        QIcon icon;
        for (int size : {16, 32, 48, 64, 128, 256})
            icon.addFile(u":/pictures/appicon-%1.png"_s.arg(size), QSize(size, size));
        return icon;
    }());
    setFont(designFont());
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setFixedSize(ClientWidth, ClientHeight);

    createOptions();
    createChart();
    createComponents();
    connectEvents();
    nameControls();
    FormCreate(this);
}

TMainForm::~TMainForm()
{
    // Children outlive this object's own members; make sure nothing calls back into them.
    Timer->stop();
    Comm1->setOnReceiveData({});
}

void TMainForm::createOptions()
{
    gbOptions = new QGroupBox(this);
    gbOptions->setGeometry(0, 0, 185, ClientHeight);

    Label1 = makeLabel(u"端口:"_s, 16, 21, gbOptions);
    Label2 = makeLabel(u"波特率:"_s, 16, 50, gbOptions);
    Label3 = makeLabel(u"数据位:"_s, 16, 78, gbOptions);
    Label4 = makeLabel(u"停止位:"_s, 16, 107, gbOptions);
    Label5 = makeLabel(u"奇偶校验:"_s, 16, 135, gbOptions);

    // The logo lies under the LED clock's area; it is created first so the clock stays on top.
    Image3 = new TImage(u"logo"_s, gbOptions);
    Image3->setGeometry(-2, 360, 181, 81);

    RzLEDDisplay = new TRzLEDDisplay(gbOptions);
    RzLEDDisplay->setGeometry(0, 420, 179, 29);

    Image2 = new TImage(u"lamp-unlit"_s, gbOptions);
    Image2->setGeometry(144, 184, 32, 32);
    Image1 = new TImage(u"lamp-lit"_s, gbOptions);
    Image1->setGeometry(144, 184, 32, 32);
    Image1->hide();

    Button4 = makeButton(OpenCaption.toString(), {52, 188, 81, 25}, gbOptions);

    Panel1 = new TPanel(gbOptions);
    Panel1->setGeometry(4, 236, 177, 117);
    Button5 = makeButton(u"保存数据为文本文档"_s, {32, 8, 113, 25}, Panel1);
    // These two lie over the panel, not in it.
    Button3 = makeButton(u"保存为bmp图像"_s, {36, 280, 113, 25}, gbOptions);
    Button1 = makeButton(u"打印图表"_s, {36, 316, 113, 25}, gbOptions);

    QStringList ports;
    for (int port = 1; port <= 20; ++port)
        ports.append(u"COM"_s + QString::number(port));
    ComboBox1 = makeSelector(ports, u"COM1"_s, 72, 20, gbOptions);
    ComboBox2 = makeSelector({u"1200"_s, u"2400"_s, u"4800"_s, u"9600"_s, u"14400"_s, u"19200"_s,
                              u"28800"_s, u"38400"_s, u"57600"_s, u"115200"_s, u"128000"_s,
                              u"256000"_s, QString()},
                             u"9600"_s, 72, 47, gbOptions);
    ComboBox3 = makeSelector({u"5"_s, u"6"_s, u"7"_s, u"8"_s}, u"8"_s, 72, 74, gbOptions);
    ComboBox4 = makeSelector({u"1"_s, u"2"_s}, u"1"_s, 72, 101, gbOptions);
    ComboBox5 = makeSelector({u"None"_s, u"Odd"_s, u"Even"_s}, u"None"_s, 72, 128, gbOptions);
}

void TMainForm::createChart()
{
    Chart1 = new TChart(this);
    Chart1->setGeometry(185, 0, 611, ClientHeight);
    Chart1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1 = Chart1->allOffButton();
    SpeedButton2 = Chart1->allOnButton();

    SpeedButton3 = new TSpeedButton(Chart1);
    SpeedButton3->setGeometry(572, 424, 23, 22);
    SpeedButton3->setFocusPolicy(Qt::NoFocus);

    Memo1 = new TMemo(Chart1);
    Memo1->setGeometry(476, 156, 137, 249);
    Memo1->hide();
}

void TMainForm::createComponents()
{
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    Timer->start(); // armed from creation: the first tick comes about a second from now
    Comm1 = new TComm(this);
}

void TMainForm::connectEvents()
{
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(Timer); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(Button3); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(Button4); });
    Comm1->setOnReceiveData(
        [this](QObject *Sender, const std::uint8_t *Buffer, std::uint16_t BufferLength) {
            Comm1ReceiveData(Sender, Buffer, BufferLength);
        });
    connect(SpeedButton1, &TSpeedButton::clicked, this,
            [this] { SpeedButton1Click(SpeedButton1); });
    connect(SpeedButton2, &TSpeedButton::clicked, this,
            [this] { SpeedButton2Click(SpeedButton2); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(Button5); });
    connect(SpeedButton3, &TSpeedButton::clicked, this,
            [this] { SpeedButton3Click(SpeedButton3); });

    const QList<QWidget *> order = tabOrder();
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order.at(i), order.at(i + 1));
}

void TMainForm::nameControls()
{
    // Design names, so that tests and tools can find each control by its name.
    const std::pair<QObject *, const char *> names[] = {
        {gbOptions, "gbOptions"},
        {Label1, "Label1"},
        {Label2, "Label2"},
        {Label3, "Label3"},
        {Label4, "Label4"},
        {Label5, "Label5"},
        {RzLEDDisplay, "RzLEDDisplay"},
        {Timer, "Timer"},
        {Chart1, "Chart1"},
        {Button1, "Button1"},
        {Button3, "Button3"},
        {Panel1, "Panel1"},
        {ComboBox1, "ComboBox1"},
        {ComboBox2, "ComboBox2"},
        {ComboBox3, "ComboBox3"},
        {ComboBox4, "ComboBox4"},
        {ComboBox5, "ComboBox5"},
        {Button4, "Button4"},
        {Image1, "Image1"},
        {Image3, "Image3"},
        {Image2, "Image2"},
        {SpeedButton1, "SpeedButton1"},
        {SpeedButton2, "SpeedButton2"},
        {Button5, "Button5"},
        {Comm1, "Comm1"},
        {SpeedButton3, "SpeedButton3"},
        {Memo1, "Memo1"},
    };
    for (const auto &[object, name] : names)
        object->setObjectName(QLatin1StringView(name));
    setObjectName(u"MainForm"_s);
}

QList<QWidget *> TMainForm::tabOrder() const
{
    return {Button1,   Button3,   Button5,   ComboBox1, ComboBox2,
            ComboBox3, ComboBox4, ComboBox5, Button4,   Memo1};
}

void TMainForm::setSelectorsEnabled(bool enabled)
{
    for (QComboBox *selector : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5})
        selector->setEnabled(enabled);
}

// --- Event handlers --------------------------------------------------------------------------

void TMainForm::TimerTimer(QObject *)
{
    m_errorBox.guard([&] { m_tick.run(); });
}

void TMainForm::Button1Click(QObject *)
{
    m_errorBox.guard([&] { Chart1->printChart(); });
}

void TMainForm::Button3Click(QObject *)
{
    m_errorBox.guard([&] {
        if (SaveDialog1.execute(this))
            Chart1->saveBitmap(SaveDialog1.fileName() + u".bmp"_s);
    });
}

void TMainForm::Button4Click(QObject *)
{
    m_errorBox.guard([&] {
        if (Button4->text() == OpenCaption) {
            Comm1->setCommName(u"\\\\.\\"_s + ComboBox1->currentText());
            Comm1->setBaudRate(static_cast<std::uint32_t>(StrToInt(ComboBox2->currentText())));
            Comm1->setParity(TComm::TParity::None);
            Comm1->setByteSize(TComm::TByteSize::_8);
            Comm1->setStopBits(TComm::TStopBits::_1);
            Comm1->StartComm();
            Button4->setText(CloseCaption.toString());
            setSelectorsEnabled(false);
            Image1->show();
            Image2->hide();
        } else {
            Comm1->StopComm();
            Button4->setText(OpenCaption.toString());
            setSelectorsEnabled(true);
            Image1->hide();
            Image2->show();
            for (int i = Chart1->seriesCount() - 1; i >= 0; --i)
                Chart1->removeSeries(i);
            Chart1->hideAllButtons();
        }
    });
}

void TMainForm::Comm1ReceiveData(QObject *, const std::uint8_t *Buffer, std::uint16_t BufferLength)
{
    m_errorBox.guard([&] { m_intake.receive(Buffer, BufferLength); });
}

void TMainForm::FormCreate(QObject *)
{
    // The whole initial state comes from the design above.
}

void TMainForm::SpeedButton1Click(QObject *)
{
    m_errorBox.guard([&] { Chart1->setAllSeriesShown(false); });
}

void TMainForm::SpeedButton2Click(QObject *)
{
    m_errorBox.guard([&] { Chart1->setAllSeriesShown(true); });
}

void TMainForm::Button5Click(QObject *)
{
    m_errorBox.guard([&] {
        if (SaveDialog2.execute(this))
            DataLog::chooseFile(State, SaveDialog2.fileName());
    });
}

void TMainForm::SpeedButton3Click(QObject *)
{
    m_errorBox.guard([&] { Memo1->setVisible(Memo1->isHidden()); });
}

void TMainForm::FormClose(QObject *)
{
    m_errorBox.guard([&] {
        if (Button4->text() == CloseCaption)
            Comm1->StopComm();
    });
}

// --- Views of the acquisition core -----------------------------------------------------------

int TMainForm::seriesCount() const
{
    return Chart1->seriesCount();
}

void TMainForm::addNodeSeries(int node)
{
    Chart1->addNodeSeries(node);
}

void TMainForm::addPoint(int index, double x, double y, const QString &label)
{
    Chart1->addPoint(index, x, y, label);
}

void TMainForm::setTimeWindow(double minimum, double maximum)
{
    Chart1->setTimeWindow(minimum, maximum);
}

bool TMainForm::allButtonsHidden() const
{
    return Chart1->allButtonsHidden();
}

void TMainForm::showAllButtons()
{
    Chart1->showAllButtons();
}

void TMainForm::appendMonitorLine(const QString &text)
{
    Memo1->appendLine(text);
}

int TMainForm::monitorLineCount() const
{
    return Memo1->displayedLineCount();
}

void TMainForm::clearMonitor()
{
    Memo1->clear();
}

void TMainForm::showClock(const QString &text)
{
    RzLEDDisplay->setText(text);
}

// --- Window events ---------------------------------------------------------------------------

void TMainForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow())
        return;
    QWidget *focus = QApplication::focusWidget();
    if (focus && isAncestorOf(focus))
        return; // coming back to the window keeps the control the user was in
    for (QWidget *control : tabOrder()) {
        if (control->isVisible() && control->isEnabled() &&
            (control->focusPolicy() & Qt::TabFocus)) {
            control->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    FormClose(this);
    event->accept();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Window managers honour the fixed-size hints; without one (a bare X server) another client
    // may still resize the window, so take the design size back.
    if (event->size() != QSize(ClientWidth, ClientHeight)) {
        QMetaObject::invokeMethod(
            this, [this] { resize(ClientWidth, ClientHeight); }, Qt::QueuedConnection);
    }
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (const QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}
