/*
 * Shows temperature data files in a plot with a node list, selection statistics and alarms, and
 * exports or prints what is shown. openFiles puts paths into the load queue; onLoadFinished takes
 * each finished file over, sorts it into m_files and gives the stores to the plot and the alarm
 * watch. From then on followFiles reads appended data, and both paths end in
 * refreshAfterDataChange. m_lastStatus runs parallel to m_files by index. m_windowMovesView marks
 * view changes made by the window itself, so that the plot's signals are not taken for the user's.
 */
#include "history/historywindow.h"

#include "core/apperror.h"
#include "core/seriespalette.h"
#include "history/alarmlistpanel.h"
#include "history/alarmrulesdialog.h"
#include "history/alarmwatch.h"
#include "history/historycsvdialog.h"
#include "history/historynodelist.h"
#include "history/historypalette.h"
#include "history/historyplot.h"
#include "history/historystatistics.h"
#include "history/historytext.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A following window reads at most this much per look, so that a burst of appended data
// cannot freeze it; the rest comes at the next looks.
constexpr qint64 FollowBytesPerLook = 16 << 20;
// The progress bar's steps: a bar is an int, all the files together can pass 2 GB.
constexpr int LoadProgressSteps = 1000;

QString displayName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// A menu a screen reader names by its title without the mnemonic: "文件(&F)" is "文件".
QMenu *addMenu(QMenuBar *bar, const QString &title, const QString &name)
{
    QMenu *menu = bar->addMenu(title);
    menu->setObjectName(name);
    menu->setAccessibleName(QString(title).remove(QRegularExpression(u"\\(&.\\)"_s)));
    return menu;
}

} // namespace

// The order of the build calls matters: the plot goes into the splitter made by buildPanels,
// buildAlarms connects to the node list made there, and the menus connect to the plot.
HistoryWindow::HistoryWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(u"多点温度历史数据"_s);
    m_plot = new HistoryPlot(this);
    m_plot->setObjectName(u"plot"_s);
    buildPanels();
    buildAlarms();
    buildMenus();
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(u"statusLabel"_s);
    m_statusLabel->setAccessibleDescription(u"打开的文件和读取的行数"_s);
    statusBar()->setObjectName(u"statusBar"_s);
    statusBar()->setAccessibleName(u"状态栏"_s);
    statusBar()->setAccessibleDescription(u"读取进度、提示和文件状态"_s);
    m_loadProgress = new QProgressBar(this);
    m_loadProgress->setObjectName(u"loadProgress"_s);
    m_loadProgress->setAccessibleName(u"读取进度"_s);
    m_loadProgress->setAccessibleDescription(u"打开的文件已读取的数据量占总大小的比例"_s);
    m_loadProgress->setRange(0, LoadProgressSteps);
    m_loadProgress->hide();
    statusBar()->addPermanentWidget(m_loadProgress);
    statusBar()->addPermanentWidget(m_statusLabel);
    // Needs m_statusLabel, and puts the hint for opening a file into it while no file is there.
    updateStatus();

    connect(m_plot, &HistoryPlot::selectionChanged, this, &HistoryWindow::updateStatistics);
    connect(m_plot, &HistoryPlot::cursorMoved, this, &HistoryWindow::updateNodeValues);
    connect(m_plot, &HistoryPlot::viewChanged, this, &HistoryWindow::viewMovedByUser);
    // A new selection counts as the user's doing just as a moved view does: it ends the pending
    // fit to the whole data, which would otherwise take the view away from the selection.
    connect(m_plot, &HistoryPlot::selectionChanged, this, &HistoryWindow::viewMovedByUser);
    connect(&m_follower, &HistoryFollower::changed, this, &HistoryWindow::followFiles);
    connect(&m_loadQueue, &HistoryLoadQueue::loaded, this, &HistoryWindow::onLoadFinished);
    // The progress is polled five times a second. openFiles starts the timer, and showLoadProgress
    // stops it once the queue is empty.
    m_progressTimer.setInterval(200);
    connect(&m_progressTimer, &QTimer::timeout, this, &HistoryWindow::showLoadProgress);
    resize(1100, 680);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::buildMenus()
{
    menuBar()->setObjectName(u"menuBar"_s);
    menuBar()->setAccessibleName(u"菜单栏"_s);
    menuBar()->setAccessibleDescription(u"文件和视图菜单"_s);
    QMenu *file = addMenu(menuBar(), u"文件(&F)"_s, u"fileMenu"_s);
    file->setAccessibleDescription(u"打开数据文件、导出和退出"_s);
    QAction *open = file->addAction(u"打开(&O)…"_s, this, &HistoryWindow::openClicked);
    open->setShortcut(QKeySequence::Open);
    open->setObjectName(u"openAction"_s);
    QAction *csv = file->addAction(u"导出 CSV(&E)…"_s, this, &HistoryWindow::exportCsvClicked);
    csv->setShortcut(QKeySequence(u"Ctrl+E"_s));
    csv->setObjectName(u"exportCsvAction"_s);
    QAction *png = file->addAction(u"导出 PNG 图像(&G)…"_s, this, &HistoryWindow::exportPngClicked);
    png->setShortcut(QKeySequence(u"Ctrl+Shift+S"_s));
    png->setObjectName(u"exportPngAction"_s);
    QAction *report =
        file->addAction(u"导出报告 (PDF)(&R)…"_s, this, &HistoryWindow::exportReportClicked);
    report->setObjectName(u"exportReportAction"_s);
    QAction *print = file->addAction(u"打印(&P)…"_s, this, &HistoryWindow::printClicked);
    print->setShortcut(QKeySequence::Print);
    print->setObjectName(u"printAction"_s);
    file->addAction(u"报警规则(&A)…"_s, this, &HistoryWindow::editAlarmRulesClicked)
        ->setObjectName(u"alarmRulesAction"_s);
    file->addSeparator();
    QAction *quit = file->addAction(u"退出(&X)"_s, this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu *view = addMenu(menuBar(), u"视图(&V)"_s, u"viewMenu"_s);
    view->setAccessibleDescription(u"曲线的显示范围和选区"_s);
    addViewActions(view);
    m_fixedRangeAction = view->addAction(u"固定温度范围 −20…80 °C(&F)"_s);
    m_fixedRangeAction->setCheckable(true);
    m_fixedRangeAction->setObjectName(u"fixedRangeAction"_s);
    // The plot follows the check mark through the signal, so the action holds the setting and
    // nothing else has to be updated.
    connect(m_fixedRangeAction, &QAction::toggled, m_plot, &HistoryPlot::setFixedRange);
    QAction *clear = view->addAction(u"取消选区(&C)"_s, m_plot, &HistoryPlot::clearSelection);
    clear->setShortcut(QKeySequence(Qt::Key_Escape));
    buildLiveMenu(view);
}

// 视图 > 实时: the last minute, ten minutes, hour or day, moving along as lines arrive; End
// goes back there from anywhere in the window.
void HistoryWindow::buildLiveMenu(QMenu *view)
{
    QMenu *live = view->addMenu(u"实时(&L)"_s);
    live->setObjectName(u"liveMenu"_s);
    live->setAccessibleName(u"实时"_s);
    live->setAccessibleDescription(u"显示最新数据的时间跨度，随新数据滚动"_s);
    // An action group is exclusive by default: choosing one span unchecks the other. Before the
    // first choice none is checked, which showLive has to handle.
    m_liveSpans = new QActionGroup(this);
    // The names go with LiveSpans by index. A span added there needs its name added here at the
    // same place, or its menu entry stays blank.
    const std::array<QString, LiveSpans.size()> names = {u"1 分钟"_s, u"10 分钟"_s, u"1 小时"_s,
                                                         u"1 天"_s};
    for (std::size_t i = 0; i < LiveSpans.size(); ++i) {
        QAction *span = live->addAction(names[i]);
        span->setObjectName(u"liveSpan%1Action"_s.arg(LiveSpans[i]));
        span->setCheckable(true);
        span->setData(LiveSpans[i]);
        m_liveSpans->addAction(span);
        // Connected to triggered rather than toggled, so choosing the span that is already checked
        // also brings the view back to the newest data.
        connect(span, &QAction::triggered, this, &HistoryWindow::showLive);
    }
    live->addSeparator();
    QAction *end = live->addAction(u"回到最新(&E)"_s, this, &HistoryWindow::showLive);
    end->setObjectName(u"liveEndAction"_s);
    end->setShortcut(QKeySequence(Qt::Key_End));
    end->setShortcutContext(Qt::WindowShortcut);
}

// The chosen live span up to the newest line; without one, the span now shown.
void HistoryWindow::showLive()
{
    // checkedAction is null until a span has been chosen. The view's own width then stands in, so
    // End moves the view without changing its scale.
    const QAction *span = m_liveSpans->checkedAction();
    m_plot->showLiveEnd(span ? span->data().toDouble() : m_plot->viewTo() - m_plot->viewFrom());
}

// The view's keys act wherever the focus is in the window (a QAction's shortcut is the
// window's by default), so the node list and the table do not keep them for their own moves.
void HistoryWindow::addViewActions(QMenu *view)
{
    // Takes any callable as the slot, because the actions below pass lambdas of different types.
    // It returns the action for callers that go on to adjust it.
    const auto add = [&](const QString &text, const QString &name, const QList<QKeySequence> &keys,
                         auto slot) {
        QAction *action = view->addAction(text, this, slot);
        action->setObjectName(name);
        action->setShortcuts(keys);
        return action;
    };
    // Evaluated each time an action is triggered, not when the menu is built, so zooming keeps the
    // middle of the current view in place.
    const auto middle = [this] { return (m_plot->viewFrom() + m_plot->viewTo()) / 2; };
    // '=' is accepted as well because '+' shares its key on many keyboards and needs Shift there.
    // The factors 0.8 and 1.25 are reciprocals, so zooming in once and out once gives the same
    // span again.
    add(u"放大(&I)"_s, u"zoomInAction"_s, {Qt::Key_Plus, Qt::Key_Equal},
        [this, middle] { m_plot->zoom(0.8, middle()); });
    add(u"缩小(&O)"_s, u"zoomOutAction"_s, {Qt::Key_Minus},
        [this, middle] { m_plot->zoom(1.25, middle()); });
    // A step is a tenth of the plot's width: 80 pixels for a plot 800 wide. The right key passes
    // the same amount with a minus sign.
    add(u"向左(&L)"_s, u"panLeftAction"_s, {Qt::Key_Left},
        [this] { m_plot->panByPixels(m_plot->plotRect().width() / 10.0); });
    add(u"向右(&R)"_s, u"panRightAction"_s, {Qt::Key_Right},
        [this] { m_plot->panByPixels(-m_plot->plotRect().width() / 10.0); });
    add(u"显示全部(&A)"_s, u"fitAllAction"_s, {Qt::Key_Home}, [this] { m_plot->fitAll(); });
    QAction *zoomSelection =
        add(u"缩放到选区(&Z)"_s, u"zoomSelectionAction"_s, {Qt::Key_Z}, [this] {
            if (const auto selection = m_plot->selection())
                m_plot->setTimeRange(double(selection->first), double(selection->second));
        });
    // Starts disabled because there is no selection yet; the signal below keeps it in step. The
    // lambda above still checks the selection, since it reads an optional.
    zoomSelection->setEnabled(false);
    connect(m_plot, &HistoryPlot::selectionChanged, zoomSelection,
            [this, zoomSelection] { zoomSelection->setEnabled(m_plot->selection().has_value()); });
    view->addSeparator();
}

// The node list with its buttons above the statistics of the selection, beside the plot.
QWidget *HistoryWindow::buildSidePanel()
{
    // The node list is created here, before anything that fills it or listens to it. The widgets
    // get the window as parent first and move to `side` when they are put into its layout.
    m_nodeList = new HistoryNodeList(this);
    m_nodeList->setObjectName(u"nodeList"_s);
    m_nodeList->setAccessibleDescription(
        u"勾选要在曲线中显示的节点；读数列是光标处（光标不在曲线上时为最新）的温度"_s);
    connect(m_nodeList, &HistoryNodeList::nodeToggled, this, &HistoryWindow::nodeToggled);
    auto *allOn = new QPushButton(u"全部显示"_s, this);
    allOn->setObjectName(u"allOn"_s);
    allOn->setAccessibleDescription(u"显示全部节点的曲线"_s);
    auto *allOff = new QPushButton(u"全部隐藏"_s, this);
    allOff->setObjectName(u"allOff"_s);
    allOff->setAccessibleDescription(u"隐藏全部节点的曲线"_s);
    // The lambdas pass a fixed value. A direct connection would hand over the button's checked
    // state, which is false for both buttons.
    connect(allOn, &QPushButton::clicked, this, [this] { setAllNodes(true); });
    connect(allOff, &QPushButton::clicked, this, [this] { setAllNodes(false); });

    m_selectionLabel = new QLabel(u"Shift + 拖动选择时间范围"_s, this);
    m_selectionLabel->setObjectName(u"selectionLabel"_s);
    m_selectionLabel->setWordWrap(true);
    m_selectionLabel->setAccessibleDescription(u"所选的时间范围"_s);
    // Seven columns: the node and the six figures named in the description. statisticsText reads
    // the header and each cell of these columns, so headerTexts and rowTexts have to keep to this
    // number.
    m_statistics = new QTableWidget(0, 7, this);
    m_statistics->setObjectName(u"statistics"_s);
    m_statistics->setAccessibleName(u"选区统计"_s);
    m_statistics->setAccessibleDescription(
        u"所选时间范围内各节点的最小、最大、平均、首值、末值和读数"_s);
    m_statistics->setHorizontalHeaderLabels(HistoryStatistics::headerTexts());
    m_statistics->verticalHeader()->hide();
    m_statistics->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statistics->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto *copy = new QPushButton(u"复制统计"_s, this);
    copy->setObjectName(u"copyStatistics"_s);
    copy->setAccessibleDescription(u"把选区统计复制到剪贴板"_s);
    connect(copy, &QPushButton::clicked, this, &HistoryWindow::copyStatisticsClicked);
    auto *copyShortcut = new QShortcut(QKeySequence::Copy, m_statistics);
    // With this context Ctrl+C copies the table only while the focus is inside it and stays free
    // for other widgets.
    copyShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(copyShortcut, &QShortcut::activated, this, &HistoryWindow::copyStatisticsClicked);

    auto *side = new QWidget(this);
    side->setObjectName(u"side"_s);
    side->setAccessibleName(u"节点与统计"_s);
    side->setAccessibleDescription(u"节点列表和选区统计"_s);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(4, 0, 0, 0);
    auto *nodesLabel = new QLabel(u"节点"_s, side);
    nodesLabel->setObjectName(u"nodesLabel"_s);
    nodesLabel->setBuddy(m_nodeList);
    // The list view is not named by its buddy; it takes the label's own text.
    m_nodeList->setAccessibleName(nodesLabel->text());
    sideLayout->addWidget(nodesLabel);
    sideLayout->addWidget(m_nodeList, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(allOn);
    buttons->addWidget(allOff);
    sideLayout->addLayout(buttons);
    sideLayout->addWidget(m_selectionLabel);
    sideLayout->addWidget(m_statistics, 3);
    sideLayout->addWidget(copy);
    return side;
}

void HistoryWindow::buildPanels()
{
    QWidget *side = buildSidePanel();
    auto *splitter = new QSplitter(this);
    splitter->setObjectName(u"splitter"_s);
    splitter->setAccessibleName(u"曲线与节点"_s);
    splitter->setAccessibleDescription(u"拖动分隔条调整曲线和节点列表的宽度"_s);
    splitter->addWidget(m_plot);
    splitter->addWidget(side);
    // Extra width goes to the plot; the side panel keeps its width when the window grows.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    // The two widths add up to 1100, the width the constructor gives the window.
    splitter->setSizes({760, 340});
    setCentralWidget(splitter);
}

// The alarm list docked below the chart; the node picked or pointed at shows its limits.
void HistoryWindow::buildAlarms()
{
    // The dock can be moved and floated but has no close button, so it appears and disappears only
    // through the code.
    auto *dock = new QDockWidget(u"报警"_s, this);
    m_alarmDock = dock;
    // Unnamed: a screen reader speaks a dock by its title and takes no description from it;
    // the list inside is described.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The watch is created before the dock gets its content, because it supplies the list panel.
    m_alarmWatch = new AlarmWatch(m_plot, dock, this);
    dock->setWidget(m_alarmWatch->listPanel());
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    // Shown once there are rules to watch: without them the list has nothing to say.
    dock->hide();
    connect(m_alarmWatch, &AlarmWatch::message, this,
            [this](const QString &text) { statusBar()->showMessage(text, 10000); });
    // The node number is kept as user data in the first column. Nodes count from 1, so 0 stands
    // for no node, as when the list has no current item.
    const auto nodeOf = [](const QTreeWidgetItem *item) {
        return item ? item->data(0, Qt::UserRole).toInt() : 0;
    };
    // Without mouse tracking the list would send the entered signals only while a mouse button is
    // held down.
    m_nodeList->setMouseTracking(true);
    // Three signals set the highlighted node: the picked item, the item under the mouse, and the
    // empty part of the list, which falls back to the picked item. The last signal wins.
    connect(
        m_nodeList, &QTreeWidget::currentItemChanged, this,
        [this, nodeOf](QTreeWidgetItem *item) { m_alarmWatch->setHighlightedNode(nodeOf(item)); });
    // Pointing away from the nodes gives the picked node its limits back.
    connect(m_nodeList, &QTreeWidget::viewportEntered, this, [this, nodeOf] {
        m_alarmWatch->setHighlightedNode(nodeOf(m_nodeList->currentItem()));
    });
    connect(m_nodeList, &QTreeWidget::itemEntered, this, [this, nodeOf](QTreeWidgetItem *item) {
        m_alarmWatch->setHighlightedNode(nodeOf(item));
    });
}

// Shows the dock only if the rules could be read. A failure is reported to the user here, so a
// caller need not show it again and can use the result alone.
bool HistoryWindow::openAlarmRules(const QString &path)
{
    QString error;
    if (m_alarmWatch->openRules(path, &error)) {
        m_alarmDock->show();
        return true;
    }
    reportProblem(u"无法读取报警规则：%1"_s.arg(error));
    return false;
}

void HistoryWindow::editAlarmRulesClicked()
{
    // The dialog starts from the rules in force. Both leaving it without accepting and accepting
    // it without a set of rules change nothing.
    AlarmRulesDialog dialog(m_alarmWatch->rules(), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.rules())
        return;
    // A file name is asked for only while the rules have none; later edits go back to the same
    // file. Cancelling the file dialog drops the edit.
    QString path = m_alarmWatch->rulesPath();
    if (path.isEmpty())
        path = QFileDialog::getSaveFileName(this, u"保存报警规则"_s, QString(),
                                            u"报警规则 (*.ini *.conf);;所有文件 (*)"_s);
    if (path.isEmpty())
        return;
    try {
        // saveRules reports failure by throwing AppError, so the dock and the message of success
        // are reached only after the rules are saved.
        m_alarmWatch->saveRules(path, *dialog.rules());
        m_alarmDock->show();
        statusBar()->showMessage(u"报警规则已保存到 %1"_s.arg(path), 8000);
    } catch (const AppError &error) {
        reportProblem(u"无法保存报警规则：%1"_s.arg(error.message()));
    }
}

// Only queues the files and returns; each one arrives later in onLoadFinished. A pending fit is
// kept when more files are added during loading, because the flag is combined with its old value.
void HistoryWindow::openFiles(const QStringList &paths)
{
    // The first view is to show all the files opened together once all are read.
    m_fitWhenLoaded = m_fitWhenLoaded || (m_files.empty() && m_loadQueue.isEmpty());
    QStringList added;
    for (const QString &path : paths) {
        // Made absolute so that a relative and a full path to one file compare equal.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        // A path may already be in the window, still be waiting in the queue, or occur twice in
        // this very call; each case needs its own look.
        const bool open = std::any_of(m_files.begin(), m_files.end(),
                                      [&](const auto &f) { return f->path() == absolute; }) ||
                          m_loadQueue.contains(absolute) || added.contains(absolute);
        if (open) {
            statusBar()->showMessage(u"%1 已经打开"_s.arg(displayName(absolute)), 5000);
            continue;
        }
        added << absolute;
    }
    m_loadQueue.add(added);
    // Also true when nothing was added but earlier files are still loading. The direct call shows
    // the progress at once instead of after the first 200 ms.
    if (!m_loadQueue.isEmpty()) {
        m_progressTimer.start();
        showLoadProgress();
    }
}

std::vector<const HistoryFile *> HistoryWindow::files() const
{
    std::vector<const HistoryFile *> list;
    for (const auto &file : m_files)
        list.push_back(file.get());
    return list;
}

// The pointers stay owned by m_files and follow its order, so a list must not be kept beyond the
// life of the files. The plot gets a new one whenever a file joins.
std::vector<const HistoryStore *> HistoryWindow::stores() const
{
    std::vector<const HistoryStore *> list;
    for (const auto &file : m_files)
        list.push_back(&file->store());
    return list;
}

void HistoryWindow::showLoadProgress()
{
    // The timer calls this once more after the last file, and onLoadFinished calls it directly;
    // either way the bar is hidden and the polling ends here.
    if (m_loadQueue.isEmpty()) {
        m_progressTimer.stop();
        m_loadProgress->setValue(LoadProgressSteps);
        m_loadProgress->hide();
        return;
    }
    const qint64 total = m_loadQueue.totalBytes();
    const qint64 read = m_loadQueue.bytesRead();
    // Computed in 64 bits and then narrowed to the bar's steps: 1.2 GB of 40 GB gives 1000 * 1.2 /
    // 40 = 30. A total of zero would divide by zero, so it gives 0.
    m_loadProgress->setValue(total > 0 ? int(LoadProgressSteps * read / total) : 0);
    // The bar replaces %p by its percentage; the sizes before it are already finished text.
    m_loadProgress->setFormat(HistoryText::progressText(read, total) + u"（%p %）"_s);
    m_loadProgress->show();
    QStringList parts;
    for (const auto &[path, percent] : m_loadQueue.runningPercents())
        parts << u"%1 %2 %"_s.arg(displayName(path)).arg(percent);
    statusBar()->showMessage(u"正在读取 "_s + parts.join(u"，"_s));
}

// The queue hands the newest file over first, so the first file with data is the latest day.
void HistoryWindow::onLoadFinished(HistoryLoad *load)
{
    // The window owns the file from here. On the early returns below it is destroyed with this
    // local pointer and never joins m_files.
    std::unique_ptr<HistoryFile> file = load->takeFile();
    const QString name = load->path();
    statusBar()->clearMessage();
    if (load->status() == HistoryFile::Status::Missing ||
        load->status() == HistoryFile::Status::Failed) {
        reportProblem(u"无法读取 %1：%2"_s.arg(name, file->errorText()));
        // A file that fails can be the last one of the queue, and the final fit for the others
        // must then still happen.
        fitAsFilesArrive(false);
        showLoadProgress();
        return;
    }
    // No rows but unreadable lines means the file is something else. A file with neither is kept,
    // since a logger may have just created it and data can still come.
    if (file->store().rowCount() == 0 && file->badLineCount() > 0) {
        reportProblem(u"%1 不是数据文件：第 %2 行无法读取，没有一行数据"_s.arg(
            name, QString::number(file->firstBadLine())));
        fitAsFilesArrive(false);
        showLoadProgress();
        return;
    }
    if (file->store().rowCount() == 0)
        statusBar()->showMessage(u"%1 尚无数据，等待新的数据行"_s.arg(displayName(name)), 8000);
    // Has to be worked out before the file is moved into m_files, where it would find itself and
    // the answer would be false.
    const bool firstWithData = file->store().rowCount() > 0 &&
                               std::none_of(m_files.begin(), m_files.end(), [](const auto &f) {
                                   return f->store().rowCount() > 0;
                               });
    // Listed in the order of their first time stamp; files without data yet last.
    const auto before = [](const HistoryFile &a, const HistoryFile &b) {
        const bool aEmpty = a.store().rowCount() == 0;
        const bool bEmpty = b.store().rowCount() == 0;
        // If exactly one file is empty, the other goes first: a with data and b without returns
        // bEmpty, which is true. Otherwise the earliest times decide.
        return aEmpty != bEmpty ? bEmpty : a.store().earliestTime() < b.store().earliestTime();
    };
    // The upper bound places a file after those with an equal time, so files that tie stay in the
    // order they arrived.
    const auto at = std::upper_bound(m_files.begin(), m_files.end(), file,
                                     [&](const auto &a, const auto &b) { return before(*a, *b); });
    // The status goes in at the same index as the file, and before it: inserting into m_files
    // makes `at` invalid. It starts as Read, so followFiles reports only what changes from now on.
    m_lastStatus.insert(m_lastStatus.begin() + (at - m_files.begin()), HistoryFile::Status::Read);
    // Uses the file's path while `file` still holds it; the next line moves it away.
    m_follower.follow(file->path());
    m_files.insert(at, std::move(file));
    {
        // Signals the plot sends while taking the stores must not pass for the user's moves, or
        // the pending fit would be cancelled. The guard puts the old value back at the end of the
        // block.
        const QScopedValueRollback byWindow(m_windowMovesView, true);
        m_plot->setStores(stores());
    }
    // Comes after setStores, because fitAll can only take in the files the plot knows.
    fitAsFilesArrive(firstWithData);
    m_alarmWatch->filesLoaded(stores());
    refreshAfterDataChange();
    showLoadProgress();
}

// Files opened into an empty window: the first with data is shown as soon as it is in, all of
// them once all are in, unless the user has moved the view or selected in between.
void HistoryWindow::fitAsFilesArrive(bool firstWithData)
{
    // With three files opened together, the first with data is fitted, the second returns here
    // because the queue is not empty, and the third fits the whole. A move by the user in between
    // clears the flag, and the later files leave the view alone.
    if (!m_fitWhenLoaded || (!firstWithData && !m_loadQueue.isEmpty()))
        return;
    // The fit stays pending while files are still queued, and is used up by the last one.
    m_fitWhenLoaded = !m_loadQueue.isEmpty();
    const QScopedValueRollback byWindow(m_windowMovesView, true);
    m_plot->fitAll();
}

void HistoryWindow::viewMovedByUser()
{
    // Before anything is shown there is no view of the user's to keep.
    if (!m_windowMovesView && !m_files.empty())
        m_fitWhenLoaded = false;
}

// Called when the follower reports a change, without saying which file, so each file is read. The
// plot and the panels are then updated once for all of them.
void HistoryWindow::followFiles()
{
    bool changed = false;
    bool rewritten = false;
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        HistoryFile &file = *m_files[i];
        // The counts before reading are compared with those after it; that is how new lines are
        // noticed when the status stays the same.
        const qint64 rowsBefore = file.store().rowCount();
        const qint64 badBefore = file.badLineCount();
        const HistoryFile::Status status = file.read(FollowBytesPerLook);
        const QString name = displayName(file.path());
        // Only a change of status gives a message; otherwise a missing file would be reported
        // again at each look.
        if (status != m_lastStatus[i]) {
            switch (status) {
            case HistoryFile::Status::Missing:
                statusBar()->showMessage(u"%1 已不存在，保留已读取的数据"_s.arg(name));
                break;
            case HistoryFile::Status::Failed:
                statusBar()->showMessage(
                    u"无法读取 %1：%2，保留已读取的数据"_s.arg(name, file.errorText()));
                break;
            case HistoryFile::Status::Restarted:
                statusBar()->showMessage(u"%1 被替换或截短，从头读取新内容"_s.arg(name), 10000);
                break;
            case HistoryFile::Status::Read:
                // The file can be read again, so the lasting message about its loss is taken away.
                statusBar()->clearMessage();
                break;
            }
        }
        rewritten = rewritten || status == HistoryFile::Status::Restarted;
        // A restart is a single event and is remembered as plain Read. A second restart therefore
        // differs from the stored status and is reported again.
        const HistoryFile::Status shown =
            status == HistoryFile::Status::Restarted ? HistoryFile::Status::Read : status;
        // Compares with the old status and so has to come before the assignment below. A restart
        // counts as a change by itself, because the new content can happen to have as many rows as
        // the old.
        changed = changed || shown != m_lastStatus[i] || status == HistoryFile::Status::Restarted ||
                  file.store().rowCount() != rowsBefore || file.badLineCount() != badBefore;
        m_lastStatus[i] = shown;
        // The read stopped at its limit with data left over. No further change of the file may
        // come to trigger the next look, so one is asked for.
        if (file.hasMore())
            m_follower.checkSoon();
    }
    if (changed) {
        {
            // One rewritten file is enough to tell the plot that its data was replaced, even if
            // others have only grown. The guard keeps the plot's signals from counting as the
            // user's.
            const QScopedValueRollback byWindow(m_windowMovesView, true);
            if (rewritten)
                m_plot->dataRewritten();
            else
                m_plot->dataAppended();
        }
        m_alarmWatch->filesGrew(stores());
        refreshAfterDataChange();
    }
}

// The shared end of loading and following. The node list is extended first, so that the values set
// next find rows for new nodes.
void HistoryWindow::refreshAfterDataChange()
{
    syncNodeList();
    updateNodeValues();
    updateStatus();
    // New lines change the statistics only where the selection reaches past what they covered.
    const auto selection = m_plot->selection();
    // m_statisticsEnd is the newest time at the last calculation. If the selection ends at 500 and
    // data reached 600, new lines at the end lie outside it; if data had reached only 400, they
    // can fall inside and the figures are worked out again.
    if (selection && selection->second > m_statisticsEnd)
        updateStatistics();
    QStringList names;
    for (const auto &file : m_files)
        names << displayName(file->path());
    setWindowTitle(names.isEmpty() ? u"多点温度历史数据"_s
                                   : names.join(u", "_s) + u" — 多点温度历史数据"_s);
}

void HistoryWindow::syncNodeList()
{
    // The list has to hold the file with the most nodes. The plot is asked for the visibility of
    // each node, so a node that appears late takes the state set by setAllNodes before.
    int nodes = 0;
    for (const auto &file : m_files)
        nodes = std::max(nodes, file->store().nodeCount());
    m_nodeList->extend(nodes, [this](int node) { return m_plot->isNodeVisible(node); });
}

// The readings at the cursor, or the newest ones while the mouse is elsewhere.
void HistoryWindow::updateNodeValues()
{
    // Empty while the mouse is elsewhere. The plot is then read at the newest time over the files
    // that have rows; with no rows at all the list gets no time and no values.
    std::optional<HistoryPlot::Readout> readout = m_plot->cursorReadout();
    if (!readout) {
        std::optional<qint64> newest;
        for (const auto &file : m_files) {
            if (file->store().rowCount() > 0)
                newest = std::max(newest.value_or(file->store().latestTime()),
                                  file->store().latestTime());
        }
        if (newest)
            readout = m_plot->readoutAt(double(*newest));
    }
    if (readout)
        m_nodeList->showValues(readout->time, readout->values);
    else
        m_nodeList->showValues(std::nullopt, {});
}

// Hidden nodes are left out of the statistics table, so it is filled again along with the
// readings.
void HistoryWindow::nodeToggled(int node, bool shown)
{
    m_plot->setNodeVisible(node, shown);
    updateNodeValues();
    updateStatistics();
}

void HistoryWindow::setAllNodes(bool visible)
{
    // Runs over the possible nodes, not just the listed ones, so that nodes first seen in later
    // data follow the choice as well.
    for (int k = 1; k <= MaxNodes; ++k)
        m_plot->setNodeVisible(k, visible);
    m_nodeList->setAllChecked(visible);
    updateNodeValues();
    updateStatistics();
}

void HistoryWindow::updateStatistics()
{
    const auto selection = m_plot->selection();
    // Emptied before the check, so no figures of an old selection remain when there is none.
    m_statistics->setRowCount(0);
    if (!selection) {
        m_selectionLabel->setText(u"Shift + 拖动选择时间范围"_s);
        return;
    }
    const auto [from, to] = *selection;
    const std::vector<HistoryStatistics::Node> nodes =
        HistoryStatistics::compute(stores(), from, to);
    // Remembers how far the data reached for these figures; refreshAfterDataChange compares the
    // selection's end with it.
    m_statisticsEnd = std::numeric_limits<qint64>::min();
    for (const auto &file : m_files)
        m_statisticsEnd = std::max(m_statisticsEnd, file->store().latestTime());
    m_selectionLabel->setText(u"选区 %1 至 %2（%3）"_s.arg(
        HistoryText::timestampText(from), HistoryText::timestampText(to),
        HistoryText::spanText(std::max<qint64>(0, to - from))));
    for (const HistoryStatistics::Node &n : nodes) {
        // Nodes without readings in the range or hidden in the plot get no row, so row numbers do
        // not correspond to node numbers.
        if (n.count == 0 || !m_plot->isNodeVisible(n.node))
            continue;
        const int row = m_statistics->rowCount();
        m_statistics->insertRow(row);
        const QStringList cells = HistoryStatistics::rowTexts(n);
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 0)
                item->setIcon(HistoryNodeList::colorIcon(n.node));
            // The table takes ownership of the item and deletes it when the rows are cleared.
            m_statistics->setItem(row, c, item);
        }
    }
}

// Builds the text from the table as shown, so it has the same nodes and the same rounding. Tabs
// between cells and one line per row let a spreadsheet split it into cells; the range comes first
// only if there is a selection.
QString HistoryWindow::statisticsText() const
{
    QStringList lines;
    if (m_plot->selection())
        lines << m_selectionLabel->text();
    QStringList header;
    for (int c = 0; c < m_statistics->columnCount(); ++c)
        header << m_statistics->horizontalHeaderItem(c)->text();
    lines << header.join(u'\t');
    for (int r = 0; r < m_statistics->rowCount(); ++r) {
        QStringList cells;
        // Relies on updateStatistics having set an item in each cell, since item() returns null
        // for a cell without one.
        for (int c = 0; c < m_statistics->columnCount(); ++c)
            cells << m_statistics->item(r, c)->text();
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

void HistoryWindow::copyStatisticsClicked()
{
    QApplication::clipboard()->setText(statisticsText());
    statusBar()->showMessage(u"统计已复制"_s, 3000);
}

QString HistoryWindow::statusText() const
{
    return m_statusLabel->text();
}

// Rebuilds the whole line from the files each time, so it needs no record of what changed.
// m_lastStatus has to be current before the call.
void HistoryWindow::updateStatus()
{
    if (m_files.empty()) {
        m_statusLabel->setText(u"文件 > 打开 (Ctrl+O) 选择数据文件"_s);
        return;
    }
    qint64 rows = 0;
    qint64 bad = 0;
    QString firstBad;
    for (const auto &file : m_files) {
        rows += file->store().rowCount();
        bad += file->badLineCount();
        // The first file in list order with unreadable lines supplies the example; the count
        // covers the files together.
        if (firstBad.isEmpty() && file->badLineCount() > 0)
            firstBad = u"%1 第 %2 行"_s.arg(displayName(file->path())).arg(file->firstBadLine());
    }
    QString text = m_files.size() == 1 ? displayName(m_files.front()->path())
                                       : u"%1 个文件"_s.arg(m_files.size());
    text += u" · %1 行数据"_s.arg(rows);
    if (bad > 0)
        text += u" · 跳过 %1 行无法读取的行（首个：%2）"_s.arg(bad).arg(firstBad);
    QStringList assumed;
    QStringList lost;
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const QString name = displayName(m_files[i]->path());
        if (m_files[i]->isDateOrderAssumed())
            assumed << name;
        // Restarted is never stored, so a status other than Read means the file is missing or
        // could not be read at the last look.
        if (m_lastStatus[i] != HistoryFile::Status::Read)
            lost << name;
    }
    if (!assumed.isEmpty())
        text += u" · %1 的日期无法确定日、月顺序，按本机设置读取"_s.arg(assumed.join(u"、"_s));
    // Following goes on for every file, but one that is gone or unreadable gives nothing new.
    text += lost.isEmpty() ? u" · 跟随中"_s : u" · %1 已不存在或无法读取"_s.arg(lost.join(u"、"_s));
    m_statusLabel->setText(text);
}

void HistoryWindow::reportProblem(const QString &text)
{
    statusBar()->showMessage(text, 15000);
    // Not modal: a followed file going on, the view keeps what it had, the user reads it.
    auto *box =
        new QMessageBox(QMessageBox::Warning, u"多点温度历史数据"_s, text, QMessageBox::Ok, this);
    // open() returns at once and the box outlives this function, so it has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(u"problemBox"_s);
    box->open();
}

void HistoryWindow::openClicked()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, u"打开数据文件"_s, QString(), u"文本文档 (*.txt *.TXT);;所有文件 (*)"_s);
    if (!paths.isEmpty())
        openFiles(paths);
}

// `options` is a copy because a selection replaces its range. `error` may be null; otherwise it is
// set on success too, to an empty text.
bool HistoryWindow::exportCsv(const QString &path, HistoryCsvWriter::Options options,
                              bool selectionOnly, QString *error)
{
    if (selectionOnly) {
        const auto selection = m_plot->selection();
        if (!selection) {
            if (error)
                *error = u"没有选区"_s;
            return false;
        }
        options.from = selection->first;
        options.to = selection->second;
    }
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // export leaves an existing file as it was.
    QSaveFile out(path);
    QString why;
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
    } else if (!HistoryCsvWriter::write(stores(), options, out, &why)) {
        out.cancelWriting();
    } else if (!out.commit()) {
        why = out.errorString();
    }
    if (error)
        *error = why;
    return why.isEmpty();
}

bool HistoryWindow::exportPng(const QString &path, QString *error)
{
    const QImage image = m_plot->toReportImage(chartTitle());
    QSaveFile out(path);
    // Stops at the first step that fails. Without the commit the target is not replaced, and the
    // temporary file is removed with `out`. The error text is set only on failure.
    const bool ok = out.open(QIODevice::WriteOnly) && image.save(&out, "PNG") && out.commit();
    if (!ok && error)
        *error = out.errorString();
    return ok;
}

// The part of the view that holds data, in whole seconds: a view from 100.4 to 200.7 over data
// from 50 to 150 gives 101 to 150. Without rows, or with the view clear of the data, the first
// value is later than the second.
std::pair<qint64, qint64> HistoryWindow::shownSpan() const
{
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    for (const HistoryStore *store : stores()) {
        if (store->rowCount() == 0)
            continue;
        first = std::min(first, store->earliestTime());
        last = std::max(last, store->latestTime());
    }
    return {std::max(first, qint64(std::ceil(m_plot->viewFrom()))),
            std::min(last, qint64(std::floor(m_plot->viewTo())))};
}

QString HistoryWindow::chartTitle() const
{
    QStringList names;
    for (const auto &file : m_files)
        names << displayName(file->path());
    const auto [from, to] = shownSpan();
    return HistoryReport::title(names, from, to);
}

HistoryReport::Content HistoryWindow::reportContent() const
{
    // A selection takes precedence over the view. The same range is used for the content and for
    // the alarms, so the two agree.
    const auto [from, to] = m_plot->selection().value_or(shownSpan());
    HistoryReport::Content content =
        HistoryReport::content(*m_plot, stores(), chartTitle(), from, to);
    // The alarms of the shown nodes, as the alarm list and the shading give them.
    for (const HistoryAlarms::Period &period : m_alarmWatch->periodsBetween(from, to)) {
        // Periods of hidden nodes are skipped because their curves are not in the chart either.
        if (m_plot->isNodeVisible(period.node))
            content.events.push_back({period.begin, period.node,
                                      AlarmListPanel::kindText(period.kind), period.duration(),
                                      AlarmListPanel::peakText(period)});
    }
    return content;
}

// The PDF file and the printer get the same content, so the two reports differ only in the device
// they are painted on.
bool HistoryWindow::exportReport(const QString &path, QString *error)
{
    return HistoryReport::writePdfFile(path, *m_plot, reportContent(), error);
}

bool HistoryWindow::printReport(QPrinter &printer)
{
    return HistoryReport::paint(printer, *m_plot, reportContent());
}

void HistoryWindow::exportReportClicked()
{
    if (m_files.empty()) {
        statusBar()->showMessage(u"没有可导出的数据"_s, 5000);
        return;
    }
    QString path =
        QFileDialog::getSaveFileName(this, u"导出报告"_s, QString(), u"PDF 文件 (*.pdf)"_s);
    if (path.isEmpty())
        return;
    // Adds the ending only when the name has none: "report" becomes "report.pdf", while
    // "report.v2" stays because "v2" counts as its suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += u".pdf"_s;
    QString error;
    if (exportReport(path, &error))
        statusBar()->showMessage(u"已导出 %1"_s.arg(path), 8000);
    else
        reportProblem(u"无法写入 %1：%2"_s.arg(path, error));
}

void HistoryWindow::printClicked()
{
    if (m_files.empty()) {
        statusBar()->showMessage(u"没有可打印的数据"_s, 5000);
        return;
    }
    // Laid out at the screen's resolution, the page keeps the chart's proportions of text.
    QPrinter printer(QPrinterInfo::defaultPrinter(), QPrinter::ScreenResolution);
    // Applied before the print dialog is created, so the dialog opens with these settings and the
    // user's choices there override them.
    HistoryReport::applyQueueDefaults(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(u"打印报告"_s);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (printReport(printer))
        statusBar()->showMessage(u"已发送到打印机"_s, 8000);
    else
        reportProblem(u"无法打印：打印机不可用"_s);
}

void HistoryWindow::exportCsvClicked()
{
    if (m_files.empty()) {
        statusBar()->showMessage(u"没有可导出的数据"_s, 5000);
        return;
    }
    // The first argument says whether there is a selection, so the dialog knows if exporting just
    // that part is possible.
    HistoryCsvDialog dialog(m_plot->selection().has_value(), true, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString path =
        QFileDialog::getSaveFileName(this, u"导出 CSV"_s, QString(), u"CSV 文件 (*.csv)"_s);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".csv"_s;
    QString error;
    // The dialog has closed but the object still lives, so its choices can be read here. exportCsv
    // checks the selection again for itself.
    if (exportCsv(path, dialog.options(), dialog.selectionOnly(), &error))
        statusBar()->showMessage(u"已导出 %1"_s.arg(path), 8000);
    else
        reportProblem(u"无法写入 %1：%2"_s.arg(path, error));
}

void HistoryWindow::exportPngClicked()
{
    QString path =
        QFileDialog::getSaveFileName(this, u"导出 PNG 图像"_s, QString(), u"PNG 图像 (*.png)"_s);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".png"_s;
    QString error;
    // The image is made when the file is written, after the dialog, so it shows the plot as it is
    // at that moment and not as it was when the command was chosen.
    if (exportPng(path, &error))
        statusBar()->showMessage(u"已导出 %1"_s.arg(path), 8000);
    else
        reportProblem(u"无法写入 %1：%2"_s.arg(path, error));
}
