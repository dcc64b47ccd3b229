#pragma once

#include "serial/serialdevicerecord.h"
#include "serial/serialportsource.h"

#include <QList>
#include <QString>

#include <functional>

// Finds the serial adapters from the system's list of serial devices and names each by its
// link in the by-id folder where it has one. Built-in ports (/dev/ttyS0 …, the COM names) are
// left out: the system lists them whenever the board has them, so on most servers they would
// always be there beside the one adapter a collector is plugged into.
class SerialPortFinder final : public SerialPortSource
{
public:
    using DeviceList = std::function<QList<SerialDeviceRecord>()>;

    static constexpr QStringView DefaultByIdFolder = u"/dev/serial/by-id";

    // The devices QSerialPortInfo lists (through udev and sysfs; pseudo-terminals are not).
    static QList<SerialDeviceRecord> systemDevices();

    explicit SerialPortFinder(QString byIdFolder = DefaultByIdFolder.toString(),
                              DeviceList devices = &SerialPortFinder::systemDevices);

    // Each device once, in device order with numbers compared as numbers (ttyUSB2 before
    // ttyUSB10); a by-id link that leads nowhere is ignored.
    QList<FoundPort> adapters() const override;

private:
    QString m_byIdFolder;
    DeviceList m_devices;
};
