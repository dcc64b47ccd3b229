/*
 * Sends each alarm event as a Notify call on the session bus and reports the outcome by signal.
 * The call returns at once; a watcher per call waits for the reply and then emits sent() or
 * failed(), so the event loop must be running for either to come.
 */
#include "history/desktopnotifier.h"

#include "history/alarmlistpanel.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

using namespace Qt::StringLiterals;

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent) {}

// Only a cleared alarm gets a suffix; for a raised one the last placeholder becomes empty.
QString DesktopNotifier::summary(const AlarmEvent &event)
{
    return u"节点 %1 %2报警%3"_s.arg(event.node)
        .arg(AlarmListPanel::kindText(event.kind), event.raised ? QString() : u"解除"_s);
}

QString DesktopNotifier::body(const AlarmEvent &event)
{
    return event.time.toString(u"yyyy-MM-dd HH:mm:ss"_s) + u' ' + event.logText();
}

void DesktopNotifier::notify(const AlarmEvent &event)
{
    // The C++ types of the arguments make up the D-Bus signature, so the unsigned 0 and the signed
    // -1 below must keep their types. The 0 replaces no earlier notice, so each event gets its
    // own.
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    QVariantMap hints;
    // The constants are uchar so that the hint travels as a byte, the type the notification
    // specification asks for.
    hints.insert(u"urgency"_s, QVariant::fromValue(event.raised ? CriticalUrgency : NormalUrgency));
    hints.insert(u"sound-name"_s, event.raised ? u"dialog-warning"_s : u"dialog-information"_s);
    hints.insert(u"category"_s, event.raised ? u"device.error"_s : u"device"_s);
    // Name, replaces id, icon, summary, body, actions, hints, timeout (-1: the service's own).
    call << u"multitemp-history"_s << uint(0)
         << (event.raised ? u"dialog-warning"_s : u"dialog-information"_s) << summary(event)
         << body(event) << QStringList() << hints << -1;
    const QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    // The watcher belongs to the notifier, so it goes with it if no reply has come by then.
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError())
                    emit failed(reply.error().message());
                else
                    emit sent(reply.value());
                // Deleted later because this runs inside the watcher's own signal.
                finished->deleteLater();
            });
}
