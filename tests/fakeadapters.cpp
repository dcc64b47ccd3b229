/*
 * Ties a list of device records to the pseudo-terminals behind them, with the slave path as the
 * key. plugIn() opens a line and lists it, link() gives it a name in the by-id folder, and
 * unplug() undoes only the listing and the master end. finder() reads the list live, while
 * writeDeviceList() writes a snapshot that later changes do not reach.
 */
#include "tests/fakeadapters.h"

#include "serial/serialportfinder.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

// m_byId is built from m_dir, so m_dir must stay declared before it.
FakeAdapters::FakeAdapters() : m_byId(m_dir.filePath(u"by-id"_s))
{
    m_valid = m_dir.isValid() && QDir().mkpath(m_byId);
}

QString FakeAdapters::linkPath(const QString &name) const
{
    return QDir(m_byId).filePath(name);
}

QString FakeAdapters::plugIn(const QString &description, const QString &manufacturer)
{
    auto line = std::make_unique<PseudoTerminal>();
    if (!line->isValid())
        return {};
    const QString device = line->slavePath();
    // Held by pointer, so what line() returned stays valid when the vector grows.
    m_lines.push_back(std::move(line));
    m_devices.append({device, description, manufacturer});
    return device;
}

QString FakeAdapters::plugInLinked(const QString &link, const QString &description,
                                   const QString &manufacturer)
{
    const QString device = plugIn(description, manufacturer);
    return !device.isEmpty() && FakeAdapters::link(link, device) ? device : QString();
}

bool FakeAdapters::link(const QString &name, const QString &target) const
{
    // The target need not exist, so a test can make a dangling link; a name already taken makes
    // this fail.
    return QFile::link(target, linkPath(name));
}

void FakeAdapters::unplug(const QString &device)
{
    m_devices.removeIf(
        [&device](const SerialDeviceRecord &record) { return record.systemLocation == device; });
    // The closed line stays in m_lines, so pointers to it remain valid.
    if (PseudoTerminal *gone = line(device))
        gone->closeMaster();
}

PseudoTerminal *FakeAdapters::line(const QString &device) const
{
    const auto found = std::ranges::find_if(
        m_lines, [&device](const auto &line) { return line->slavePath() == device; });
    return found == m_lines.end() ? nullptr : found->get();
}

std::unique_ptr<SerialPortFinder> FakeAdapters::finder() const
{
    return std::make_unique<SerialPortFinder>(m_byId, [this] { return m_devices; });
}

QString FakeAdapters::writeDeviceList() const
{
    const QString path = m_dir.filePath(u"devices"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    for (const SerialDeviceRecord &record : m_devices) {
        const QString line =
            record.systemLocation + u'\t' + record.description + u'\t' + record.manufacturer;
        if (file.write((line + u'\n').toUtf8()) < 0)
            return {};
    }
    return path;
}
