#include "ui/tmainform.h"

#include "chart/tchart.h"
#include "chart/tspeedbutton.h"
#include "core/strtoint.h"
#include "serial/setupcommline.h"
#include "serial/tcomm.h"
#include "ui/timage.h"
#include "ui/tmemo.h"
#include "ui/trzleddisplay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Link state texts: the caption of the open/close button is the record of the port's state.
constexpr QStringView OpenCaption = u"打开串口";
constexpr QStringView CloseCaption = u"关闭串口";

constexpr QStringView ReceptionStoppedMessage =
    u"Serial port reception stopped: the device was removed or failed";

// Every size is decoded here, and the window system converts each into the window's icon data.
QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(u":/pictures/appicon-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}

} // namespace

TMainForm::TMainForm(Clock clock, std::unique_ptr<SerialPortSource> ports, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_design(this, std::move(ports)), m_log(clock), m_tick(State, views(), m_log, clock),
      m_intake(State, views())
{
    connectEvents();
    FormCreate(this);
}

TMainForm::~TMainForm()
{
    // Children outlive this object's own members; make sure nothing calls back into them.
    m_design.Timer->stop();
    m_design.Comm1->setOnReceiveData({});
    m_design.Comm1->setOnRequestHangup({});
}

AcquisitionViews TMainForm::views()
{
    return {*m_design.Chart1, *m_design.Memo1, *m_design.RzLEDDisplay};
}

void TMainForm::connectEvents()
{
    const TMainFormDesign &d = m_design;
    connect(d.Timer, &QTimer::timeout, this, [this, &d] { TimerTimer(d.Timer); });
    connect(d.Button1, &QPushButton::clicked, this, [this, &d] { Button1Click(d.Button1); });
    connect(d.Button3, &QPushButton::clicked, this, [this, &d] { Button3Click(d.Button3); });
    connect(d.Button4, &QPushButton::clicked, this, [this, &d] { Button4Click(d.Button4); });
    d.Comm1->setOnReceiveData(
        [this](QObject *Sender, const std::uint8_t *Buffer, std::uint16_t BufferLength) {
            Comm1ReceiveData(Sender, Buffer, BufferLength);
        });
    d.Comm1->setOnRequestHangup([this](QObject *Sender) { Comm1RequestHangup(Sender); });
    connect(d.SpeedButton1, &TSpeedButton::clicked, this,
            [this, &d] { SpeedButton1Click(d.SpeedButton1); });
    connect(d.SpeedButton2, &TSpeedButton::clicked, this,
            [this, &d] { SpeedButton2Click(d.SpeedButton2); });
    connect(d.Button5, &QPushButton::clicked, this, [this, &d] { Button5Click(d.Button5); });
    connect(d.SpeedButton3, &TSpeedButton::clicked, this,
            [this, &d] { SpeedButton3Click(d.SpeedButton3); });

    const QList<QWidget *> order = d.tabOrder();
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order.at(i), order.at(i + 1));
}

bool TMainForm::portIsOpen() const
{
    return m_design.Button4->text() == CloseCaption;
}

void TMainForm::openPort()
{
    TComm &comm = *m_design.Comm1;
    setUpCommLine(comm, m_design.ComboBox1->currentText(),
                  static_cast<std::uint32_t>(StrToInt(m_design.ComboBox2->currentText())));
    comm.StartComm();
    showPortState(true);
}

void TMainForm::closePort()
{
    m_design.Comm1->StopComm();
    showPortState(false);
    TChart &chart = *m_design.Chart1;
    for (int i = chart.seriesCount() - 1; i >= 0; --i)
        chart.removeSeries(i);
    chart.hideAllButtons();
}

// Caption, selectors and lamps, in the order the design gives.
void TMainForm::showPortState(bool open)
{
    const TMainFormDesign &d = m_design;
    d.Button4->setText((open ? CloseCaption : OpenCaption).toString());
    for (QComboBox *selector : {d.ComboBox1, d.ComboBox2, d.ComboBox3, d.ComboBox4, d.ComboBox5})
        selector->setEnabled(!open);
    d.Image1->setVisible(open);
    d.Image2->setVisible(!open);
}

// --- Event handlers --------------------------------------------------------------------------

void TMainForm::TimerTimer(QObject *)
{
    m_errorBox.guard([&] { m_tick.run(); });
}

void TMainForm::Button1Click(QObject *)
{
    m_errorBox.guard([&] { m_design.Chart1->printChart(); });
}

void TMainForm::Button3Click(QObject *)
{
    m_errorBox.guard([&] {
        if (m_design.SaveDialog1.execute(this))
            m_design.Chart1->saveBitmap(m_design.SaveDialog1.fileName() + u".bmp"_s);
    });
}

void TMainForm::Button4Click(QObject *)
{
    m_errorBox.guard([&] { portIsOpen() ? closePort() : openPort(); });
}

void TMainForm::Comm1ReceiveData(QObject *, const std::uint8_t *Buffer, std::uint16_t BufferLength)
{
    m_errorBox.guard([&] { m_intake.receive(Buffer, BufferLength); });
}

// Raised once per breakdown, so a box that is open at that moment (a data file error) must not
// swallow it: it is shown once that box has gone. The port stays shown as open; the next click
// closes it as usual.
void TMainForm::Comm1RequestHangup(QObject *Sender)
{
    if (QMessageBox *open = m_errorBox.openBox()) {
        connect(
            open, &QObject::destroyed, this, [this, Sender] { Comm1RequestHangup(Sender); },
            Qt::QueuedConnection);
        return;
    }
    m_errorBox.show(ReceptionStoppedMessage.toString());
}

void TMainForm::FormCreate(QObject *)
{
    // Nothing to do: the design gives the whole initial state. Kept so that the create event,
    // like every other, has its one handler.
}

void TMainForm::SpeedButton1Click(QObject *)
{
    m_errorBox.guard([&] { m_design.Chart1->setAllSeriesShown(false); });
}

void TMainForm::SpeedButton2Click(QObject *)
{
    m_errorBox.guard([&] { m_design.Chart1->setAllSeriesShown(true); });
}

void TMainForm::Button5Click(QObject *)
{
    m_errorBox.guard([&] {
        if (m_design.SaveDialog2.execute(this))
            DataLog::chooseFile(State, m_design.SaveDialog2.fileName());
    });
}

void TMainForm::SpeedButton3Click(QObject *)
{
    m_errorBox.guard([&] { m_design.Memo1->setVisible(m_design.Memo1->isHidden()); });
}

void TMainForm::FormClose(QObject *)
{
    m_errorBox.guard([&] {
        if (portIsOpen())
            m_design.Comm1->StopComm();
    });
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
    for (QWidget *control : m_design.tabOrder()) {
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

void TMainForm::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_iconSet)
        return;
    m_iconSet = true;
    // Decoding and handing over the icon's six sizes takes several milliseconds; done before the
    // window is shown it delays the window, done on a timer from the first show it still runs
    // before the first paint. Queued from here it runs once the first picture is on the screen,
    // and the title bar and taskbar take the icon a moment later.
    QMetaObject::invokeMethod(
        this, [this] { setWindowIcon(applicationIcon()); }, Qt::QueuedConnection);
}
