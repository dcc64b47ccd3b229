#pragma once

#include "core/acquisition.h"
#include "core/clock.h"
#include "core/datalog.h"
#include "core/frameintake.h"
#include "core/samplingtick.h"
#include "serial/serialportfinder.h"
#include "ui/errorbox.h"
#include "ui/tmainformdesign.h"

#include <QWidget>

#include <cstdint>
#include <memory>

// The main window: its design (TMainFormDesign) plus the handlers of its events. Class,
// control and handler names follow the window's design (TMainForm, Button4Click, ComboBox1);
// everything else is Qt style. The chart, the receive monitor and the LED clock are the
// acquisition core's views themselves; the window only wires them.
class TMainForm : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    static constexpr int ClientWidth = TMainFormDesign::ClientWidth;
    static constexpr int ClientHeight = TMainFormDesign::ClientHeight;

    // `ports` finds the adapters the port box offers; tests hand in their own.
    explicit TMainForm(
        Clock clock = &QDateTime::currentDateTime,
        std::unique_ptr<SerialPortSource> ports = std::make_unique<SerialPortFinder>(),
        QWidget *parent = nullptr);
    ~TMainForm() override;

    // The controls under their design names, for the tests and tools that drive the window.
    TMainFormDesign &design() { return m_design; }
    const TMainFormDesign &design() const { return m_design; }

    AcquisitionState State;

    // Event handlers, each the one handler of its event.
    void TimerTimer(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void Button4Click(QObject *Sender);
    void Comm1ReceiveData(QObject *Sender, const std::uint8_t *Buffer, std::uint16_t BufferLength);
    void Comm1RequestHangup(QObject *Sender);
    void FormCreate(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);
    void SpeedButton2Click(QObject *Sender);
    void Button5Click(QObject *Sender);
    void SpeedButton3Click(QObject *Sender);
    void FormClose(QObject *Sender);

    // Where failures of the handlers are shown.
    ErrorBox &errorBox() { return m_errorBox; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    AcquisitionViews views();
    void connectEvents();
    bool portIsOpen() const;
    void openPort();
    void closePort();
    void showPortState(bool open);

    // First, so that the views exist when the tick and the intake are made.
    TMainFormDesign m_design;
    DataLog m_log;
    SamplingTick m_tick;
    FrameIntake m_intake;
    ErrorBox m_errorBox{this};
    bool m_shownOnce = false;
    bool m_iconSet = false;
};
