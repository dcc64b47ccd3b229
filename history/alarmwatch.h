#pragma once

#include "core/alarmrules.h"
#include "history/alarmoverlay.h"
#include "history/historyalarms.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <limits>
#include <memory>
#include <vector>

class AlarmListPanel;
class DesktopNotifier;
class HistoryPlot;
class QWidget;

// The viewer's alarms, wired once: the rules and the file they came from, the events and
// periods of the loaded files, the chart's shading and limits, the alarm list, and the desktop
// notices of alarms that a followed file brings. Events already in a file when it is loaded
// are listed and shaded, never notified.
class AlarmWatch : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlarmWatch)

public:
    AlarmWatch(HistoryPlot *plot, QWidget *listParent, QObject *parent = nullptr);
    ~AlarmWatch() override;

    // Reads the rules file and watches by it from now on; false (and `error`) when it cannot.
    bool openRules(const QString &path, QString *error);
    // Watches by these rules from now on; the events are found again over the files.
    void setRules(const AlarmRules &rules);
    // Writes the rules to `path`, which later saves reuse, and watches by them. Throws AppError.
    void saveRules(const QString &path, const AlarmRules &rules);
    bool hasRules() const { return m_alarms != nullptr; }
    const AlarmRules &rules() const { return m_rules; }
    const QString &rulesPath() const { return m_rulesPath; }

    // The files were opened (their events are old) or grew (new events are notified).
    void filesLoaded(const std::vector<const HistoryStore *> &stores);
    void filesGrew(const std::vector<const HistoryStore *> &stores);

    // The events of seconds from .. to, both included, in time order.
    std::vector<AlarmEvent> eventsBetween(qint64 from, qint64 to) const;
    std::vector<HistoryAlarms::Period> periodsBetween(qint64 from, qint64 to) const;

    // The node whose limits the chart draws (0: none).
    void setHighlightedNode(int node);
    // Shows a period on the chart: zooms to it with room on both sides.
    void showPeriod(const HistoryAlarms::Period &period);

    AlarmListPanel *listPanel() const { return m_list; }
    DesktopNotifier *notifier() const { return m_notifier; }
    const AlarmOverlay &overlay() const { return m_overlay; }

signals:
    // A text for the status bar.
    void message(const QString &text);

private:
    void evaluate(const std::vector<const HistoryStore *> &stores, bool notify);
    static qint64 latestTime(const std::vector<const HistoryStore *> &stores);

    QPointer<HistoryPlot> m_plot; // may go first, as a widget of the same window
    AlarmListPanel *m_list = nullptr;
    DesktopNotifier *m_notifier = nullptr;
    AlarmOverlay m_overlay;
    AlarmRules m_rules;
    QString m_rulesPath;
    std::unique_ptr<HistoryAlarms> m_alarms;
    std::vector<const HistoryStore *> m_stores;
    qint64 m_notifiedUpTo = std::numeric_limits<qint64>::min(); // the latest second looked at
};
