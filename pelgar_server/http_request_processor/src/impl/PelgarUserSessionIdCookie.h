#pragma once

#include <QByteArray>
#include <QString>

class HttpRequest;
class HttpResponse;

namespace http_request_processor_impl {

// The name of the session cookie a web login sets.
extern const QString kPelgarUserSessionIdCookieName;

// The session cookie of a browser's login: the user session id, as hexadecimal text on the wire.
class PelgarUserSessionIdCookie {
public:
    PelgarUserSessionIdCookie() = default;
    explicit PelgarUserSessionIdCookie(const QByteArray& userSessionId);

    // The first cookie of that name; an empty id when there is none or its value is no hex.
    static PelgarUserSessionIdCookie getFrom(const HttpRequest* request);

    QByteArray userSessionId() const { return m_userSessionId; }
    // A session cookie (no expiry) for the API path only, out of reach of scripts and of
    // requests from other sites.
    void writeTo(HttpResponse* response) const;

private:
    QByteArray m_userSessionId;
};

} // namespace http_request_processor_impl
