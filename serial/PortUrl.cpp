#include "PortUrl.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
const QString Rfc2217Prefix = QStringLiteral("rfc2217://");
const QString TcpPrefix = QStringLiteral("tcp://");
}

bool PortUrl::isNetwork(QStringView name)
{
    return name.startsWith(Rfc2217Prefix, Qt::CaseInsensitive) || name.startsWith(TcpPrefix, Qt::CaseInsensitive);
}

// Nothing but scheme, host and port: a user, a path or a query is no serial server.
std::optional<PortUrl> PortUrl::parse(QStringView name)
{
    static const QRegularExpression form(
        QStringLiteral("^(rfc2217|tcp)://(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?))"
                       ":([0-9]{1,5})$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(name.toString());
    if (!match.hasMatch())
        return std::nullopt;
    PortUrl url;
    url.scheme
        = match.captured(1).compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0 ? Scheme::Tcp : Scheme::Rfc2217;
    const QString v6 = match.captured(2);
    if (!v6.isEmpty()) {
        // QUrl checks an IPv6 address without Qt Network, which the serial core leaves out.
        if (!QUrl(QStringLiteral("tcp://[%1]").arg(v6), QUrl::StrictMode).isValid())
            return std::nullopt;
        url.host = v6;
    } else {
        url.host = match.captured(3);
    }
    const int port = match.captured(4).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    url.port = quint16(port);
    return url;
}

QString PortUrl::hostAndPort() const
{
    const QString shown = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1:%2").arg(shown).arg(port);
}
