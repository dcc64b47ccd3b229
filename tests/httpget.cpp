/*
 * Sends one request, then gathers bytes until complete() finds a whole reply in them; a single
 * deadline covers connecting and reading.
 */
#include "tests/httpget.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <optional>

namespace {

// The status and the body once the header and Content-Length bytes are in; none before.
std::optional<HttpReply> complete(const QByteArray &bytes)
{
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QByteArray header = bytes.left(headerEnd).toLower();
    const qsizetype lengthAt = header.indexOf("content-length:");
    // Without the field the body counts as empty. As the header's last line it has no '\r' after
    // it: the count turns negative and mid() takes the rest.
    const qsizetype length =
        lengthAt < 0 ? 0
                     : header.mid(lengthAt + 15, header.indexOf('\r', lengthAt) - lengthAt - 15)
                           .trimmed()
                           .toLongLong();
    // The 4 is the blank line's "\r\n\r\n". For "HTTP/1.1 200 OK" and "Content-Length: 5",
    // headerEnd is 34, so 43 bytes are needed.
    if (bytes.size() < headerEnd + 4 + length)
        return std::nullopt;
    HttpReply reply;
    reply.status = header.mid(9, 3).toInt(); // "http/1.1 200"
    reply.body = bytes.mid(headerEnd + 4, length);
    return reply;
}

} // namespace

HttpReply httpGet(int port, const QByteArray &target, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray bytes;
    while (!deadline.hasExpired()) {
        if (const std::optional<HttpReply> reply = complete(bytes))
            return *reply;
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        bytes += socket.readAll();
    }
    // The last read may have completed the reply just as the deadline passed.
    return complete(bytes).value_or(HttpReply{});
}
