#pragma once

#include "history/historycsvwriter.h"
#include "history/historyfile.h"
#include "history/historyfollower.h"
#include "history/historyload.h"
#include "history/historyloadqueue.h"
#include "history/historyreport.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <memory>
#include <vector>

class AlarmWatch;
class HistoryNodeList;
class HistoryPlot;
class QAction;
class QActionGroup;
class QDockWidget;
class QLabel;
class QPrinter;
class QProgressBar;
class QMenu;
class QTableWidget;

// The viewer's window: the chart, the node list, the statistics of the selected range, the
// menus and the status bar. It owns the files it shows and follows each one while it grows.
class HistoryWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWindow)

public:
    // Spans of 视图 > 实时, seconds.
    static constexpr std::array<int, 4> LiveSpans = {60, 600, 3600, 86400};

    explicit HistoryWindow(QWidget *parent = nullptr);
    ~HistoryWindow() override;

    void openFiles(const QStringList &paths);
    // Watches the files by the rules in `path`; a file that cannot be read is reported.
    bool openAlarmRules(const QString &path);
    // The alarms: events, periods (alarmWatch()->eventsBetween(from, to) for a report), list.
    AlarmWatch *alarmWatch() const { return m_alarmWatch; }
    // Files shown now, in the order of their first time stamp.
    std::vector<const HistoryFile *> files() const;
    bool isLoading() const { return !m_loadQueue.isEmpty(); }
    // The files being read: their order, how many at once, their progress.
    HistoryLoadQueue &loadQueue() { return m_loadQueue; }

    HistoryPlot *plot() const { return m_plot; }
    HistoryNodeList *nodeList() const { return m_nodeList; }
    const HistoryFollower &follower() const { return m_follower; }
    QTableWidget *statisticsTable() const { return m_statistics; }
    QString statusText() const;

    // Exports without asking: whole data, or the selection when `selectionOnly`.
    bool exportCsv(const QString &path, HistoryCsvWriter::Options options, bool selectionOnly,
                   QString *error = nullptr);
    // The chart with a title of the files and the span shown and a legend, no selection.
    bool exportPng(const QString &path, QString *error = nullptr);
    // The one-page report: the chart as exportPng() draws it above the statistics of the
    // selection, or of what the view shows when nothing is selected.
    bool exportReport(const QString &path, QString *error = nullptr);
    bool printReport(QPrinter &printer);
    // The statistics as tab-separated text, as the copy button puts it on the clipboard.
    QString statisticsText() const;

private:
    void buildMenus();
    void buildLiveMenu(QMenu *view);
    void buildPanels();
    QWidget *buildSidePanel();
    void onLoadFinished(HistoryLoad *load);
    void fitAsFilesArrive(bool firstWithData);
    void viewMovedByUser();
    void followFiles();
    void showLoadProgress();
    void refreshAfterDataChange();
    void syncNodeList();
    void updateNodeValues();
    void showLive();
    void updateStatistics();
    void updateStatus();
    void reportProblem(const QString &text);
    std::vector<const HistoryStore *> stores() const;
    void addViewActions(QMenu *view);
    // The readings' times the view shows, and the title naming them with the files.
    std::pair<qint64, qint64> shownSpan() const;
    QString chartTitle() const;
    HistoryReport::Content reportContent() const;

    void openClicked();
    void exportCsvClicked();
    void exportPngClicked();
    void exportReportClicked();
    void printClicked();
    void copyStatisticsClicked();
    void editAlarmRulesClicked();
    void buildAlarms();
    void setAllNodes(bool visible);
    void nodeToggled(int node, bool shown);

    HistoryPlot *m_plot = nullptr;
    AlarmWatch *m_alarmWatch = nullptr;
    QDockWidget *m_alarmDock = nullptr;
    HistoryNodeList *m_nodeList = nullptr;
    QTableWidget *m_statistics = nullptr;
    QLabel *m_selectionLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QProgressBar *m_loadProgress = nullptr;
    QAction *m_fixedRangeAction = nullptr;
    QAction *m_exportSelectionAction = nullptr;
    QActionGroup *m_liveSpans = nullptr;
    HistoryFollower m_follower;
    QTimer m_progressTimer;
    std::vector<std::unique_ptr<HistoryFile>> m_files;
    HistoryLoadQueue m_loadQueue;
    std::vector<HistoryFile::Status> m_lastStatus;
    qint64 m_statisticsEnd = 0; // the latest time in the files when the statistics were made
    // The view of files opened into an empty window is fitted as they come in, until the user
    // moves it; the window's own changes of the view are not the user's.
    bool m_fitWhenLoaded = false;
    bool m_windowMovesView = false;
};
