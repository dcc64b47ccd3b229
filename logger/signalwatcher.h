#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// SIGTERM, SIGINT and SIGHUP as events of the main loop, read from a signalfd. The signals
// must be blocked in every thread, so blockSignals() runs first thing in main(), before any
// thread (Qt's, the serial reader's, the MQTT library's) exists to inherit an open mask.
class SignalWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalWatcher)

public:
    static void blockSignals();

    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isValid() const { return m_descriptor >= 0; }

signals:
    void stopRequested(int signal);
    void reopenRequested();

private:
    void readSignals();

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
