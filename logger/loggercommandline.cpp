#include "logger/loggercommandline.h"

#include "core/apperror.h"
#include "core/strtoint.h"
#include "core/version.h"

#include <QCommandLineParser>
#include <QFile>

#include <mosquitto.h>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Longer than any outage worth holding readings through, short enough to stay in milliseconds.
constexpr int MaxStaleAfterSeconds = 1000000;
constexpr int MaxQueue = 1000000;

struct Failure
{
    QString text;
};

std::uint32_t baudValue(const QString &text)
{
    // The window's conversion of its baud box, so the same texts work here.
    std::int32_t value = 0;
    try {
        value = StrToInt(text);
    } catch (const AppError &error) {
        throw Failure{u"--baud: "_s + error.message()};
    }
    if (value <= 0)
        throw Failure{u"--baud wants a positive rate, not %1"_s.arg(text)};
    return std::uint32_t(value);
}

int boundedInt(const QString &option, const QString &text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw Failure{u"--%1 wants a whole number from %2 to %3, not \"%4\""_s.arg(
            option, QString::number(lowest), QString::number(highest), text)};
    return value;
}

// HOST, HOST:PORT, or [IPv6]:PORT.
void parseBroker(const QString &text, LoggerCommandLine::Options &options)
{
    QString host = text;
    std::optional<QString> port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            throw Failure{u"--mqtt: \"%1\" lacks the closing \"]\""_s.arg(text)};
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (rest.startsWith(u':'))
            port = rest.mid(1);
        else if (!rest.isEmpty())
            throw Failure{u"--mqtt wants HOST[:PORT], not \"%1\""_s.arg(text)};
    } else if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    if (host.isEmpty())
        throw Failure{u"--mqtt wants HOST[:PORT], not \"%1\""_s.arg(text)};
    options.mqttHost = host;
    if (port)
        options.mqttPort = std::uint16_t(boundedInt(u"mqtt port"_s, *port, 1, 65535));
}

void checkTopic(const QString &topic)
{
    const QByteArray status = (topic + u"/status"_s).toUtf8();
    if (topic.isEmpty() || topic.startsWith(u'$') || topic.endsWith(u'/') ||
        mosquitto_pub_topic_check(status.constData()) != MOSQ_ERR_SUCCESS)
        throw Failure{u"--topic: \"%1\" cannot start a topic to publish to (no +, #, leading $ "
                      u"or trailing /)"_s.arg(topic)};
}

QByteArray readPassword(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{
            u"--mqtt-password-file: cannot read \"%1\": %2"_s.arg(path, file.errorString())};
    // The first line is the password; a final line end is what editors add, not part of it.
    QByteArray password = file.readLine(64 * 1024);
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        throw Failure{u"--mqtt-password-file: \"%1\" holds no password"_s.arg(path)};
    return password;
}

} // namespace

LoggerCommandLine::Outcome LoggerCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Logs a temperature collector's readings to a data file, one line a second, as the "
        u"multitemp window does, and publishes them to an MQTT broker. Runs without a window, "
        u"reopens the port when it comes back after an unplug."_s);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption version(u"version"_s, u"Show the version."_s);
    const QCommandLineOption port(
        u"port"_s,
        u"The collector's port, named as in the window's port box: COM1 (/dev/ttyS0), "
        u"/dev/serial/by-id/..., or ttyUSB0 (under /dev)."_s,
        u"DEV"_s);
    const QCommandLineOption baud(u"baud"_s, u"Line speed (default 9600)."_s, u"RATE"_s);
    const QCommandLineOption file(
        u"file"_s, u"The data file, used exactly as given (no .txt is added)."_s, u"PATH"_s);
    const QCommandLineOption staleAfter(
        u"stale-after"_s,
        u"Seconds without a frame after which lines carry no readings (default 10; 0 holds the "
        u"last readings for ever)."_s,
        u"S"_s);
    const QCommandLineOption mqtt(
        u"mqtt"_s, u"Publish to this MQTT broker (port 1883 unless given)."_s, u"HOST[:PORT]"_s);
    const QCommandLineOption topic(u"topic"_s, u"Topic prefix (default multitemp)."_s, u"TOPIC"_s);
    const QCommandLineOption user(u"mqtt-user"_s, u"User name at the broker."_s, u"NAME"_s);
    const QCommandLineOption passwordFile(
        u"mqtt-password-file"_s, u"File whose first line is the broker password."_s, u"FILE"_s);
    const QCommandLineOption queue(
        u"mqtt-queue"_s,
        u"Messages held while the broker is away (default 3000); the oldest are dropped."_s,
        u"N"_s);
    parser.addOptions(
        {help, version, port, baud, file, staleAfter, mqtt, topic, user, passwordFile, queue});

    Outcome outcome;
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        for (const QString &name : unknown) {
            if (name.startsWith(u"mqtt-pass"_s) && name != u"mqtt-password-file"_s) {
                outcome.text = u"the broker password is never taken on the command line: put "
                               u"it in a file and give --mqtt-password-file FILE"_s;
                return outcome;
            }
        }
        outcome.text = parser.errorText();
        return outcome;
    }
    if (parser.isSet(help)) {
        outcome.action = Action::ShowHelp;
        outcome.text = parser.helpText();
        return outcome;
    }
    if (parser.isSet(version)) {
        outcome.action = Action::ShowVersion;
        outcome.text = u"multitemp-logger "_s + QStringLiteral(MPT_VERSION);
        return outcome;
    }

    try {
        if (!parser.positionalArguments().isEmpty())
            throw Failure{u"unexpected argument \"%1\""_s.arg(parser.positionalArguments()[0])};
        for (const QCommandLineOption *option :
             {&port, &baud, &file, &staleAfter, &mqtt, &topic, &user, &passwordFile, &queue}) {
            if (parser.values(*option).size() > 1)
                throw Failure{u"--%1 is given more than once"_s.arg(option->names().constFirst())};
        }
        Options &options = outcome.options;
        options.port = parser.value(port);
        if (options.port.isEmpty())
            throw Failure{u"--port DEV is needed"_s};
        options.file = parser.value(file);
        if (options.file.isEmpty())
            throw Failure{u"--file PATH is needed"_s};
        if (parser.isSet(baud))
            options.baud = baudValue(parser.value(baud));
        if (parser.isSet(staleAfter))
            options.staleAfterSeconds =
                boundedInt(u"stale-after"_s, parser.value(staleAfter), 0, MaxStaleAfterSeconds);

        if (!parser.isSet(mqtt)) {
            for (const QCommandLineOption *option : {&topic, &user, &passwordFile, &queue}) {
                if (parser.isSet(*option))
                    throw Failure{
                        u"--%1 needs --mqtt HOST[:PORT]"_s.arg(option->names().constFirst())};
            }
        } else {
            parseBroker(parser.value(mqtt), options);
        }
        if (parser.isSet(topic))
            options.topic = parser.value(topic);
        checkTopic(options.topic);
        if (parser.isSet(queue))
            options.mqttQueue = boundedInt(u"mqtt-queue"_s, parser.value(queue), 1, MaxQueue);
        options.mqttUser = parser.value(user);
        if (parser.isSet(user) && options.mqttUser.isEmpty())
            throw Failure{u"--mqtt-user wants a name"_s};
        if (parser.isSet(passwordFile)) {
            if (options.mqttUser.isEmpty())
                throw Failure{u"--mqtt-password-file needs --mqtt-user NAME"_s};
            options.mqttPassword = readPassword(parser.value(passwordFile));
        }
    } catch (const Failure &failure) {
        outcome.text = failure.text;
        return outcome;
    }
    outcome.action = Action::Run;
    return outcome;
}
