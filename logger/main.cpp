#include "core/apperror.h"
#include "core/fileerror.h"
#include "logger/loggercommandline.h"
#include "logger/loggerservice.h"
#include "logger/mqttpublisher.h"
#include "logger/servicelog.h"
#include "logger/signalwatcher.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Exit statuses; the service unit does not restart on a bad command line.
enum Exit
{
    Stopped = 0,
    Failed = 1,
    BadOptions = 2,
    PortFailed = 3,
    FileFailed = 4,
    MqttFailed = 5,
};

// How long a stop waits for the broker to take "offline" before leaving it to the last will.
constexpr std::chrono::milliseconds OfflineWait{2000};

MqttPublisher::Settings publisherSettings(const LoggerCommandLine::Options &options)
{
    MqttPublisher::Settings settings;
    settings.host = options.mqttHost;
    settings.port = options.mqttPort;
    settings.topic = options.topic;
    settings.user = options.mqttUser;
    settings.password = options.mqttPassword;
    settings.queueCapacity = options.mqttQueue;
    // Stable, so that a restarted logger takes over its old connection at the broker and the
    // old connection's last will cannot arrive after the new "online".
    settings.clientId = u"multitemp-logger-%1-%2"_s.arg(QSysInfo::machineHostName(), options.topic);
    return settings;
}

int run(QCoreApplication &app, const LoggerCommandLine::Options &options, const ServiceLog &log)
{
    const auto sink = [&log](LogLevel level, const QString &message) { log.write(level, message); };
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid()) {
        log.write(LogLevel::Error, u"cannot watch for signals: "_s + FileError::systemText(errno));
        return Failed;
    }

    LoggerService service({options.port, options.baud, options.file, options.staleAfterSeconds},
                          sink);
    try {
        service.checkFile();
    } catch (const AppError &error) {
        log.write(LogLevel::Error, u"data file: "_s + error.message());
        return FileFailed;
    }
    try {
        service.openPort();
    } catch (const AppError &error) {
        log.write(LogLevel::Error,
                  u"port %1 does not open: %2"_s.arg(service.portName(), error.message()));
        return PortFailed;
    }

    std::unique_ptr<MqttPublisher> publisher;
    if (!options.mqttHost.isEmpty()) {
        publisher = std::make_unique<MqttPublisher>(publisherSettings(options), sink);
        try {
            publisher->start();
        } catch (const AppError &error) {
            log.write(LogLevel::Error, error.message());
            return MqttFailed;
        }
        service.setPublisher(publisher.get());
    }

    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app, [&](int signal) {
        log.write(
            LogLevel::Info,
            u"%1: stopping"_s.arg(QString::fromLocal8Bit(sigabbrev_np(signal)).prepend(u"SIG"_s)));
        QCoreApplication::quit();
    });
    QObject::connect(&signalWatcher, &SignalWatcher::reopenRequested, &service,
                     &LoggerService::reopenFile);

    log.write(LogLevel::Info, u"logging to %1, one line a second"_s.arg(options.file));
    service.startTicking();
    app.exec();

    service.stop();
    if (publisher)
        publisher->stop(OfflineWait);
    log.write(LogLevel::Info, u"stopped"_s);
    return Stopped;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists, so that every thread inherits the mask and the signals reach
    // only the main loop.
    SignalWatcher::blockSignals();

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"multitemp-logger"_s);

    const LoggerCommandLine::Outcome outcome = LoggerCommandLine::parse(app.arguments());
    switch (outcome.action) {
    case LoggerCommandLine::Action::ShowHelp:
    case LoggerCommandLine::Action::ShowVersion:
        std::fputs(qPrintable(outcome.text + u'\n'), stdout);
        return Stopped;
    case LoggerCommandLine::Action::Fail:
        std::fprintf(stderr, "multitemp-logger: %s\nTry multitemp-logger --help.\n",
                     qPrintable(outcome.text));
        return BadOptions;
    case LoggerCommandLine::Action::Run:
        break;
    }
    return run(app, outcome.options, ServiceLog(STDERR_FILENO));
}
