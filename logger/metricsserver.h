#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QObject>

#include <cstdint>
#include <functional>

// Serves GET /metrics for Prometheus from this thread's event loop. Each request renders the
// page afresh and is answered at once, so a scrape costs one rendering and never waits for the
// tick; connections that stay silent are closed by the listening socket (BoundedTcpServer).
class MetricsServer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetricsServer)

public:
    using Render = std::function<QByteArray()>;

    explicit MetricsServer(Render render, QObject *parent = nullptr);

    // Throws AppError naming the address and the system's reason when it cannot be listened on.
    void listen(const QHostAddress &address, std::uint16_t port);

private:
    const Render m_render;
    QHttpServer m_http; // owns the listening sockets
};
