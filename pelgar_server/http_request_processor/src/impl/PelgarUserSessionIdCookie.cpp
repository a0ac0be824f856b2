/*
 * Carries the user session id between browser and server as a cookie: writeTo encodes it into a
 * response and getFrom decodes it from a later request. A missing cookie and a malformed one give
 * the same empty id; only the malformed one is logged.
 */
#include "PelgarUserSessionIdCookie.h"

#include "ByteArrayUtil.h"
#include "HttpCookie.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LogRateLimiter.h"

#include <QDebug>

namespace http_request_processor_impl {

const QString kPelgarUserSessionIdCookieName = QStringLiteral("PelgarUserSessionId");

PelgarUserSessionIdCookie::PelgarUserSessionIdCookie(const QByteArray& userSessionId)
    : m_userSessionId(userSessionId)
{
}

PelgarUserSessionIdCookie PelgarUserSessionIdCookie::getFrom(const HttpRequest* request)
{
    const HttpCookie cookie = request->cookie(kPelgarUserSessionIdCookieName);
    if (cookie.isNull()) {
        return PelgarUserSessionIdCookie();
    }
    QByteArray userSessionId;
    if (!ByteArrayUtil::fromHex(cookie.value().toUtf8(), &userSessionId)) {
        REDUV_LIMITED_WARNING() << "Cannot parse userSessionIdHex: a malformed session cookie";
        return PelgarUserSessionIdCookie();
    }
    return PelgarUserSessionIdCookie(userSessionId);
}

void PelgarUserSessionIdCookie::writeTo(HttpResponse* response) const
{
    // Two hex digits per byte: the bytes 0A FF become "0aff", which getFrom turns back.
    HttpCookie cookie(kPelgarUserSessionIdCookieName, QString::fromLatin1(m_userSessionId.toHex()));
    cookie.setHttpOnly(true);
    cookie.setSecure(true);
    cookie.setSameSite(QStringLiteral("Strict"));
    // Requests outside this path, such as those for static pages, do not carry the cookie.
    cookie.setPath(QStringLiteral("/api/v1"));
    response->addCookie(cookie);
}

} // namespace http_request_processor_impl
