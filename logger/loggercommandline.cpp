/*
 * Turns the logger's command line into checked Options, or into a failure with a text to show.
 * Declared holds the options; parse() registers them and passes the parser through
 * readAcquisition(), readBroker() and readAlarms(), which fill one Options object. A check that
 * fails throws CommandLineError, so the first problem in that order is the one reported. Files are
 * touched here as well: the password and the alarm rules are read, and the alarm program is
 * checked, while parsing.
 */
#include "logger/loggercommandline.h"

#include "core/alarmrulesfile.h"
#include "core/apperror.h"
#include "core/strtoint.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Longer than any outage worth holding readings through, short enough to stay in milliseconds.
constexpr int MaxStaleAfterSeconds = 1000000;
// Upper limit for --mqtt-queue. At 101 messages a second (50 nodes with two each, plus the state)
// a million cover about 9900 seconds, or 2.75 hours.
constexpr int MaxQueue = 1000000;

std::uint32_t baudValue(const QString &text)
{
    // The window's conversion of its baud box, so the same texts work here.
    std::int32_t value = 0;
    try {
        value = StrToInt(text);
    } catch (const AppError &error) {
        // Rethrown as the error type the other checks use, with the option's name in front.
        throw CommandLineError{u"--baud: "_s + error.message()};
    }
    // Zero and negative rates stop here, so the cast to unsigned below cannot change the value.
    if (value <= 0)
        throw CommandLineError{u"--baud wants a positive rate, not %1"_s.arg(text)};
    return std::uint32_t(value);
}

// HOST, HOST:PORT, or [IPv6]:PORT. True when the port is given.
bool parseBroker(const QString &text, LoggerCommandLine::Options &options)
{
    QString host = text;
    // Stays empty when no port is written; mqttPort then keeps its default and the caller learns
    // that it may choose another.
    std::optional<QString> port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            throw CommandLineError{u"--mqtt: \"%1\" lacks the closing \"]\""_s.arg(text)};
        // For [::1]:1884 close is 4, so the host is the three characters ::1 and rest is :1884,
        // which leaves 1884 as the port.
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (rest.startsWith(u':'))
            port = rest.mid(1);
        else if (!rest.isEmpty())
            throw CommandLineError{u"--mqtt wants HOST[:PORT], not \"%1\""_s.arg(text)};
    } else if (text.count(u':') == 1) {
        // Exactly one colon separates host and port. An IPv6 address without brackets, such as
        // fe80::1, has more, so the whole text stays the host and no port is taken from it.
        const qsizetype colon = text.indexOf(u':');
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    // Catches an empty text, :1883 and []:1883 alike.
    if (host.isEmpty())
        throw CommandLineError{u"--mqtt wants HOST[:PORT], not \"%1\""_s.arg(text)};
    options.mqttHost = host;
    if (port)
        options.mqttPort =
            std::uint16_t(ProgramCommandLine::wholeNumber(u"mqtt port"_s, *port, 1, 65535));
    return port.has_value();
}

// Refuses a text that cannot begin a publish topic: + and # are wildcards for subscribing, a
// leading $ marks the broker's own topics, and a trailing / would leave an empty level once a
// subtopic is added, as in home//state. The option's name is a parameter because the discovery
// prefix is held to the same rule.
void checkTopic(const QString &topic, const QString &option = u"--topic"_s)
{
    // The length is the MQTT client's to check, with the subtopics it adds.
    if (topic.isEmpty() || topic.startsWith(u'$') || topic.endsWith(u'/') || topic.contains(u'+') ||
        topic.contains(u'#') || topic.contains(QChar(0)))
        throw CommandLineError{u"%1: \"%2\" cannot start a topic to publish to (no +, #, leading $ "
                               u"or trailing /)"_s.arg(option, topic)};
}

// A FIFO or a device would be read for ever, or yield a password of whatever it holds.
bool checkPasswordFile(const QString &path, LoggerCommandLine::Options &options)
{
    // A path that does not exist passes, and readPassword() then fails on it with the system's
    // reason. A refusal is stored, not thrown, so parsing goes on and the Options come back
    // without a password.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        options.mqttPasswordRefused =
            u"--mqtt-password-file: \"%1\" is no regular file; the password is not read from it"_s
                .arg(path);
        return false;
    }
    // Only a warning, the password is still read: mode 640 sets it, 600 does not.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        options.mqttPasswordWarning =
            u"--mqtt-password-file: \"%1\" can be read by others than its owner (chmod 600 "
            u"it)"_s.arg(path);
    return true;
}

// Returns the raw bytes of the first line, without any text decoding. An empty first line counts
// as no password, even if later lines hold text.
QByteArray readPassword(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CommandLineError{
            u"--mqtt-password-file: cannot read \"%1\": %2"_s.arg(path, file.errorString())};
    // The first line is the password; a final line end is what editors add, not part of it.
    QByteArray password = file.readLine(64 * 1024);
    // The file is opened without text translation, so a line saved with CR LF ends in both, and
    // the loop removes them one at a time. Spaces stay part of the password.
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        throw CommandLineError{u"--mqtt-password-file: \"%1\" holds no password"_s.arg(path)};
    return password;
}

// The logger's options, declared once for the parser and read back by the checks.
struct Declared
{
    // Apart from all(): it asks for no logging at all.
    QCommandLineOption listPorts{
        u"list-ports"_s,
        u"List the serial adapters plugged in, one a line: the name to give --port, the device "
        u"and the description, TAB-separated; then exit."_s};
    QCommandLineOption port{
        u"port"_s,
        u"The collector's port, named as in the window's port box: COM1 (/dev/ttyS0), "
        u"/dev/serial/by-id/..., or ttyUSB0 (under /dev); auto for the one USB adapter plugged "
        u"in."_s,
        u"DEV"_s};
    // The 9600 here is only text: the value in force is the initial one in Options, so a change
    // belongs in both places. The same goes for stale-after, topic and mqtt-queue.
    QCommandLineOption baud{u"baud"_s, u"Line speed (default 9600)."_s, u"RATE"_s};
    QCommandLineOption file{
        u"file"_s, u"The data file, used exactly as given (no .txt is added)."_s, u"PATH"_s};
    QCommandLineOption staleAfter{
        u"stale-after"_s,
        u"Seconds without a frame after which lines carry no readings (default 10; 0 holds the "
        u"last readings for ever)."_s,
        u"S"_s};
    QCommandLineOption mqtt{u"mqtt"_s, u"Publish to this MQTT broker (port 1883 unless given)."_s,
                            u"HOST[:PORT]"_s};
    QCommandLineOption topic{u"topic"_s, u"Topic prefix (default multitemp)."_s, u"TOPIC"_s};
    QCommandLineOption user{u"mqtt-user"_s, u"User name at the broker."_s, u"NAME"_s};
    QCommandLineOption passwordFile{u"mqtt-password-file"_s,
                                    u"File whose first line is the broker password."_s, u"FILE"_s};
    QCommandLineOption queue{
        u"mqtt-queue"_s,
        u"Messages held while the broker is away (default 6100); the oldest are dropped."_s,
        u"N"_s};
    QCommandLineOption alarms{u"alarms"_s,
                              u"Raise alarms by the rules in this file (read again on SIGHUP)."_s,
                              u"FILE"_s};
    QCommandLineOption alarmLog{u"alarm-log"_s, u"Append every alarm event to this CSV file."_s,
                                u"FILE"_s};
    QCommandLineOption onAlarm{
        u"on-alarm"_s,
        u"Run this program for every alarm event, the event in its environment (MULTITEMP_*)."_s,
        u"PROGRAM"_s};
    QCommandLineOption metrics{
        u"metrics"_s,
        u"Serve Prometheus metrics at http://HOST:PORT/metrics (HOST 127.0.0.1 unless given)."_s,
        u"[HOST:]PORT"_s};

    // No value name is given, which makes this a switch that is only tested with isSet(), like
    // ha-discovery.
    QCommandLineOption tls{u"mqtt-tls"_s,
                           u"Connect over TLS (port 8883 unless given), checking the broker's "
                           u"certificate against the system's authorities or the ones given."_s};
    QCommandLineOption caFile{
        u"mqtt-cafile"_s, u"Certificate authorities for --mqtt-tls, in one PEM file."_s, u"FILE"_s};
    QCommandLineOption caPath{u"mqtt-capath"_s,
                              u"A folder of certificate authorities for --mqtt-tls (hashed "
                              u"names, as c_rehash makes them)."_s,
                              u"DIR"_s};
    QCommandLineOption perNode{u"mqtt-per-node"_s,
                               u"on (default): TOPIC/node/K and TOPIC/node/K/time for every node "
                               u"beside TOPIC/state; off: TOPIC/state only."_s,
                               u"on|off"_s};
    QCommandLineOption haDiscovery{
        u"ha-discovery"_s,
        u"Announce every node as a sensor to Home Assistant's MQTT discovery."_s};
    QCommandLineOption haPrefix{u"ha-prefix"_s,
                                u"Home Assistant's discovery prefix (default homeassistant)."_s,
                                u"PREFIX"_s};

    // What the parser gets to know: an option declared above but left out of this list would be
    // rejected as unknown.
    QList<QCommandLineOption> all() const
    {
        return {port,         baud,   file,     staleAfter, mqtt,   topic,   user,
                passwordFile, queue,  tls,      caFile,     caPath, perNode, haDiscovery,
                haPrefix,     alarms, alarmLog, onAlarm,    metrics};
    }
};

// The serial line and the data file.
void readAcquisition(const QCommandLineParser &parser, const Declared &declared,
                     LoggerCommandLine::Options &options)
{
    // value() is empty for an option that was not given, so one test covers both a missing --port
    // and an empty one.
    options.port = parser.value(declared.port);
    if (options.port.isEmpty())
        throw CommandLineError{u"--port DEV is needed"_s};
    options.file = parser.value(declared.file);
    if (options.file.isEmpty())
        throw CommandLineError{u"--file PATH is needed"_s};
    if (parser.isSet(declared.baud))
        options.baud = baudValue(parser.value(declared.baud));
    if (parser.isSet(declared.staleAfter))
        options.staleAfterSeconds = ProgramCommandLine::wholeNumber(
            u"stale-after"_s, parser.value(declared.staleAfter), 0, MaxStaleAfterSeconds);
}

// TLS, what is published, and Home Assistant's discovery.
void readTls(const QCommandLineParser &parser, const Declared &declared,
             LoggerCommandLine::Options &options)
{
    options.mqttTls = parser.isSet(declared.tls);
    options.mqttCaFile = parser.value(declared.caFile);
    options.mqttCaPath = parser.value(declared.caPath);
    for (const QCommandLineOption *option : {&declared.caFile, &declared.caPath}) {
        if (parser.isSet(*option) && !options.mqttTls)
            throw CommandLineError{u"--%1 needs --mqtt-tls"_s.arg(option->names().constFirst())};
    }
    if (parser.isSet(declared.perNode)) {
        const QString value = parser.value(declared.perNode);
        // The comparison is exact: On, true and 1 are refused.
        if (value != u"on"_s && value != u"off"_s)
            throw CommandLineError{u"--mqtt-per-node wants on or off, not \"%1\""_s.arg(value)};
        options.mqttPerNode = value == u"on"_s;
    }
    if (parser.isSet(declared.haPrefix) && !parser.isSet(declared.haDiscovery))
        throw CommandLineError{u"--ha-prefix needs --ha-discovery"_s};
    if (parser.isSet(declared.haDiscovery)) {
        // haPrefix doubles as the switch for discovery, staying empty unless --ha-discovery is
        // given. checkTopic() refuses an empty prefix, so asking for discovery cannot end up
        // turning it off.
        options.haPrefix =
            parser.isSet(declared.haPrefix) ? parser.value(declared.haPrefix) : u"homeassistant"_s;
        checkTopic(options.haPrefix, u"--ha-prefix"_s);
    }
}

// The broker, the topic and the log-in; the broker's options need --mqtt.
void readBroker(const QCommandLineParser &parser, const Declared &declared,
                LoggerCommandLine::Options &options)
{
    if (!parser.isSet(declared.mqtt)) {
        // A new option that only makes sense with a broker belongs in this list; the first one
        // found set is named in the error.
        for (const QCommandLineOption *option :
             {&declared.topic, &declared.user, &declared.passwordFile, &declared.queue,
              &declared.tls, &declared.caFile, &declared.caPath, &declared.perNode,
              &declared.haDiscovery, &declared.haPrefix}) {
            if (parser.isSet(*option))
                throw CommandLineError{
                    u"--%1 needs --mqtt HOST[:PORT]"_s.arg(option->names().constFirst())};
        }
    } else if (!parseBroker(parser.value(declared.mqtt), options) && parser.isSet(declared.tls)) {
        // parseBroker() comes first in the condition because it must run whenever --mqtt is given,
        // with or without TLS: it fills in host and port. It returns false when no port was
        // written, so HOST with --mqtt-tls gets 8883 while HOST:1883 keeps 1883.
        options.mqttPort = 8883;
    }
    if (parser.isSet(declared.topic))
        options.topic = parser.value(declared.topic);
    checkTopic(options.topic);
    if (parser.isSet(declared.queue))
        options.mqttQueue = ProgramCommandLine::wholeNumber(
            u"mqtt-queue"_s, parser.value(declared.queue), 1, MaxQueue);
    options.mqttUser = parser.value(declared.user);
    if (parser.isSet(declared.user) && options.mqttUser.isEmpty())
        throw CommandLineError{u"--mqtt-user wants a name"_s};
    if (parser.isSet(declared.passwordFile)) {
        // An empty name given outright has been refused above, so here it means that --mqtt-user
        // is absent.
        if (options.mqttUser.isEmpty())
            throw CommandLineError{u"--mqtt-password-file needs --mqtt-user NAME"_s};
        const QString path = parser.value(declared.passwordFile);
        // A refused file leaves mqttPassword empty and does not make parse() fail, so whoever uses
        // the Options has to look at mqttPasswordRefused.
        if (checkPasswordFile(path, options))
            options.mqttPassword = readPassword(path);
    }
    readTls(parser, declared, options);
}

// --list-ports only lists, so an option beside it would be silently ignored.
LoggerCommandLine::Options listPortsOnly(const QCommandLineParser &parser)
{
    const QStringList given = parser.optionNames();
    // Repeating --list-ports passes, as only a different name counts; with --port COM1 beside it
    // the error names --port.
    const auto other = std::find_if(given.cbegin(), given.cend(),
                                    [](const QString &name) { return name != u"list-ports"; });
    if (other != given.cend())
        throw CommandLineError{u"--list-ports takes no other option, not --%1"_s.arg(*other)};
    LoggerCommandLine::Options options;
    options.listPorts = true;
    return options;
}

// The rules file and what the alarms go to; the outputs need --alarms.
void readAlarms(const QCommandLineParser &parser, const Declared &declared,
                LoggerCommandLine::Options &options)
{
    if (!parser.isSet(declared.alarms)) {
        for (const QCommandLineOption *option : {&declared.alarmLog, &declared.onAlarm}) {
            if (parser.isSet(*option))
                throw CommandLineError{
                    u"--%1 needs --alarms FILE"_s.arg(option->names().constFirst())};
        }
        return;
    }
    options.alarmsFile = parser.value(declared.alarms);
    const AlarmRulesFile::Outcome rules = AlarmRulesFile::load(options.alarmsFile);
    // load() leaves the rules empty on failure and says why in error; past this test they can be
    // dereferenced.
    if (!rules.rules)
        throw CommandLineError{u"--alarms: "_s + rules.error};
    options.alarmRules = *rules.rules;
    options.alarmLog = parser.value(declared.alarmLog);
    // An empty alarmLog stands for no log, so an empty name given outright, as an unset shell
    // variable would produce, must be refused or the log would be dropped without a word.
    if (parser.isSet(declared.alarmLog) && options.alarmLog.isEmpty())
        throw CommandLineError{u"--alarm-log wants a file name"_s};
    options.onAlarm = parser.value(declared.onAlarm);
    if (parser.isSet(declared.onAlarm)) {
        // Started without a shell and without a search of PATH: the file itself must run.
        const QFileInfo program(options.onAlarm);
        // isFile() is needed beside isExecutable(), since a folder usually has execute permission
        // too.
        if (!program.isFile() || !program.isExecutable())
            throw CommandLineError{
                u"--on-alarm: \"%1\" is not an executable file"_s.arg(options.onAlarm)};
        // Made absolute against the current folder, so the path still holds if the working
        // directory changes later.
        options.onAlarm = program.absoluteFilePath();
    }
}

// The password is never an option: what looks like one is answered with the reason, not as an
// unknown option.
bool asksForPasswordOption(const QStringList &unknownOptions)
{
    // Matching by prefix catches --mqtt-pass, --mqtt-passwd and --mqtt-password alike.
    return std::any_of(unknownOptions.cbegin(), unknownOptions.cend(), [](const QString &name) {
        return name.startsWith(u"mqtt-pass"_s) && name != u"mqtt-password-file"_s;
    });
}

} // namespace

LoggerCommandLine::Outcome LoggerCommandLine::parse(const QStringList &arguments)
{
    ProgramCommandLine commandLine(
        u"multitemp-logger"_s,
        u"Logs a temperature collector's readings to a data file, one line a second, as the "
        u"multitemp window does, and publishes them to an MQTT broker. Runs without a window, "
        u"reopens the port when it comes back after an unplug."_s);
    const Declared declared;
    commandLine.addOptions(declared.all());
    commandLine.addOptions({declared.listPorts});
    Outcome outcome = commandLine.parse(arguments, [&declared](const QCommandLineParser &parser) {
        // Tested before the readers, which would otherwise insist on --port and --file.
        if (parser.isSet(declared.listPorts))
            return listPortsOnly(parser);
        Options options;
        readAcquisition(parser, declared, options);
        readBroker(parser, declared, options);
        readAlarms(parser, declared, options);
        if (parser.isSet(declared.metrics))
            options.metrics = MetricsAddress::parse(parser.value(declared.metrics));
        return options;
    });
    // Replaces only the text, the action stays Fail. commandLine is still needed here, as its
    // parser holds the unknown names.
    if (outcome.action == Action::Fail &&
        asksForPasswordOption(commandLine.parser().unknownOptionNames()))
        outcome.text = u"the broker password is never taken on the command line: put it in a "
                       u"file and give --mqtt-password-file FILE"_s;
    return outcome;
}
