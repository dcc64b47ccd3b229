#pragma once

#include <QString>

// One serial device as the system lists it: the fields of QSerialPortInfo that naming a port
// needs, as a plain value so that tests can hand in devices the system does not have.
struct SerialDeviceRecord
{
    QString systemLocation; // /dev/ttyUSB0
    QString description;    // FT232R USB UART
    QString manufacturer;   // FTDI
};
