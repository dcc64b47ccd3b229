#pragma once

#include <QObject>

#include <memory>

// The stop signals (SIGTERM, SIGINT, SIGHUP; on Windows the console's Ctrl+C, Ctrl+Break and
// close) as events of the main loop, so that a program stops through its event loop and its
// destructors run. blockSignals() runs first thing in main(), before any thread (Qt's, the
// serial reader's, the MQTT library's) exists to inherit an open signal mask.
//
// One variant per platform: core/linux (a signalfd), core/posix (handlers that write to a
// socket pair) and core/windows (a console control handler).
class SignalWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalWatcher)

public:
    static void blockSignals();

    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the signals could not be watched (errno says why, where there is one).
    bool isValid() const;

signals:
    // SIGTERM or SIGINT.
    void stopRequested(int signal);
    // SIGHUP: a service reopens its files on it, a terminal program takes it as a stop.
    void hangUp();

private:
    // The variant's own: what it reads the signals from.
    struct Source;
    std::unique_ptr<Source> m_source;
};
