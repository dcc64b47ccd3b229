#include "core/apperror.h"
#include "core/datalog.h"
#include "core/fileerror.h"
#include "core/signalwatcher.h"
#include "logger/alarmwatch.h"
#include "logger/hadiscovery.h"
#include "logger/loggercommandline.h"
#include "logger/loggerports.h"
#include "logger/loggerservice.h"
#include "logger/metricsserver.h"
#include "logger/mqttpublisher.h"
#include "logger/servicelog.h"
#include "serial/ecommserror.h"
#include "serial/serialportsource.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Exit statuses; the service unit does not restart on a bad command line.
enum Exit
{
    Stopped = ProgramCommandLine::Success,
    Failed = 1,
    BadOptions = ProgramCommandLine::BadOptions,
    PortFailed = 3,
    FileFailed = 4,
    MqttFailed = 5,
    MetricsFailed = 6,
};

// How long a stop waits for the broker to take "offline" before leaving it to the last will.
constexpr std::chrono::milliseconds OfflineWait{2000};

// One of its own for every process: two loggers on one host and topic must not take the
// broker's connection from each other. A late last will of an earlier run is answered by the
// publisher, which says its status again.
QString clientId(const QString &topic)
{
    return u"multitemp-logger-%1-%2-%3-%4"_s.arg(
        QSysInfo::machineHostName(), topic.left(64), QString::number(::getpid()),
        QString::number(QRandomGenerator::system()->generate() & 0xffff, 16));
}

MqttPublisher::Settings publisherSettings(const LoggerCommandLine::Options &options)
{
    MqttPublisher::Settings settings;
    settings.host = options.mqttHost;
    settings.port = options.mqttPort;
    settings.topic = options.topic;
    settings.user = options.mqttUser;
    settings.password = options.mqttPassword;
    settings.queueCapacity = options.mqttQueue;
    settings.tls = options.mqttTls;
    settings.caFile = options.mqttCaFile;
    settings.caPath = options.mqttCaPath;
    settings.clientId = clientId(options.topic);
    return settings;
}

LoggerMetrics::Status metricsStatus(const LoggerService &service, const MqttPublisher *publisher)
{
    LoggerMetrics::Status status;
    status.portUp = service.isPortUp();
    if (publisher) {
        status.mqttConnected = publisher->isConnected();
        status.mqttDropped = publisher->droppedCount();
    }
    return status;
}

// --list-ports: the adapters on standard output, for people and scripts alike.
int listPorts(const SerialPortSource &ports)
{
    const QList<FoundPort> found = ports.adapters();
    if (found.isEmpty())
        std::fputs("multitemp-logger: no serial adapter is plugged in\n", stderr);
    std::fputs(LoggerPorts::listing(found).toUtf8().constData(), stdout);
    return Stopped;
}

// The port to open: as given, or for auto the one adapter plugged in now. Its by-id name is
// kept, so that the reopen after an unplug finds the same adapter again.
QString portToOpen(const QString &given, const SerialPortSource &ports, const ServiceLog &log)
{
    if (given != LoggerPorts::Auto)
        return given;
    const FoundPort port = LoggerPorts::onlyAdapter(ports.adapters());
    QStringList about;
    if (port.device != port.path)
        about << port.device;
    if (!port.description.isEmpty())
        about << port.description;
    log.write(LogLevel::Info,
              u"port auto: the one adapter plugged in, %1%2"_s.arg(
                  port.path, about.isEmpty() ? QString() : u" ("_s + about.join(u", "_s) + u')'));
    return port.path;
}

// The alarms, when asked for. Throws AppError when the alarm log can be neither appended to
// nor created.
std::unique_ptr<AlarmWatch> alarmWatch(const LoggerCommandLine::Options &options,
                                       const AlarmWatch::LogSink &sink)
{
    if (options.alarmsFile.isEmpty())
        return nullptr;
    if (!options.alarmLog.isEmpty())
        DataLog::checkWritable(options.alarmLog);
    return std::make_unique<AlarmWatch>(AlarmWatch::Settings{options.alarmsFile, options.alarmRules,
                                                             options.alarmLog, options.onAlarm,
                                                             options.topic},
                                        sink);
}

int run(QCoreApplication &app, const LoggerCommandLine::Options &options, const ServiceLog &log)
{
    const auto sink = [&log](LogLevel level, const QString &message) { log.write(level, message); };
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid()) {
        log.write(LogLevel::Error, u"cannot watch for signals: "_s + FileError::systemText(errno));
        return Failed;
    }

    QString port;
    try {
        port = portToOpen(options.port,
                          *LoggerPorts::source(QProcessEnvironment::systemEnvironment()), log);
    } catch (const AppError &error) {
        log.write(LogLevel::Error, error.message());
        return PortFailed;
    }

    LoggerService service(
        {port, options.baud, options.file, options.staleAfterSeconds, options.mqttPerNode}, sink);
    try {
        service.checkFile();
    } catch (const AppError &error) {
        log.write(LogLevel::Error, u"data file: "_s + error.message());
        return FileFailed;
    }
    try {
        service.openPort();
    } catch (const ECommsError &error) {
        log.write(LogLevel::Error,
                  u"port %1 does not open: %2"_s.arg(service.portName(), error.messageWithCause()));
        return PortFailed;
    }

    std::unique_ptr<AlarmWatch> alarms;
    try {
        alarms = alarmWatch(options, sink);
    } catch (const AppError &error) {
        log.write(LogLevel::Error, u"alarm log: "_s + error.message());
        return FileFailed;
    }
    service.setAlarmWatch(alarms.get());

    // The discovery first: the publisher's thread, which feeds it, ends before it goes.
    std::unique_ptr<HaDiscovery> discovery;
    std::unique_ptr<MqttPublisher> publisher;
    if (!options.mqttHost.isEmpty()) {
        if (!options.mqttPasswordRefused.isEmpty()) {
            log.write(LogLevel::Error, options.mqttPasswordRefused);
            return MqttFailed;
        }
        if (!options.mqttPasswordWarning.isEmpty())
            log.write(LogLevel::Warning, options.mqttPasswordWarning);
        publisher = std::make_unique<MqttPublisher>(publisherSettings(options), sink);
        if (!options.haPrefix.isEmpty()) {
            discovery = std::make_unique<HaDiscovery>(options.haPrefix, options.topic);
            publisher->subscribe(discovery->filter(),
                                 [&discovery](const QByteArray &topic, const QByteArray &payload) {
                                     discovery->noteAtBroker(topic, payload);
                                 });
            QObject::connect(publisher.get(), &MqttPublisher::connectedToBroker, &service,
                             [&discovery] { discovery->reconnected(); });
        }
        try {
            publisher->start();
        } catch (const AppError &error) {
            log.write(LogLevel::Error, error.message());
            return MqttFailed;
        }
        service.setPublisher(publisher.get(), discovery.get());
        if (alarms)
            alarms->setPublisher(publisher.get());
    }

    std::unique_ptr<MetricsServer> metrics;
    if (options.metrics) {
        metrics = std::make_unique<MetricsServer>([&service, &publisher] {
            return service.metrics().exposition(metricsStatus(service, publisher.get()),
                                                LoggerMetrics::Clock::now());
        });
        try {
            metrics->listen(options.metrics->host, options.metrics->port);
        } catch (const AppError &error) {
            log.write(LogLevel::Error, error.message());
            return MetricsFailed;
        }
        log.write(LogLevel::Info,
                  u"metrics at http://%1/metrics"_s.arg(options.metrics->toString()));
    }

    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app, [&](int signal) {
        log.write(
            LogLevel::Info,
            u"%1: stopping"_s.arg(QString::fromLocal8Bit(sigabbrev_np(signal)).prepend(u"SIG"_s)));
        QCoreApplication::quit();
    });
    QObject::connect(&signalWatcher, &SignalWatcher::hangUp, &service, &LoggerService::reopenFile);
    if (alarms)
        QObject::connect(&signalWatcher, &SignalWatcher::hangUp, alarms.get(), &AlarmWatch::reload);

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
    const ServiceLog log(STDERR_FILENO);
    // Under systemd a bad option is an error like any other, so that journalctl -p err shows it.
    if (outcome.action == LoggerCommandLine::Action::Fail && log.toJournal()) {
        log.write(LogLevel::Error, outcome.text + u" (see multitemp-logger --help)"_s);
        return ProgramCommandLine::BadOptions;
    }
    if (outcome.action != LoggerCommandLine::Action::Run)
        return ProgramCommandLine::answer(u"multitemp-logger"_s, outcome.action, outcome.text);
    if (outcome.options.listPorts)
        return listPorts(*LoggerPorts::source(QProcessEnvironment::systemEnvironment()));
    return run(app, outcome.options, log);
}
