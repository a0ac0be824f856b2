/*
 * Keeps header lines as an ordered list and answers lookups by scanning it, so repeated names and
 * their order survive until toByteArray writes them out. The named getters rest on value and so
 * see the first header of a name, while declaredContentLength goes through every Content-Length
 * line. The multipart check takes the Content-Type apart with the helpers above the class's
 * methods and accepts it only with a valid boundary.
 */
#include "HttpHeaders.h"

#include <algorithm>

namespace {

bool isSameHeaderName(const QString& a, const QString& b)
{
    return a.toLower() == b.toLower();
}

QByteArray latin1WithoutControls(const QString& text)
{
    // Converted first, so the filter judges the very bytes that will be sent.
    QByteArray bytes = text.toLatin1();
    bytes.removeIf([](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for controls
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
    return bytes;
}

// The parameters after a media type's first ";": each name=value, the value a token or a quoted
// string (its quotes and escapes undone); names in lower case. Malformed pieces are skipped.
QList<QPair<QString, QString>> mediaTypeParameters(const QString& type)
{
    // Example: the type "multipart/form-data; x; Boundary=\"a;b\"" skips "x" and gives the single
    // pair boundary and a;b.
    QList<QPair<QString, QString>> parameters;
    qsizetype at = type.indexOf(QLatin1Char(';'));
    while (at >= 0 && at < type.size()) {
        // At the top of each round the position is on a semicolon; this steps past it.
        ++at;
        const qsizetype equals = type.indexOf(QLatin1Char('='), at);
        const qsizetype semicolon = type.indexOf(QLatin1Char(';'), at);
        // No equals sign before the next semicolon means a piece without a value. With no
        // semicolon left either, the position becomes -1 and ends the loop.
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            at = semicolon;
            continue;
        }
        const QString name = type.mid(at, equals - at).trimmed().toLower();
        at = equals + 1;
        while (at < type.size() && (type.at(at) == QLatin1Char(' ') || type.at(at) == QLatin1Char('\t'))) {
            ++at;
        }
        QString value;
        if (at < type.size() && type.at(at) == QLatin1Char('"')) {
            // Read character by character, so a semicolon or an escaped quote inside the quotes
            // stays in the value. A missing closing quote makes the rest of the text the value.
            for (++at; at < type.size() && type.at(at) != QLatin1Char('"'); ++at) {
                if (type.at(at) == QLatin1Char('\\') && at + 1 < type.size()) {
                    ++at;
                }
                value += type.at(at);
            }
            // Whatever stands between the closing quote and the next semicolon is ignored.
            at = type.indexOf(QLatin1Char(';'), at);
        } else {
            const qsizetype end = type.indexOf(QLatin1Char(';'), at);
            value = type.mid(at, end < 0 ? -1 : end - at).trimmed();
            at = end;
        }
        parameters.append({ name, value });
    }
    return parameters;
}

// RFC 2046: 1 to 70 characters of a small set, the last not a space.
bool isValidBoundary(const QString& boundary)
{
    static const QString kSpecials = QStringLiteral("'()+_,-./:=? ");
    if (boundary.isEmpty() || boundary.size() > 70 || boundary.endsWith(QLatin1Char(' '))) {
        return false;
    }
    return std::all_of(boundary.cbegin(), boundary.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || kSpecials.contains(c);
    });
}

bool isDecimalCount(const QString& text)
{
    // Stricter than toLongLong, which also takes a sign or surrounding blanks. The empty check is
    // needed because all_of is true for no characters. Size is not limited here, so callers still
    // check for overflow.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

} // namespace

void HttpHeaders::set(const QString& name, const QString& value)
{
    // Removes every header of the name, so the new one lands at the end of the list; replace keeps
    // the position instead.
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
    // A header with an empty value also gives an empty text; use contains to tell the two cases
    // apart.
    return QString();
}

void HttpHeaders::remove(const QString& name)
{
    m_headers.removeIf([&name](const HttpHeader& header) { return isSameHeaderName(header.name(), name); });
}

void HttpHeaders::replace(const QString& name, const QString& value)
{
    bool isReplaced = false;
    // The index moves on only when nothing was removed, since removeAt shifts the next header into
    // the current place. Replacing X by 9 in A:1, X:2, x:3, B:4 leaves A:1, X:9, B:4.
    for (qsizetype i = 0; i < m_headers.size();) {
        if (!isSameHeaderName(m_headers.at(i).name(), name)) {
            ++i;
        } else if (isReplaced) {
            m_headers.removeAt(i);
        } else {
            // Keeps the name in the letter case it already had.
            m_headers[i] = HttpHeader(m_headers.at(i).name(), value);
            isReplaced = true;
            ++i;
        }
    }
    if (!isReplaced) {
        add(name, value);
    }
}

QByteArray HttpHeaders::toByteArray() const
{
    // Holds header lines only; the empty line that ends a header block is left to the caller.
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
    // Judges the first header alone and as a single number, so "5, 5" gives -1 here but 5 in
    // declaredContentLength.
    const qint64 length = text.toLongLong(&ok, 10);
    return ok ? length : -1;
}

bool HttpHeaders::declaredContentLength(qint64* length) const
{
    *length = -1;
    for (const HttpHeader& header : m_headers) {
        if (!isSameHeaderName(header.name(), QStringLiteral("Content-Length"))) {
            continue;
        }
        // A list of equal values ("5, 5") is what a proxy that joined repeated headers sends.
        for (const QString& element : header.value().split(QLatin1Char(','))) {
            const QString text = element.trimmed();
            bool ok = false;
            const qint64 value = text.toLongLong(&ok, 10);
            // Accepted values are never negative, so a length of 0 or more means one was already
            // seen. "5, 5" followed by a second header "5" gives 5; "5" and "6" fail, and so does
            // "5," for its empty last element. A digit string too large for qint64 fails through
            // ok.
            if (!isDecimalCount(text) || !ok || (*length >= 0 && value != *length)) {
                *length = -1;
                return false;
            }
            *length = value;
        }
    }
    return true;
}

QString HttpHeaders::multipartFormDataBoundary() const
{
    const QString type = contentType();
    const qsizetype semicolon = type.indexOf(QLatin1Char(';'));
    if (semicolon < 0
        || type.left(semicolon).trimmed().compare(QLatin1String("multipart/form-data"), Qt::CaseInsensitive) != 0) {
        return QString();
    }
    for (const auto& [name, value] : mediaTypeParameters(type)) {
        if (name == QLatin1String("boundary")) {
            // The first boundary parameter decides: if it is invalid, a later one is not tried.
            return isValidBoundary(value) ? value : QString();
        }
    }
    return QString();
}

bool HttpHeaders::isMultipartFormData() const
{
    // A multipart type without a valid boundary counts as not multipart, as its parts could not be
    // told apart.
    return !multipartFormDataBoundary().isEmpty();
}
