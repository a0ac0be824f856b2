/*
 * Decides whether a request comes from a page of another origin, by comparing its Origin header
 * with the address the request was sent to. isCrossOriginRequest collects the two headers and the
 * connection's encryption state from a parsed request and leaves the verdict to isCrossOrigin,
 * which works on plain values. No function here keeps state.
 */
#include "OriginCheck.h"

#include "TlsSocket.h"

#include <QSslSocket>
#include <QUrl>

namespace http_request_processor_impl {

bool isStateChangingMethod(HttpRequest::Method method)
{
    return method == HttpRequest::Post || method == HttpRequest::Put || method == HttpRequest::Patch
        || method == HttpRequest::Delete;
}

bool isCrossOrigin(const QString& origin, const QString& host, bool isEncrypted)
{
    // Only a null string means no header. An empty one goes on, gives an invalid URL and counts as
    // cross-origin.
    if (origin.isNull()) {
        return false;
    }
    const QString scheme = isEncrypted ? QStringLiteral("https") : QStringLiteral("http");
    const int defaultPort = isEncrypted ? 443 : 80;
    const QUrl originUrl(origin.trimmed(), QUrl::StrictMode);
    const QUrl ownUrl(scheme + QStringLiteral("://") + host.trimmed(), QUrl::StrictMode);
    // "null" (opaque origins), paths and user parts never name our own origin.
    if (!originUrl.isValid() || !ownUrl.isValid() || host.trimmed().isEmpty() || !originUrl.path().isEmpty()
        || !originUrl.userInfo().isEmpty() || !ownUrl.path().isEmpty() || !ownUrl.userInfo().isEmpty()) {
        return true;
    }
    // Default ports are filled in first: over TLS, an Origin without a port matches a Host ending
    // in :443, but not one ending in :8443.
    return originUrl.scheme().compare(scheme, Qt::CaseInsensitive) != 0
        || originUrl.host().compare(ownUrl.host(), Qt::CaseInsensitive) != 0
        || originUrl.port(defaultPort) != ownUrl.port(defaultPort);
}

bool isCrossOriginRequest(const HttpRequest& request)
{
    const HttpHeaders& headers = request.headers();
    if (!headers.contains(QStringLiteral("Origin"))) {
        return false;
    }
    return isCrossOrigin(headers.value(QStringLiteral("Origin")), headers.value(QStringLiteral("Host")),
        isEncryptedSocket(request.socket()));
}

bool isEncryptedSocket(const QIODevice* socket)
{
    // The listener hands over its own TLS sockets; a QSslSocket still counts where one is given.
    if (const auto* tlsSocket = qobject_cast<const TlsSocket*>(socket)) {
        return tlsSocket->isEncrypted();
    }
    const auto* sslSocket = qobject_cast<const QSslSocket*>(socket);
    // A null socket fails both casts and so counts as unencrypted.
    return sslSocket != nullptr && sslSocket->isEncrypted();
}

QString headerOfRequestLines(const QList<QByteArray>& lines, const QByteArray& name)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Skips lines without a colon (-1) or with nothing before it (0); the first match wins.
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return QString::fromLatin1(line.mid(colon + 1).trimmed());
        }
    }
    return QString();
}

} // namespace http_request_processor_impl
