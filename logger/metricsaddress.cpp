/*
 * Converts between the --metrics text and an address with its port, checking the host before the
 * port.
 */
#include "logger/metricsaddress.h"

#include "core/programcommandline.h"

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void refuse(const QString &text)
{
    throw CommandLineError{
        u"--metrics wants [HOST:]PORT with HOST an IP address, not \"%1\""_s.arg(text)};
}

QHostAddress hostOf(const QString &host, const QString &text)
{
    if (host.isEmpty() || host == u"localhost")
        return QHostAddress(QHostAddress::LocalHost);
    // The brackets go first, since QHostAddress parses "::1" but not "[::1]".
    const QString bare =
        host.startsWith(u'[') && host.endsWith(u']') ? host.mid(1, host.size() - 2) : host;
    QHostAddress address;
    if (!address.setAddress(bare))
        refuse(text);
    return address;
}

} // namespace

MetricsAddress MetricsAddress::parse(const QString &text)
{
    // The port follows the last colon; a bare IPv6 address would be ambiguous and wants brackets.
    const qsizetype colon = text.lastIndexOf(u':');
    // Without a colon the host is empty and colon + 1 is 0, so "9100" is read whole as the port;
    // "[::1]:9100" splits into "[::1]" and "9100".
    const QString host = colon < 0 ? QString() : text.left(colon);
    // "::1" splits at its second colon, leaving ":" as the host, and is refused here.
    if (host.contains(u':') && !host.startsWith(u'['))
        refuse(text);
    MetricsAddress address;
    address.host = hostOf(host, text);
    address.port = std::uint16_t(
        ProgramCommandLine::wholeNumber(u"metrics port"_s, text.mid(colon + 1), 1, 65535));
    return address;
}

QString MetricsAddress::toString() const
{
    const QString name = host.protocol() == QAbstractSocket::IPv6Protocol
                             ? u"[%1]"_s.arg(host.toString())
                             : host.toString();
    return name + u':' + QString::number(port);
}
