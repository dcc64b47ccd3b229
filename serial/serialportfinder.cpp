#include "serial/serialportfinder.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// The ports COMn names (/dev/ttyS<n-1>).
bool isBuiltIn(const QString &device)
{
    constexpr QStringView Prefix = u"/dev/ttyS";
    const QStringView number = QStringView(device).sliced(std::min(device.size(), Prefix.size()));
    return device.startsWith(Prefix) && !number.isEmpty() &&
           std::ranges::all_of(number, [](QChar c) { return c.isDigit(); });
}

// The node a name leads to; a name that leads nowhere (yet) stays as it is.
QString deviceOf(const QString &location)
{
    const QString canonical = QFileInfo(location).canonicalFilePath();
    return canonical.isEmpty() ? location : canonical;
}

// The first link in name order for each device the folder's links lead to; dangling ones
// lead nowhere and are skipped.
QHash<QString, QString> byIdNames(const QString &folder)
{
    QHash<QString, QString> names;
    const QFileInfoList links =
        QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString target = link.canonicalFilePath();
        if (!target.isEmpty() && !names.contains(target))
            names.insert(target, link.absoluteFilePath());
    }
    return names;
}

// A device path split into its text and its trailing number, compared in that order.
auto deviceOrder(const QString &device)
{
    qsizetype digits = device.size();
    while (digits > 0 && device.at(digits - 1).isDigit())
        --digits;
    const QStringView stem = QStringView(device).left(digits);
    return std::tuple(stem, device.size() - digits, QStringView(device).sliced(digits));
}

} // namespace

QList<SerialDeviceRecord> SerialPortFinder::systemDevices()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    QList<SerialDeviceRecord> records;
    records.reserve(ports.size());
    std::ranges::transform(ports, std::back_inserter(records), [](const QSerialPortInfo &port) {
        return SerialDeviceRecord{port.systemLocation(), port.description(), port.manufacturer()};
    });
    return records;
}

SerialPortFinder::SerialPortFinder(QString byIdFolder, DeviceList devices)
    : m_byIdFolder(std::move(byIdFolder)), m_devices(std::move(devices))
{
}

QList<FoundPort> SerialPortFinder::adapters() const
{
    const QHash<QString, QString> names = byIdNames(m_byIdFolder);
    QList<FoundPort> found;
    for (const SerialDeviceRecord &record : m_devices()) {
        const QString device = deviceOf(record.systemLocation);
        const bool seen = std::ranges::any_of(
            found, [&device](const FoundPort &port) { return port.device == device; });
        if (device.isEmpty() || isBuiltIn(device) || seen)
            continue;
        found.append({names.value(device, device), device,
                      record.description.isEmpty() ? record.manufacturer : record.description});
    }
    std::ranges::sort(found, {}, [](const FoundPort &port) { return deviceOrder(port.device); });
    return found;
}
