/*
 * Serves over HTTP, at /metrics, whatever text the given function returns, calling it anew for
 * each request so that a scrape gets the current figures.
 */
#include "logger/metricsserver.h"

#include "core/apperror.h"
#include "logger/boundedtcpserver.h"

#include <QHttpServerResponse>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The version of the text format that Prometheus asks for.
constexpr char ContentType[] = "text/plain; version=0.0.4; charset=utf-8";

} // namespace

MetricsServer::MetricsServer(Render render, QObject *parent)
    : QObject(parent), m_render(std::move(render))
{
    m_http.route(u"/metrics"_s, [this] { return QHttpServerResponse(ContentType, m_render()); });
}

void MetricsServer::listen(const QHostAddress &address, std::uint16_t port)
{
    auto *socket = new BoundedTcpServer(&m_http);
    if (!socket->listen(address, port)) {
        // The reason is copied before the delete, as the socket cannot be asked afterwards.
        const QString reason = socket->errorString();
        delete socket;
        throw AppError(u"--metrics: cannot listen on %1:%2: %3"_s.arg(
            address.toString(), QString::number(port), reason));
    }
    // Only a socket that already listens is handed to the HTTP server.
    m_http.bind(socket);
}
