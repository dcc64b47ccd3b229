#pragma once

#include "serial/foundport.h"

#include <QList>

// Where the serial adapters of this machine come from; the window and the logger ask it, and
// tests hand in one of their own.
class SerialPortSource
{
public:
    SerialPortSource() = default;
    virtual ~SerialPortSource() = default;
    SerialPortSource(const SerialPortSource &) = delete;
    SerialPortSource &operator=(const SerialPortSource &) = delete;

    // The adapters present now, looked up afresh on every call, in the order to offer them.
    virtual QList<FoundPort> adapters() const = 0;
};
