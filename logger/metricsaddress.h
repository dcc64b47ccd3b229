#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>

// Where the metrics are served: --metrics [HOST:]PORT, HOST an IP address ([...] for IPv6) or
// localhost, and the loopback address when it is left out, so that nothing is exposed on the
// network unless asked for.
struct MetricsAddress
{
    QHostAddress host{QHostAddress::LocalHost};
    std::uint16_t port = 0;

    // Throws CommandLineError in the option's words.
    static MetricsAddress parse(const QString &text);
    // HOST:PORT, the host in brackets when it is IPv6.
    QString toString() const;
};
