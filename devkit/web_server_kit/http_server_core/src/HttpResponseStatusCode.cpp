/*
 * Turns a status code into the reason text of a status line. A listed code gives its own phrase,
 * another code from 100 to 599 the name of its class, and the rest their decimal digits.
 * HttpResponse::statusLine() puts the result after the number, so every code yields some text.
 */
#include "HttpResponseStatusCode.h"

#include <QDebug>

namespace {

// Null tells reasonPhrase() that the code has no phrase of its own, which makes it fall back to
// the class names. The phrases are string literals, so the pointers stay valid and need no
// freeing.
const char* knownReasonPhrase(qint32 code)
{
    switch (code) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 203:
        return "Non-Authoritative Information";
    case 204:
        return "No Content";
    case 205:
        return "Reset Content";
    case 206:
        return "Partial Content";
    case 300:
        return "Multiple Choices";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 305:
        return "Use Proxy";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Time-out";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Request Entity Too Large";
    case 414:
        return "Request-URI Too Large";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Requested range not satisfiable";
    case 417:
        return "Expectation Failed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Time-out";
    case 505:
        return "HTTP Version not supported";
    case 507:
        return "Insufficient Storage";
    default:
        return nullptr;
    }
}

} // namespace

QString HttpResponseStatusCode::reasonPhrase() const
{
    if (const char* phrase = knownReasonPhrase(m_value)) {
        return QString::fromLatin1(phrase);
    }
    static const char* const classPhrases[]
        = { "Informational", "Success", "Redirection", "Client-Error", "Server-Error" };
    // The range check keeps the index within the five entries: 100 gives 0 and 599 gives 4. Code
    // 418, for one, is not listed above, so 418 / 100 - 1 = 3 selects "Client-Error".
    if (m_value >= 100 && m_value <= 599) {
        return QString::fromLatin1(classPhrases[m_value / 100 - 1]);
    }
    // Code 600 ends here and returns "600".
    qCritical() << "Unexpected m_value:" << m_value;
    return QString::number(m_value);
}
