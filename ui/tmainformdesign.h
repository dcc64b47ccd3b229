#pragma once

#include "ui/tsavedialog.h"

#include <QList>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;
class SerialPortSource;
class TChart;
class TComm;
class TImage;
class TMemo;
class TPanel;
class TRzLEDDisplay;
class TSpeedButton;

// The window's design and nothing else: every control and component under its design name,
// created with its place, texts and start state, as a form designer would generate it. The
// window wires the handlers; nothing here reacts to anything.
struct TMainFormDesign
{
    static constexpr int ClientWidth = 796;
    static constexpr int ClientHeight = 462;

    // Builds the design on `MainForm`, which owns every widget and component it creates. The
    // port box offers the adapters `ports` finds after its own items.
    TMainFormDesign(QWidget *MainForm, std::unique_ptr<SerialPortSource> ports);
    TMainFormDesign(const TMainFormDesign &) = delete;
    TMainFormDesign &operator=(const TMainFormDesign &) = delete;

    // The controls that take the keyboard focus, in Tab order.
    QList<QWidget *> tabOrder() const;

    QGroupBox *gbOptions = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    TRzLEDDisplay *RzLEDDisplay = nullptr;
    QTimer *Timer = nullptr;
    TChart *Chart1 = nullptr;
    QPushButton *Button1 = nullptr; // print the chart
    QPushButton *Button3 = nullptr; // save the chart as a bitmap
    TSaveDialog SaveDialog1{QStringLiteral("位图(*.bmp)|*.bmp")};
    TPanel *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;       // port, a PortSelector
    QComboBox *ComboBox2 = nullptr;       // baud
    QComboBox *ComboBox3 = nullptr;       // data bits, shown only
    QComboBox *ComboBox4 = nullptr;       // stop bits, shown only
    QComboBox *ComboBox5 = nullptr;       // parity, shown only
    QPushButton *Button4 = nullptr;       // open / close the port; its caption is the port's state
    TImage *Image1 = nullptr;             // lamp lit: port open
    TImage *Image3 = nullptr;             // logo
    TImage *Image2 = nullptr;             // lamp unlit: port closed
    TSpeedButton *SpeedButton1 = nullptr; // "All Off", owned by the chart
    TSpeedButton *SpeedButton2 = nullptr; // "All On", owned by the chart
    TSaveDialog SaveDialog2{QStringLiteral("文本文档(*.TXT)|*.txt")};
    QPushButton *Button5 = nullptr; // choose the data file
    TComm *Comm1 = nullptr;
    TSpeedButton *SpeedButton3 = nullptr; // show / hide the receive monitor
    TMemo *Memo1 = nullptr;

private:
    void createOptions(QWidget *MainForm, std::unique_ptr<SerialPortSource> ports);
    void describeSelectors();
    void createChart(QWidget *MainForm);
    void createComponents(QWidget *MainForm);
};
