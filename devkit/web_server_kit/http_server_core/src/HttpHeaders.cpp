#include "HttpHeaders.h"

#include <algorithm>

namespace {

bool isSameHeaderName(const QString& a, const QString& b)
{
    return a.toLower() == b.toLower();
}

QByteArray latin1WithoutControls(const QString& text)
{
    QByteArray bytes = text.toLatin1();
    bytes.removeIf([](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    return bytes;
}

} // namespace

void HttpHeaders::set(const QString& name, const QString& value)
{
    remove(name);
    add(name, value);
}

void HttpHeaders::add(const QString& name, const QString& value)
{
    m_headers.append(HttpHeader(name, value));
}

bool HttpHeaders::contains(const QString& name) const
{
    return std::any_of(m_headers.cbegin(), m_headers.cend(),
        [&name](const HttpHeader& header) { return isSameHeaderName(header.name(), name); });
}

QString HttpHeaders::value(const QString& name) const
{
    for (const HttpHeader& header : m_headers) {
        if (isSameHeaderName(header.name(), name)) {
            return header.value();
        }
    }
    return QString();
}

void HttpHeaders::remove(const QString& name)
{
    m_headers.removeIf([&name](const HttpHeader& header) { return isSameHeaderName(header.name(), name); });
}

QByteArray HttpHeaders::toByteArray() const
{
    QByteArray result;
    for (const HttpHeader& header : m_headers) {
        result += latin1WithoutControls(header.name());
        result += ": ";
        result += latin1WithoutControls(header.value());
        result += "\r\n";
    }
    return result;
}

QString HttpHeaders::connection() const
{
    return value(QStringLiteral("Connection"));
}

QString HttpHeaders::contentDisposition() const
{
    return value(QStringLiteral("Content-Disposition"));
}

QString HttpHeaders::contentType() const
{
    return value(QStringLiteral("Content-Type"));
}

QString HttpHeaders::cookie() const
{
    return value(QStringLiteral("Cookie"));
}

qint64 HttpHeaders::contentLength() const
{
    const QString text = value(QStringLiteral("Content-Length"));
    if (text.isEmpty()) {
        return -1;
    }
    bool ok = false;
    const qint64 length = text.toLongLong(&ok, 10);
    return ok ? length : -1;
}

QString HttpHeaders::multipartFormDataBoundary() const
{
    const QString type = contentType();
    if (type.isEmpty() || !type.startsWith(QStringLiteral("multipart/form-data;"), Qt::CaseInsensitive)) {
        return QString();
    }
    const qsizetype equals = type.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return QString();
    }
    return type.mid(equals + 1);
}

bool HttpHeaders::isMultipartFormData() const
{
    return !multipartFormDataBoundary().isEmpty();
}
