#pragma once

#include <QString>

// A serial adapter found on this machine, as the port box and the logger offer it.
struct FoundPort
{
    // What to open: the /dev/serial/by-id/ name where the adapter has one, since it names the
    // adapter itself and survives re-plugging, else the device.
    QString path;
    // The device node `path` leads to (/dev/ttyUSB0).
    QString device;
    // The product's name, or its maker's when the product has none; may be empty.
    QString description;

    // `path`'s last part and the description: "usb-FTDI_…-port0 — FT232R USB UART".
    QString label() const;

    friend bool operator==(const FoundPort &, const FoundPort &) = default;
};
