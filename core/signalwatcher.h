#pragma once

#include "core/filedescriptor.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// SIGTERM, SIGINT and SIGHUP as events of the main loop, read from a signalfd, so that a
// program stops through its event loop and its destructors run. The signals must be blocked in
// every thread, so blockSignals() runs first thing in main(), before any thread (Qt's, the
// serial reader's, the MQTT library's) exists to inherit an open mask.
class SignalWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalWatcher)

public:
    static void blockSignals();

    explicit SignalWatcher(QObject *parent = nullptr);

    // False when the signalfd could not be made (errno says why).
    bool isValid() const { return m_descriptor.isValid(); }

signals:
    // SIGTERM or SIGINT.
    void stopRequested(int signal);
    // SIGHUP: a service reopens its files on it, a terminal program takes it as a stop.
    void hangUp();

private:
    void readSignals();

    // Declared first, so that the notifier watching it goes first.
    FileDescriptor m_descriptor;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
