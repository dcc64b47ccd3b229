#include "logger/boundedtcpserver.h"

#include <QTcpSocket>

#include <algorithm>

namespace {

// Often enough that no connection outlives its limit by more than a second.
constexpr int SweepIntervalMs = 1000;

} // namespace

BoundedTcpServer::BoundedTcpServer(QObject *parent) : QTcpServer(parent)
{
    m_sweep.setInterval(SweepIntervalMs);
    connect(&m_sweep, &QTimer::timeout, this, &BoundedTcpServer::closeIdle);
    m_sweep.start();
}

void BoundedTcpServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_lastActivity.size() >= MaxConnections)
        closeQuietest();
    track(socket);
    addPendingConnection(socket);
}

void BoundedTcpServer::track(QTcpSocket *socket)
{
    m_lastActivity[socket].start();
    // A connection counts as active whenever bytes move either way.
    const auto touch = [this, socket] {
        if (const auto found = m_lastActivity.find(socket); found != m_lastActivity.end())
            found->start();
    };
    connect(socket, &QTcpSocket::readyRead, this, touch);
    connect(socket, &QTcpSocket::bytesWritten, this, touch);
    // The HTTP server deletes the socket once it is closed; either way it is no longer ours.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_lastActivity.remove(socket); });
}

void BoundedTcpServer::drop(QTcpSocket *socket)
{
    m_lastActivity.remove(socket);
    socket->abort();
    socket->deleteLater();
}

void BoundedTcpServer::closeIdle()
{
    QList<QTcpSocket *> idle;
    for (auto it = m_lastActivity.cbegin(); it != m_lastActivity.cend(); ++it) {
        if (it.value().hasExpired(IdleLimitMs))
            idle.append(it.key());
    }
    // Dropping changes the table: not during the walk.
    for (QTcpSocket *socket : idle)
        drop(socket);
}

void BoundedTcpServer::closeQuietest()
{
    const auto quietest = std::max_element(
        m_lastActivity.cbegin(), m_lastActivity.cend(),
        [](const QElapsedTimer &a, const QElapsedTimer &b) { return a.elapsed() < b.elapsed(); });
    if (quietest != m_lastActivity.cend())
        drop(quietest.key());
}
