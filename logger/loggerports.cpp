/*
 * Decides where the list of serial adapters comes from, and turns such a list into text or a
 * single choice. The environment is read once, when the source is made, but a device file is read
 * again whenever the finder calls the function it was given. The listing takes any number of
 * adapters; the single choice throws unless there is exactly one.
 */
#include "logger/loggerports.h"

#include "core/apperror.h"
#include "serial/serialportfinder.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A test's device list; a file that cannot be read lists none.
QList<SerialDeviceRecord> readDevices(const QString &path)
{
    QFile file(path);
    QList<SerialDeviceRecord> devices;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return devices;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        // The last line of the file may end without a newline, so it is cut only when present.
        if (line.endsWith(u'\n'))
            line.chop(1);
        const QStringList fields = line.split(u'\t');
        // split() gives at least one field even for an empty line, so constFirst() has something
        // to read; value() gives an empty string for a missing column.
        if (!fields.constFirst().isEmpty())
            devices.append({fields.value(0), fields.value(1), fields.value(2)});
    }
    return devices;
}

} // namespace

std::unique_ptr<SerialPortSource> LoggerPorts::source(const QProcessEnvironment &environment)
{
    const QString byId =
        environment.value(ByIdVariable.toString(), SerialPortFinder::DefaultByIdFolder.toString());
    const QString devices = environment.value(DevicesVariable.toString());
    if (devices.isEmpty())
        return std::make_unique<SerialPortFinder>(byId);
    // The path is captured by copy, because the function outlives this call.
    return std::make_unique<SerialPortFinder>(byId, [devices] { return readDevices(devices); });
}

QString LoggerPorts::listing(const QList<FoundPort> &ports)
{
    QString text;
    for (const FoundPort &port : ports)
        text += port.path + u'\t' + port.device + u'\t' + port.description + u'\n';
    return text;
}

FoundPort LoggerPorts::onlyAdapter(const QList<FoundPort> &ports)
{
    if (ports.size() == 1)
        return ports.constFirst();
    if (ports.isEmpty())
        throw AppError(u"port auto: no serial adapter is plugged in (built-in ports are never "
                       u"picked: name one, --port COM1)"_s);
    QStringList names;
    std::ranges::transform(ports, std::back_inserter(names), [](const FoundPort &port) {
        return port.description.isEmpty() ? port.path
                                          : u"%1 (%2)"_s.arg(port.path, port.description);
    });
    throw AppError(u"port auto: %1 serial adapters are plugged in, name one with --port: %2"_s.arg(
        QString::number(ports.size()), names.join(u", "_s)));
}
