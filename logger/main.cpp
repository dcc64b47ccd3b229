#include "core/apperror.h"
#include "core/fileerror.h"
#include "core/signalwatcher.h"
#include "logger/hadiscovery.h"
#include "logger/loggercommandline.h"
#include "logger/loggerservice.h"
#include "logger/mqttpublisher.h"
#include "logger/servicelog.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSysInfo>

#include <chrono>
#include <cerrno>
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

int run(QCoreApplication &app, const LoggerCommandLine::Options &options, const ServiceLog &log)
{
    const auto sink = [&log](const QString &message) { log.write(message); };
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid()) {
        log.write(u"cannot watch for signals: "_s + FileError::systemText(errno));
        return Failed;
    }

    LoggerService service(
        {options.port, options.baud, options.file, options.staleAfterSeconds, options.mqttPerNode},
        sink);
    try {
        service.checkFile();
    } catch (const AppError &error) {
        log.write(u"data file: "_s + error.message());
        return FileFailed;
    }
    try {
        service.openPort();
    } catch (const AppError &error) {
        log.write(u"port %1 does not open: %2"_s.arg(service.portName(), error.message()));
        return PortFailed;
    }

    // The discovery first: the publisher's thread, which feeds it, ends before it goes.
    std::unique_ptr<HaDiscovery> discovery;
    std::unique_ptr<MqttPublisher> publisher;
    if (!options.mqttHost.isEmpty()) {
        if (!options.mqttPasswordRefused.isEmpty()) {
            log.write(options.mqttPasswordRefused);
            return MqttFailed;
        }
        if (!options.mqttPasswordWarning.isEmpty())
            log.write(options.mqttPasswordWarning);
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
            log.write(error.message());
            return MqttFailed;
        }
        service.setPublisher(publisher.get(), discovery.get());
    }

    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app, [&](int signal) {
        log.write(
            u"%1: stopping"_s.arg(QString::fromLocal8Bit(sigabbrev_np(signal)).prepend(u"SIG"_s)));
        QCoreApplication::quit();
    });
    QObject::connect(&signalWatcher, &SignalWatcher::hangUp, &service, &LoggerService::reopenFile);

    log.write(u"logging to %1, one line a second"_s.arg(options.file));
    service.startTicking();
    app.exec();

    service.stop();
    if (publisher)
        publisher->stop(OfflineWait);
    log.write(u"stopped"_s);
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
    if (outcome.action != LoggerCommandLine::Action::Run)
        return ProgramCommandLine::answer(u"multitemp-logger"_s, outcome.action, outcome.text);
    return run(app, outcome.options, ServiceLog(STDERR_FILENO));
}
