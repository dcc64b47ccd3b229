#pragma once

#include "serial/serialdevicerecord.h"
#include "tests/pseudoterminal.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class SerialPortFinder;

// Serial adapters a test controls, since the system does not list pseudo-terminals as serial
// devices: real pseudo-terminals, a by-id folder of links to them and the device list the
// system would give.
class FakeAdapters
{
public:
    FakeAdapters();
    FakeAdapters(const FakeAdapters &) = delete;
    FakeAdapters &operator=(const FakeAdapters &) = delete;

    bool isValid() const { return m_valid; }
    QString byIdFolder() const { return m_byId; }
    QString linkPath(const QString &name) const;

    // A new line listed as `description` by `manufacturer`; its device, empty when no
    // pseudo-terminal could be had.
    QString plugIn(const QString &description = {}, const QString &manufacturer = {});
    // The same with a by-id link `link` to it.
    QString plugInLinked(const QString &link, const QString &description,
                         const QString &manufacturer = {});
    bool link(const QString &name, const QString &target) const;
    // Unlisted and its line closed; a link to it is left dangling, as udev would remove it
    // only later.
    void unplug(const QString &device);

    // As the system would list them; tests may add odd entries.
    QList<SerialDeviceRecord> &devices() { return m_devices; }
    PseudoTerminal *line(const QString &device) const;

    // A finder that sees this fixture as it is at each call; it must not outlive the fixture.
    std::unique_ptr<SerialPortFinder> finder() const;
    // The device list written to a file for a program, as DEVICE TAB DESCRIPTION TAB
    // MANUFACTURER lines; the file's path, empty when it cannot be written.
    QString writeDeviceList() const;

private:
    QTemporaryDir m_dir;
    QString m_byId;
    bool m_valid = false;
    QList<SerialDeviceRecord> m_devices;
    std::vector<std::unique_ptr<PseudoTerminal>> m_lines;
};
