/*
 * Splits a request's target and Cookie header into path, query items and cookies once, in the
 * constructor, so that later lookups only scan ready lists. Lookups compare names exactly, return
 * the first match by value, and give a null object when there is none. The body and form data can
 * be replaced afterwards through setContent, which leaves everything parsed from the target and
 * headers as it was.
 */
#include "HttpRequest.h"

#include <iterator>

namespace {

QList<HttpHeader> queryItemsOf(const QString& target)
{
    const QStringList pieces = target.split(QLatin1Char('?'));
    QList<HttpHeader> items;
    if (pieces.size() < 2) {
        return items;
    }
    QString query = pieces.at(1);
    // Done before percent-decoding, so an encoded plus survives: "q=a%2Bb+c" becomes "a%2Bb c" and
    // then "a+b c".
    query.replace(QLatin1Char('+'), QLatin1Char(' '));
    const auto decode = [](const QString& text) {
        return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toLatin1())).trimmed();
    };
    // Split before decoding, so an encoded "&" or "=" stays inside its name or value.
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const QStringList nameAndValue = piece.split(QLatin1Char('='));
        // "x=" gives an item with an empty value, whereas a bare "x" gives no item.
        if (nameAndValue.size() == 2) {
            items.append(HttpHeader(decode(nameAndValue.at(0)), decode(nameAndValue.at(1))));
        }
    }
    return items;
}

QList<HttpCookie> cookiesOf(const QString& header)
{
    QList<HttpCookie> cookies;
    for (const QString& piece : header.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList nameAndValue = piece.split(QLatin1Char('='));
        if (nameAndValue.size() == 2) {
            // Trimming removes the blank after each semicolon: "a=1; b=2" gives cookies a and b.
            // Unlike query items, values are not percent-decoded.
            cookies.append(HttpCookie(nameAndValue.at(0).trimmed(), nameAndValue.at(1).trimmed()));
        }
    }
    return cookies;
}

} // namespace

bool HttpRequest::parseMethod(const QString& text, Method* method)
{
    // The index found is cast to Method, so this order must match the enumerators' values; a new
    // method needs its place in both.
    static const char* const names[]
        = { "Get", "Head", "Post", "Put", "Delete", "Connect", "Options", "Trace", "Patch" };
    for (int i = 0; i < int(std::size(names)); ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            *method = static_cast<Method>(i);
            return true;
        }
    }
    // The caller's method is left untouched for an unknown name.
    return false;
}

HttpRequest::HttpRequest(QIODevice* socket, Method method, const QString& target, const HttpHeaders& headers,
    const QByteArray& body, const HttpMultipartFormData& multipartFormData, const QString& version)
    : m_socket(socket)
    , m_method(method)
    , m_path(target.split(QLatin1Char('?')).constFirst())
    , m_target(target)
    , m_version(version)
    , m_headers(headers)
    , m_queryItems(queryItemsOf(target))
    , m_cookies(cookiesOf(headers.cookie()))
    , m_body(body)
    , m_multipartFormData(multipartFormData)
{
}

void HttpRequest::setContent(const QByteArray& body, const HttpMultipartFormData& multipartFormData)
{
    m_body = body;
    m_multipartFormData = multipartFormData;
}

HttpHeader HttpRequest::queryItem(const QString& name) const
{
    for (const HttpHeader& item : m_queryItems) {
        if (item.name() == name) {
            return item;
        }
    }
    return HttpHeader();
}

bool HttpRequest::hasQueryItem(const QString& name) const
{
    // Tests the item, not its value, so "x=" counts as present.
    return !queryItem(name).isNull();
}

HttpCookie HttpRequest::cookie(const QString& name) const
{
    for (const HttpCookie& cookie : m_cookies) {
        if (cookie.name() == name) {
            return cookie;
        }
    }
    return HttpCookie();
}
