// libFuzzer target: the logger's command line on arbitrary arguments (the input split at zero
// bytes, decoded as the program decodes its own). The outcome must be consistent: every run
// has the options it needs within their bounds, every other outcome says why, the same
// arguments give the same outcome, and the options of a run, given back as arguments, give
// the same run.
#include "logger/loggercommandline.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

using Action = LoggerCommandLine::Action;
using Options = LoggerCommandLine::Options;
using Outcome = LoggerCommandLine::Outcome;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

QStringList argumentsOf(const std::uint8_t *data, std::size_t size)
{
    QStringList arguments{u"multitemp-logger"_s};
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!bytes.isEmpty()) {
        for (const QByteArray &argument : bytes.split('\0'))
            arguments << QString::fromLocal8Bit(argument);
    }
    return arguments;
}

// All but the password and what its file was found to be, which depend on the file at the
// time it is read.
bool sameOptions(const Options &a, const Options &b)
{
    return a.port == b.port && a.baud == b.baud && a.file == b.file &&
           a.staleAfterSeconds == b.staleAfterSeconds && a.mqttHost == b.mqttHost &&
           a.mqttPort == b.mqttPort && a.topic == b.topic && a.mqttUser == b.mqttUser &&
           a.mqttQueue == b.mqttQueue && a.mqttTls == b.mqttTls && a.mqttCaFile == b.mqttCaFile &&
           a.mqttCaPath == b.mqttCaPath && a.mqttPerNode == b.mqttPerNode &&
           a.haPrefix == b.haPrefix;
}

bool isTopicPrefix(const QString &topic)
{
    return !topic.isEmpty() && !topic.startsWith(u'$') && !topic.endsWith(u'/') &&
           !topic.contains(u'+') && !topic.contains(u'#');
}

void checkRunOptions(const Options &options)
{
    const Options defaults;
    check(!options.port.isEmpty() && !options.file.isEmpty());
    check(options.baud > 0 && options.baud <= 0x7fffffffu);
    check(options.staleAfterSeconds >= 0 && options.staleAfterSeconds <= 1000000);
    check(options.mqttQueue >= 1 && options.mqttQueue <= 1000000);
    check(options.mqttPort >= 1);
    check(isTopicPrefix(options.topic));
    check(options.haPrefix.isEmpty() || isTopicPrefix(options.haPrefix));
    check(options.mqttPassword.isEmpty() || !options.mqttUser.isEmpty());
    // The authorities are TLS's.
    check(options.mqttTls || (options.mqttCaFile.isEmpty() && options.mqttCaPath.isEmpty()));
    if (options.mqttHost.isEmpty()) {
        // Every MQTT option needs the broker.
        check(options.mqttPort == defaults.mqttPort && options.topic == defaults.topic &&
              options.mqttUser.isEmpty() && options.mqttPassword.isEmpty() &&
              options.mqttQueue == defaults.mqttQueue && !options.mqttTls &&
              options.mqttPerNode == defaults.mqttPerNode && options.haPrefix.isEmpty());
    }
}

// The options of a run as arguments; the password stays out, as it lives in a file.
QStringList argumentsFor(const Options &options)
{
    QStringList arguments{u"multitemp-logger"_s, u"--port="_s + options.port,
                          u"--file="_s + options.file, u"--baud="_s + QString::number(options.baud),
                          u"--stale-after="_s + QString::number(options.staleAfterSeconds)};
    if (!options.mqttHost.isEmpty()) {
        arguments << u"--mqtt=[%1]:%2"_s.arg(options.mqttHost, QString::number(options.mqttPort))
                  << u"--topic="_s + options.topic
                  << u"--mqtt-queue="_s + QString::number(options.mqttQueue);
        if (!options.mqttUser.isEmpty())
            arguments << u"--mqtt-user="_s + options.mqttUser;
        if (options.mqttTls)
            arguments << u"--mqtt-tls"_s;
        if (!options.mqttCaFile.isEmpty())
            arguments << u"--mqtt-cafile="_s + options.mqttCaFile;
        if (!options.mqttCaPath.isEmpty())
            arguments << u"--mqtt-capath="_s + options.mqttCaPath;
        arguments << (options.mqttPerNode ? u"--mqtt-per-node=on"_s : u"--mqtt-per-node=off"_s);
        if (!options.haPrefix.isEmpty())
            arguments << u"--ha-discovery"_s << u"--ha-prefix="_s + options.haPrefix;
    }
    return arguments;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QStringList arguments = argumentsOf(data, size);
    const Outcome outcome = LoggerCommandLine::parse(arguments);
    check(!outcome.text.isEmpty() || outcome.action == Action::Run);

    const Outcome again = LoggerCommandLine::parse(arguments);
    check(again.action == outcome.action && again.text == outcome.text);
    if (outcome.action != Action::Run)
        return 0;
    check(outcome.text.isEmpty());
    check(sameOptions(again.options, outcome.options));
    checkRunOptions(outcome.options);

    // A bracketed host ends at its first ']': a host holding one cannot be written back so.
    if (outcome.options.mqttHost.contains(u']'))
        return 0;
    const Outcome rewritten = LoggerCommandLine::parse(argumentsFor(outcome.options));
    check(rewritten.action == Action::Run);
    check(rewritten.options.mqttPassword.isEmpty());
    check(sameOptions(rewritten.options, outcome.options));
    return 0;
}
