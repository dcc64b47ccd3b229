#pragma once

#include "core/alarmevent.h"

#include <QObject>
#include <QString>

// Puts alarm events on the desktop as notices through the freedesktop notification service on
// the session bus: a raised alarm as a critical notice with a warning sound, a cleared one as a
// normal notice. Calls do not wait for the service, so that a desktop without one costs the
// viewer nothing; sent() counts the notices the service accepted.
class DesktopNotifier : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    // The freedesktop urgency levels the notices use.
    static constexpr uchar NormalUrgency = 1;
    static constexpr uchar CriticalUrgency = 2;

    explicit DesktopNotifier(QObject *parent = nullptr);

    void notify(const AlarmEvent &event);

    // "节点 7 高温报警", "节点 7 高温报警解除".
    static QString summary(const AlarmEvent &event);
    // The time and the engine's own text: "2026-12-22 11:45:00 alarm raised: node 7 high ...".
    static QString body(const AlarmEvent &event);

signals:
    // The service answered: with its notice id, or with why it refused.
    void sent(uint id);
    void failed(const QString &error);
};
