#pragma once

#include "serial/foundport.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

#include <memory>

class SerialPortSource;

// The serial adapters as the logger offers them: --port auto takes the one plugged in,
// --list-ports shows them all.
class LoggerPorts
{
public:
    // For tests only, since pseudo-terminals are not listed as serial devices: a folder read in
    // place of /dev/serial/by-id, and a file read in place of the system's device list, one
    // device a line: DEVICE, TAB, DESCRIPTION, TAB, MANUFACTURER.
    static constexpr QStringView ByIdVariable = u"MULTITEMP_SERIAL_BY_ID";
    static constexpr QStringView DevicesVariable = u"MULTITEMP_SERIAL_DEVICES";

    // The --port value that asks for the one adapter plugged in.
    static constexpr QStringView Auto = u"auto";

    LoggerPorts() = delete;

    // The system's adapters, unless `environment` sets the variables above.
    static std::unique_ptr<SerialPortSource> source(const QProcessEnvironment &environment);

    // One line per adapter: the name to give --port, the device and the description, each
    // followed by a TAB but the last.
    static QString listing(const QList<FoundPort> &ports);

    // The one adapter of `ports`; AppError naming them when there are none or several.
    static FoundPort onlyAdapter(const QList<FoundPort> &ports);
};
