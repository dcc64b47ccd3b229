#pragma once

#include "acquisition.h"
#include "clock.h"
#include "datalog.h"
#include "errorbox.h"
#include "frameintake.h"
#include "samplingtick.h"
#include "tsavedialog.h"

#include <QWidget>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class TChart;
class TComm;
class TImage;
class TMemo;
class TPanel;
class TRzLEDDisplay;
class TSpeedButton;

// The main window: the options group with the serial line settings, the open/close button and
// its lamps, the save and print buttons, the logo and the LED clock on the left; the live chart
// with its buttons and the receive monitor on the right. It owns every part of a run and is the
// screen side of the acquisition core.
class TMainForm : public QWidget, public AcquisitionViews
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    static constexpr int ClientWidth = 796;
    static constexpr int ClientHeight = 462;

    explicit TMainForm(Clock clock = &QDateTime::currentDateTime, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The window's design. Child widgets and components are owned by their Qt parents.
    QGroupBox *gbOptions = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    TRzLEDDisplay *RzLEDDisplay = nullptr;
    QTimer *Timer = nullptr;
    TChart *Chart1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button3 = nullptr;
    TSaveDialog SaveDialog1{QStringLiteral("位图(*.bmp)|*.bmp")};
    TPanel *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QComboBox *ComboBox5 = nullptr;
    QPushButton *Button4 = nullptr;
    TImage *Image1 = nullptr;
    TImage *Image3 = nullptr;
    TImage *Image2 = nullptr;
    TSpeedButton *SpeedButton1 = nullptr;
    TSpeedButton *SpeedButton2 = nullptr;
    TSaveDialog SaveDialog2{QStringLiteral("文本文档(*.TXT)|*.txt")};
    QPushButton *Button5 = nullptr;
    TComm *Comm1 = nullptr;
    TSpeedButton *SpeedButton3 = nullptr;
    TMemo *Memo1 = nullptr;
    AcquisitionState State;

    // Event handlers, each the one handler of its event.
    void TimerTimer(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void Button4Click(QObject *Sender);
    void Comm1ReceiveData(QObject *Sender, const std::uint8_t *Buffer, std::uint16_t BufferLength);
    void FormCreate(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);
    void SpeedButton2Click(QObject *Sender);
    void Button5Click(QObject *Sender);
    void SpeedButton3Click(QObject *Sender);
    void FormClose(QObject *Sender);

    // AcquisitionViews
    int seriesCount() const override;
    void addNodeSeries(int node) override;
    void addPoint(int index, double x, double y, const QString &label) override;
    void setTimeWindow(double minimum, double maximum) override;
    bool allButtonsHidden() const override;
    void showAllButtons() override;
    void appendMonitorLine(const QString &text) override;
    int monitorLineCount() const override;
    void clearMonitor() override;
    void showClock(const QString &text) override;

    // The controls that take the keyboard focus, in Tab order.
    QList<QWidget *> tabOrder() const;

    // Where failures of the handlers are shown.
    ErrorBox &errorBox() { return m_errorBox; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createOptions();
    void createChart();
    void createComponents();
    void connectEvents();
    void nameControls();
    void setSelectorsEnabled(bool enabled);

    DataLog m_log;
    SamplingTick m_tick;
    FrameIntake m_intake;
    ErrorBox m_errorBox{this};
    bool m_shownOnce = false;
};
