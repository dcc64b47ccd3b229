#pragma once

#include <QByteArray>

// One HTTP/1.1 GET on 127.0.0.1:port, blocking for at most timeoutMs in all; status 0 when no
// whole answer came. The body is read by its Content-Length, so the server may keep the
// connection open.
struct HttpReply
{
    int status = 0;
    QByteArray body;
};

HttpReply httpGet(int port, const QByteArray &target, int timeoutMs = 10000);
