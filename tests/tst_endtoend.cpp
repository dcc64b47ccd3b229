#include "tests/visibleboxes.h"
#include "core/encodeframe.h"
#include "core/datalog.h"
#include "tests/handedover.h"
#include "tests/pseudoterminal.h"
#include "core/displaytexts.h"
#include "chart/tchart.h"
#include "serial/tcomm.h"
#include "ui/timage.h"
#include "ui/tmainform.h"
#include "ui/tmemo.h"
#include "chart/tspeedbutton.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Stops the calling test function when a helper it called has failed.
#define CHECKED(call)                                                                              \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

namespace {

const QDateTime FixedNow(QDate(2026, 12, 22), QTime(14, 5, 9));

// Generous: everything that crosses the reader thread is waited for, never timed.
constexpr int ReaderTimeoutMs = 5000;

// The error box's text when reception breaks down, with the full stop the box adds.
const QString ReceptionStoppedText =
    QStringLiteral("Serial port reception stopped: the device was removed or failed.");

// A frame's readings, in hundredths of a degree, and how the program must print them.
struct Readings
{
    std::vector<int> hundredths;
    QStringList texts;
};

const Readings First{{2550, 2600, 0}, {u"25.5"_s, u"26"_s, u"0"_s}};
const Readings Second{{2607, 1999, 1}, {u"26.07"_s, u"19.99"_s, u"0.01"_s}};
// No whole or hundredths byte of this one is '#' (34 + 1), so its tail holds no start marker.
const Readings Third{{3300, 4444, 5555}, {u"33"_s, u"44.44"_s, u"55.55"_s}};

// The bytes the collector sends: count + 1 high and low, whole + 1 and hundredths + 1 per node.
QByteArray frame(const Readings &readings)
{
    return EncodeFrame(QList<int>(readings.hundredths.begin(), readings.hundredths.end()));
}

double degrees(int hundredths)
{
    return hundredths / 100 + (hundredths % 100) / 100.0;
}

// The expected number text with the decimal separator of the user's settings.
QString localised(QString text)
{
    return text.replace(u'.', QLocale::system().decimalPoint());
}

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// One data file line for the fixed clock, one reading group per text.
QByteArray dataLine(const QStringList &temperatures)
{
    QByteArray line = gbk(DisplayTexts::dateText(FixedNow.date())) + "  " +
                      gbk(DisplayTexts::timeText(FixedNow.time()));
    const QByteArray node = QByteArray::fromHex("bddab5e33a");        // 节点:
    const QByteArray temperature = QByteArray::fromHex("cec2b6c83a"); // 温度:
    for (qsizetype k = 1; k <= temperatures.size(); ++k) {
        line += QByteArray("\x20\x20\x08-> ") + node + QByteArray::number(k) + "  " + temperature +
                localised(temperatures.at(k - 1)).toLatin1();
    }
    return line + "\r\n";
}

// The monitor's trace of one decoded frame.
QString monitorLines(const Readings &readings)
{
    QString lines;
    for (qsizetype k = 1; k <= readings.texts.size(); ++k)
        lines += u"Node:%1  Temp:%2\n \n"_s.arg(k).arg(localised(readings.texts.at(k - 1)));
    return lines;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<cannot read " + QFile::encodeName(path) + '>';
    return file.readAll();
}

// One run of the program: its window, the line and a folder for the data file.
struct Rig
{
    PseudoTerminal pty;
    QTemporaryDir folder;
    std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>([] { return FixedNow; });

    QString dataBase() const { return folder.filePath(u"data"_s); }
    QString dataFile() const { return dataBase() + u".txt"_s; }

    // Shown, with the timer held: the tests tick by calling the handler.
    void start()
    {
        QVERIFY(pty.isValid());
        QVERIFY(folder.isValid());
        form->design().Timer->stop();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    // Through the "保存数据为文本文档" button and its dialog.
    void chooseDataFile()
    {
        const QString base = dataBase();
        form->design().SaveDialog2.setRunner([base](QFileDialog &dialog) {
            dialog.selectFile(base);
            return true;
        });
        QTest::mouseClick(form->design().Button5, Qt::LeftButton);
        QVERIFY(form->State.LogEnabled);
        QCOMPARE(form->State.LogBaseName, base);
    }

    void clickOpenClose() { QTest::mouseClick(form->design().Button4, Qt::LeftButton); }

    void open()
    {
        form->design().ComboBox1->setEditText(pty.slavePath());
        clickOpenClose();
        QVERIFY(!form->errorBox().openBox());
        checkLinkShown(true);
    }

    void close()
    {
        clickOpenClose();
        checkLinkShown(false);
    }

    void checkLinkShown(bool open) const
    {
        QCOMPARE(form->design().Button4->text(), open ? u"关闭串口"_s : u"打开串口"_s);
        for (QComboBox *selector :
             {form->design().ComboBox1, form->design().ComboBox2, form->design().ComboBox3,
              form->design().ComboBox4, form->design().ComboBox5})
            QCOMPARE(selector->isEnabled(), !open);
        QCOMPARE(form->design().Image1->isVisible(), open);
        QCOMPARE(form->design().Image2->isVisible(), !open);
    }

    // Sends one frame in one burst and waits until the window has taken it in: its trace is
    // on the monitor and its temperatures are stored.
    void send(const Readings &readings)
    {
        const int before = form->design().Memo1->monitorLineCount();
        const int n = int(readings.hundredths.size());
        QVERIFY(pty.write(frame(readings)));
        QTRY_COMPARE_WITH_TIMEOUT(form->design().Memo1->monitorLineCount(), before + 2 * n,
                                  ReaderTimeoutMs);
        QCOMPARE(form->State.NodeCount, n);
        for (int k = 1; k <= n; ++k)
            QCOMPARE(form->State.NodeTemps[std::size_t(k)], degrees(readings.hundredths[k - 1]));
    }

    void tick() { form->TimerTimer(form->design().Timer); }

    // Series i holds the points `expected` (one Readings per tick, read at node i + 1), the
    // first at x = firstX, all labelled with the time of the fixed clock.
    void checkSeries(const std::vector<Readings> &expected, int firstX) const
    {
        const QString label = DisplayTexts::timeText(FixedNow.time());
        for (int i = 0; i < form->design().Chart1->seriesCount(); ++i) {
            const TFastLineSeries *series = form->design().Chart1->series(i);
            QVERIFY(series);
            QCOMPARE(series->title(), u"Node %1温度"_s.arg(i + 1));
            QCOMPARE(series->color(), TChart::paletteColor(i + 1));
            QCOMPARE(series->count(), qsizetype(expected.size()));
            for (qsizetype j = 0; j < series->count(); ++j) {
                QCOMPARE(series->x(j), double(firstX + j));
                QCOMPARE(series->y(j), degrees(expected[std::size_t(j)].hundredths[i]));
                QCOMPARE(series->label(j), label);
            }
        }
    }
};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void framesReachChartAndFile();
    void closeRemovesSeriesAndReadingGroups();
    void reopenContinuesAtCurrentX();
    void frameSplitByPauseIsDropped();
    void chunkHandedOverBeforeCloseIsHandledAfterIt();
    void unplugIsReportedOnce();
    void unplugUnderAnOpenBoxIsShownAfterIt();
    void closingWindowReleasesPort();
};

void TestEndToEnd::framesReachChartAndFile()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.chooseDataFile());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;
    QCOMPARE(form.design().Chart1->seriesCount(), 0);

    CHECKED(rig.send(First));
    QCOMPARE(form.design().Chart1->seriesCount(), 3);
    QVERIFY(form.design().SpeedButton1->isVisible());
    QVERIFY(form.design().SpeedButton2->isVisible());
    // Reception plots nothing; the tick does.
    QCOMPARE(form.design().Chart1->series(0)->count(), 0);
    QVERIFY(!QFile::exists(rig.dataFile()));

    rig.tick();
    CHECKED(rig.send(Second));
    rig.tick();
    rig.tick(); // no frame since the last tick: the last values are held
    QCOMPARE(form.State.TickCount, 3);
    CHECKED(rig.checkSeries({First, Second, Second}, 0));
    QCOMPARE(form.design().Memo1->toPlainText(),
             u"Memo1\n"_s + monitorLines(First) + monitorLines(Second));

    QCOMPARE(fileBytes(rig.dataFile()), DataLog::titleLine() + dataLine(First.texts) +
                                            dataLine(Second.texts) + dataLine(Second.texts));
    QVERIFY(!form.errorBox().openBox());
    CHECKED(rig.close());
}

void TestEndToEnd::closeRemovesSeriesAndReadingGroups()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.chooseDataFile());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;
    CHECKED(rig.send(First));
    rig.tick();
    rig.tick();
    const AcquisitionState before = form.State;

    CHECKED(rig.close());
    QCOMPARE(form.design().Chart1->seriesCount(), 0);
    QVERIFY(form.design().SpeedButton1->isHidden());
    QVERIFY(form.design().SpeedButton2->isHidden());
    QVERIFY(form.design().Chart1->allButtonsHidden());
    QCOMPARE(form.State.TickCount, before.TickCount);
    QCOMPARE(form.State.NodeCount, before.NodeCount);
    QVERIFY(form.State.NodeTemps == before.NodeTemps);

    rig.tick();
    rig.tick();
    QCOMPARE(form.State.TickCount, before.TickCount + 2);
    // The stored temperatures are still there, but without series the lines carry none.
    QVERIFY(form.State.NodeTemps == before.NodeTemps);
    QCOMPARE(fileBytes(rig.dataFile()), DataLog::titleLine() + dataLine(First.texts) +
                                            dataLine(First.texts) + dataLine({}) + dataLine({}));
}

void TestEndToEnd::reopenContinuesAtCurrentX()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;
    CHECKED(rig.send(First));
    for (int i = 0; i < 3; ++i)
        rig.tick();
    CHECKED(rig.close());
    rig.tick();
    rig.tick();
    const int x = form.State.TickCount;
    QCOMPARE(x, 5);

    CHECKED(rig.open());
    // The port opens with no series; the first frame brings them back from node 1.
    QCOMPARE(form.design().Chart1->seriesCount(), 0);
    CHECKED(rig.send(Second));
    QCOMPARE(form.design().Chart1->seriesCount(), 3);
    QVERIFY(form.design().SpeedButton1->isVisible());
    rig.tick();
    rig.tick();
    // First point at the tick count the reopen found, colours from colour 1 again.
    CHECKED(rig.checkSeries({Second, Second}, x));
    QCOMPARE(form.design().Chart1->timeAxisMinimum(), 0.0);
    QCOMPARE(form.design().Chart1->timeAxisMaximum(), 60.0);
    CHECKED(rig.close());
}

void TestEndToEnd::frameSplitByPauseIsDropped()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;

    // One burst on a quiet line: one chunk, decoded.
    CHECKED(rig.send(First));

    // The same kind of frame with a pause past the read interval after its count bytes (the
    // second half goes once the first is handed over as a chunk of its own): two chunks,
    // neither holding a whole frame, so nothing is decoded.
    const QByteArray split = frame(Third);
    QVERIFY(rig.pty.write(split.first(5)));
    QVERIFY(waitUntilHandedOver(*form.design().Comm1, 5));
    QVERIFY(rig.pty.write(split.sliced(5)));

    // Chunks are handled in order: once this frame is in, both halves were handled. Should it
    // share a chunk with the second half, that chunk's first start marker is still its own.
    CHECKED(rig.send(Second));
    QCOMPARE(form.design().Memo1->toPlainText(),
             u"Memo1\n"_s + monitorLines(First) + monitorLines(Second));
    QCOMPARE(form.design().Chart1->seriesCount(), 3);
    QVERIFY(!form.errorBox().openBox());
    CHECKED(rig.close());
}

void TestEndToEnd::chunkHandedOverBeforeCloseIsHandledAfterIt()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;

    // This thread does not dispatch while it waits: the reader hands the chunk over after its
    // 20 ms gap, and it waits in the queue while the close path runs.
    QVERIFY(rig.pty.write(frame(First)));
    QVERIFY(waitUntilHandedOver(*form.design().Comm1, frame(First).size()));
    form.Button4Click(form.design().Button4);
    CHECKED(rig.checkLinkShown(false));
    QCOMPARE(form.design().Chart1->seriesCount(), 0);

    // Handled after the close like any other chunk: its temperatures are stored and it brings
    // the series back, while the port stays closed.
    QTRY_COMPARE_WITH_TIMEOUT(form.design().Chart1->seriesCount(), 3, ReaderTimeoutMs);
    QCOMPARE(form.State.NodeTemps[1], 25.5);
    CHECKED(rig.checkLinkShown(false));
    QVERIFY(!form.design().Comm1->isOpen());
}

void TestEndToEnd::unplugIsReportedOnce()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;
    CHECKED(rig.send(First));

    rig.pty.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, ReaderTimeoutMs);
    QMessageBox *box = visibleBoxes().constFirst();
    QCOMPARE(box->text(), ReceptionStoppedText);
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box, form.errorBox().openBox());
    QVERIFY(!form.design().Comm1->isReceiving());

    // One box however long the line stays dead; ticks go on under it, on the last values.
    rig.tick();
    QTest::qWait(300);
    QCOMPARE(visibleBoxes().size(), 1);
    box->accept();
    QTRY_VERIFY(visibleBoxes().isEmpty());
    rig.tick();
    QTest::qWait(300);
    QVERIFY(visibleBoxes().isEmpty());
    QCOMPARE(form.design().Chart1->series(0)->count(), 2);

    // The window still shows the port open, and the next click closes it as usual.
    CHECKED(rig.checkLinkShown(true));
    QVERIFY(form.design().Comm1->isOpen());
    CHECKED(rig.close());
    QVERIFY(!form.design().Comm1->isOpen());
    QCOMPARE(form.design().Chart1->seriesCount(), 0);
    QVERIFY(visibleBoxes().isEmpty());
}

void TestEndToEnd::unplugUnderAnOpenBoxIsShownAfterIt()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;
    // A data file that cannot be made: the tick's error box is open when the line dies.
    DataLog::chooseFile(form.State, rig.folder.filePath(u"missing/data"_s));
    rig.tick();
    QCOMPARE(visibleBoxes().size(), 1);
    QMessageBox *fileBox = visibleBoxes().constFirst();
    QVERIFY(fileBox->text().startsWith(u"Cannot create file"_s));

    rig.pty.closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!form.design().Comm1->isReceiving(), ReaderTimeoutMs);
    QTest::qWait(300);
    QCOMPARE(visibleBoxes(), QList<QMessageBox *>{fileBox});

    fileBox->accept();
    QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, ReaderTimeoutMs);
    QCOMPARE(visibleBoxes().constFirst()->text(), ReceptionStoppedText);
    visibleBoxes().constFirst()->accept();
    QTRY_VERIFY(visibleBoxes().isEmpty());
    CHECKED(rig.checkLinkShown(true));
    CHECKED(rig.close());
}

void TestEndToEnd::closingWindowReleasesPort()
{
    Rig rig;
    CHECKED(rig.start());
    CHECKED(rig.open());
    TMainForm &form = *rig.form;
    CHECKED(rig.send(First));

    QVERIFY(form.close());
    QVERIFY(!form.design().Comm1->isOpen());
    QVERIFY(visibleBoxes().isEmpty());

    // The device is free again: another component opens it and reads from it.
    TComm other;
    QList<QByteArray> chunks;
    other.setOnReceiveData([&chunks](QObject *, const std::uint8_t *buffer, std::uint16_t length) {
        chunks.append(QByteArray(reinterpret_cast<const char *>(buffer), length));
    });
    other.setCommName(u"\\\\.\\"_s + rig.pty.slavePath());
    try {
        other.StartComm();
    } catch (const AppError &error) {
        QFAIL(qPrintable(u"the closed window still holds the port: "_s + error.message()));
    }
    const int monitorBefore = form.design().Memo1->monitorLineCount();
    QVERIFY(rig.pty.write(frame(Second)));
    QTRY_COMPARE_WITH_TIMEOUT(chunks, QList<QByteArray>{frame(Second)}, ReaderTimeoutMs);
    other.StopComm();
    // The closed window took no part in it.
    QCOMPARE(form.design().Memo1->monitorLineCount(), monitorBefore);
    QCOMPARE(form.State.NodeTemps[1], degrees(First.hundredths[0]));
}

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
