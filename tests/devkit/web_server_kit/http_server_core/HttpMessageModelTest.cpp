/*
 * Pins down the value classes of an HTTP message without any connection: header lists, requests,
 * cookies, status codes, responses and multipart form parts. The tests build an object directly,
 * call a few methods and compare the result, often as exact text, so header order, spelling and
 * separators are part of what is checked. headersOf() and requestWith() supply the input for
 * several header and request tests. The response and part tests also follow ownership, since a
 * body is a QIODevice that is adopted, shared or refused. Where a call is expected to log, a
 * LogCapture is created before it and read afterwards.
 */
#include "HttpCookie.h"
#include "HttpHeaders.h"
#include "HttpMultipartFormData.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpResponseStatusCode.h"
#include "LogCapture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Builds a GET with an empty body and empty form data, so whatever a test reads back comes from
// the target and the headers alone.
HttpRequest requestWith(const QString& target, const HttpHeaders& headers = HttpHeaders())
{
    return HttpRequest(nullptr, HttpRequest::Get, target, headers, QByteArray(), HttpMultipartFormData());
}

// Uses add() rather than set(), so repeated names and their order survive; the tests of set() and
// replace() need such duplicates as a starting point.
HttpHeaders headersOf(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    HttpHeaders headers;
    for (const auto& [name, value] : pairs) {
        headers.add(QString::fromUtf8(name), QString::fromUtf8(value));
    }
    return headers;
}

} // namespace

// set() removes every header of that name, whatever its case, and appends one new header in the
// caller's spelling. Here both Content-Type entries go, X moves to the front and "content-type: a"
// ends up last, which leaves two.
TEST(HttpHeadersTest, LookupsIgnoreCaseAndSetReplacesAtTheEnd)
{
    HttpHeaders headers = headersOf({ { "Content-Type", "b" }, { "X", "1" }, { "CONTENT-TYPE", "c" } });
    headers.set(QStringLiteral("content-type"), QStringLiteral("a"));
    ASSERT_EQ(headers.count(), 2);
    EXPECT_EQ(headers.list().last().name(), QStringLiteral("content-type"));
    EXPECT_EQ(headers.contentType(), QStringLiteral("a"));
    // A missing header gives a null string, not just an empty one, so callers can tell it from a
    // header with an empty value.
    EXPECT_TRUE(headers.value(QStringLiteral("Absent")).isNull());
    EXPECT_EQ(headers.toByteArray(), QByteArray("X: 1\r\ncontent-type: a\r\n"));
}

// A CR LF inside a name or value would otherwise start a header of its own in the written block.
// Control characters are dropped without a replacement: the CR, LF and tab in the file name vanish
// and "Set-Cookie" stays harmless text within the value.
TEST(HttpHeadersTest, ControlCharactersNeverReachTheHeaderBlock)
{
    HttpHeaders headers;
    headers.add(
        QStringLiteral("Content-Disposition"), QStringLiteral("attachment; filename=\"a\r\nSet-Cookie: x\t.txt\""));
    // The name loses its line feed and the value its DEL (0x7f). The block is Latin-1, so U+00E9
    // becomes the single byte 0xE9, while U+4E2D has no Latin-1 form and turns into a question
    // mark.
    headers.add(QStringLiteral("X\nY"), QString(QChar(0x7f)) + QStringLiteral("z\u00e9\u4e2d"));
    EXPECT_EQ(headers.toByteArray(),
        QByteArray("Content-Disposition: attachment; filename=\"aSet-Cookie: x.txt\"\r\nXY: z\xe9?\r\n"));
}

TEST(HttpHeadersTest, ContentLengthAndBoundary)
{
    // contentLength() is the lenient lookup: absent, empty and non-numeric values give -1, but
    // "-5" comes back as -5, so a caller has to expect negative numbers other than -1.
    const struct {
        const char* value;
        qint64 length;
    } lengths[] = { { nullptr, -1 }, { "", -1 }, { "12a", -1 }, { "12", 12 }, { "-5", -5 } };
    for (const auto& c : lengths) {
        HttpHeaders headers;
        if (c.value != nullptr) {
            headers.add(QStringLiteral("Content-Length"), QString::fromUtf8(c.value));
        }
        EXPECT_EQ(headers.contentLength(), c.length) << (c.value ? c.value : "(none)");
    }
    // Type and parameter name match in any case, blanks around the value are trimmed, and quoted
    // values are unescaped, so "x\:y" gives x:y. A "boundary=" inside another quoted parameter is
    // not taken for the real one. A value that is empty, holds a character such as "<", ends in a
    // space or has 71 characters, one more than MIME permits, counts as no boundary.
    const struct {
        std::string type;
        const char* boundary;
    } boundaries[] = {
        { "Multipart/Form-Data; boundary=xyz", "xyz" },
        { "multipart/form-data; charset=utf-8; boundary=xyz", "xyz" },
        { "multipart/form-data; BOUNDARY=xyz", "xyz" },
        { "multipart/form-data; boundary=\"a b:c=d\"", "a b:c=d" },
        { "multipart/form-data; boundary=\"x\\:y\"; charset=utf-8", "x:y" },
        { "multipart/form-data;boundary = xyz ;charset=utf-8", "xyz" },
        { "multipart/form-data; name=\"p;boundary=q\"; boundary=xyz", "xyz" },
        { "multipart/form-data", "" },
        { "multipart/form-data; boundary=", "" },
        { "multipart/form-data; boundary=a<b", "" },
        { "multipart/form-data; boundary=\"trailing space \"", "" },
        { "multipart/form-data; boundary=" + std::string(71, 'b'), "" },
        { "multipart/form-dataX; boundary=xyz", "" },
        { "text/plain; boundary=xyz", "" },
    };
    for (const auto& c : boundaries) {
        const HttpHeaders headers = headersOf({ { "Content-Type", c.type.c_str() } });
        EXPECT_EQ(headers.multipartFormDataBoundary(), QString::fromUtf8(c.boundary)) << c.type;
        // Being multipart form data depends on a usable boundary: the right type with a missing or
        // invalid one is reported as not multipart.
        EXPECT_EQ(headers.isMultipartFormData(), *c.boundary != 0) << c.type;
    }
}

// declaredContentLength() is the strict counterpart of contentLength(). Repeated headers and comma
// lists are accepted only if all numbers agree, and signs, empty values, trailing letters and
// numbers too large for qint64 fail. A missing header is a success with -1, so the returned bool
// is what separates "none declared" from "declared badly".
TEST(HttpHeadersTest, DeclaredContentLengthLeavesNoDoubt)
{
    const struct {
        QList<const char*> values;
        bool ok;
        qint64 length;
    } cases[] = {
        { {}, true, -1 },
        { { "0" }, true, 0 },
        { { "12" }, true, 12 },
        { { "12", "12" }, true, 12 },
        { { "12, 12" }, true, 12 },
        { { "12", "13" }, false, -1 },
        { { "12, 13" }, false, -1 },
        { { "" }, false, -1 },
        { { "abc" }, false, -1 },
        { { "12a" }, false, -1 },
        { { "+12" }, false, -1 },
        { { "-1" }, false, -1 },
        { { "99999999999999999999" }, false, -1 },
    };
    for (const auto& c : cases) {
        HttpHeaders headers;
        QString name = QStringLiteral("Content-Length");
        for (const char* value : c.values) {
            headers.add(name, QString::fromUtf8(value));
            // From the second value on the name is in lower case, so duplicates have to be found
            // regardless of case.
            name = name.toLower();
        }
        const std::string trace = headers.toByteArray().toStdString();
        // 7 is not an expected result of any case, so it would show up if a path left the output
        // unwritten; a failure must store -1 too.
        qint64 length = 7;
        EXPECT_EQ(headers.declaredContentLength(&length), c.ok) << trace;
        EXPECT_EQ(length, c.length) << trace;
    }
}

// Unlike set(), replace() writes the value into the first match, keeping its position and original
// spelling, and removes later matches. "Connection" therefore stays ahead of X although the call
// says "CONNECTION". A name that is not there yet is appended.
TEST(HttpHeadersTest, ReplaceKeepsThePlace)
{
    HttpHeaders headers = headersOf({ { "Connection", "keep-alive" }, { "X", "1" }, { "connection", "b" } });
    headers.replace(QStringLiteral("CONNECTION"), QStringLiteral("close"));
    EXPECT_EQ(headers.toByteArray(), QByteArray("Connection: close\r\nX: 1\r\n"));
    headers.replace(QStringLiteral("Y"), QStringLiteral("2"));
    EXPECT_EQ(headers.toByteArray(), QByteArray("Connection: close\r\nX: 1\r\nY: 2\r\n"));
}

TEST(HttpRequestTest, MethodsParseIgnoringCase)
{
    HttpRequest::Method method = HttpRequest::Patch;
    for (const char* text : { "GET", "get", "Get" }) {
        // Reset in each round, so that a Get left over from the previous spelling cannot pass for
        // a fresh result.
        method = HttpRequest::Patch;
        EXPECT_TRUE(HttpRequest::parseMethod(QString::fromUtf8(text), &method));
        EXPECT_EQ(method, HttpRequest::Get);
    }
    EXPECT_TRUE(HttpRequest::parseMethod(QStringLiteral("pAtCh"), &method));
    EXPECT_EQ(method, HttpRequest::Patch);
    // An unknown method must leave the output alone, hence a value set beforehand that has to be
    // still there after the failure.
    method = HttpRequest::Head;
    EXPECT_FALSE(HttpRequest::parseMethod(QStringLiteral("LIST"), &method));
    EXPECT_EQ(method, HttpRequest::Head);
}

// A query piece or cookie counts only if it has exactly one equals sign. Of the five query pieces
// "flag" and "z=1=2" drop out, which leaves x, y and the second x; of the cookies "c=x=y" and the
// empty piece drop out, which leaves a and b.
TEST(HttpRequestTest, PathQueryItemsAndCookies)
{
    const HttpRequest request = requestWith(
        QStringLiteral("/a/b?x=1&y=%41+B&flag&z=1=2&x=%E2%82%AC"), headersOf({ { "Cookie", "a=1; b = 2 ;;c=x=y" } }));
    EXPECT_EQ(request.path(), QStringLiteral("/a/b"));
    ASSERT_EQ(request.queryItems().size(), 3);
    // With a repeated name the lookup returns the first item; the second x is reachable only
    // through the list, at index 2.
    EXPECT_EQ(request.queryItem(QStringLiteral("x")).value(), QStringLiteral("1"));
    // Both escapes are decoded: %41 is "A" and the plus sign is a space.
    EXPECT_EQ(request.queryItem(QStringLiteral("y")).value(), QStringLiteral("A B"));
    EXPECT_EQ(request.queryItems().at(2).value(), QStringLiteral("\u20ac"));
    // Query names are case-sensitive, unlike header names.
    EXPECT_FALSE(request.hasQueryItem(QStringLiteral("X")));
    EXPECT_FALSE(request.hasQueryItem(QStringLiteral("flag")));
    ASSERT_EQ(request.cookies().size(), 2);
    EXPECT_EQ(request.cookie(QStringLiteral("b")).value(), QStringLiteral("2"));
    EXPECT_TRUE(request.cookie(QStringLiteral("c")).isNull());

    // A second question mark leaves the request without query items, while the path still ends at
    // the first one.
    EXPECT_TRUE(requestWith(QStringLiteral("/a?b?c=1")).queryItems().isEmpty());
    EXPECT_TRUE(requestWith(QStringLiteral("/a?")).queryItems().isEmpty());
    EXPECT_EQ(requestWith(QStringLiteral("/a?b?c=1")).path(), QStringLiteral("/a"));
}

TEST(HttpCookieTest, SetCookieText)
{
    HttpCookie plain(QStringLiteral("n"), QStringLiteral("v"));
    EXPECT_EQ(plain.toHeaderValue(), QStringLiteral("n=v;"));
    // A negative age is written out like any other number and is not taken to mean "not set".
    plain.setMaxAge(-1);
    EXPECT_EQ(plain.toHeaderValue(), QStringLiteral("n=v;Max-Age=-1;"));
    // A default-constructed cookie has no text at all, which a null string expresses.
    EXPECT_TRUE(HttpCookie().toHeaderValue().isNull());

    HttpCookie session(QStringLiteral("PelgarUserSessionId"), QStringLiteral("ab12"));
    session.setPath(QStringLiteral("/api/v1"));
    session.setSecure(true);
    session.setHttpOnly(true);
    session.setSameSite(QStringLiteral("Strict"));
    EXPECT_EQ(session.toHeaderValue(),
        QStringLiteral("PelgarUserSessionId=ab12;Path=/api/v1;Secure;HttpOnly;SameSite=Strict;"));

    HttpCookie all(QStringLiteral("n"), QStringLiteral("v"));
    all.setExpires(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC));
    all.setDomain(QStringLiteral("example.org"));
    EXPECT_EQ(all.toHeaderValue(), QStringLiteral("n=v;Expires=Tue, 05 Mar 2024 07:08:09 GMT;Domain=example.org;"));
}

// A code between 100 and 599 without a phrase of its own falls back to the name of its class: 207
// gives "Success" and 418 "Client-Error". Outside that range the number itself becomes the phrase.
TEST(HttpResponseStatusCodeTest, ReasonPhrases)
{
    const struct {
        int code;
        const char* phrase;
    } cases[] = { { 100, "Continue" }, { 102, "Informational" }, { 200, "OK" }, { 206, "Partial Content" },
        { 207, "Success" }, { 306, "Redirection" }, { 307, "Temporary Redirect" }, { 404, "Not Found" },
        { 416, "Requested range not satisfiable" }, { 418, "Client-Error" }, { 429, "Too Many Requests" },
        { 505, "HTTP Version not supported" }, { 599, "Server-Error" } };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpResponseStatusCode(c.code).reasonPhrase(), QString::fromUtf8(c.phrase)) << c.code;
    }
    // Comparing the whole list shows that each of the two codes logs exactly one critical message,
    // in the order of the calls.
    LogCapture log;
    EXPECT_EQ(HttpResponseStatusCode(600).reasonPhrase(), QStringLiteral("600"));
    EXPECT_EQ(HttpResponseStatusCode(99).reasonPhrase(), QStringLiteral("99"));
    EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { "Unexpected m_value: 600", "Unexpected m_value: 99" }));
}

TEST(HttpResponseTest, NewResponseAndBodies)
{
    HttpResponse response;
    EXPECT_EQ(response.statusLine(), QByteArray("HTTP/1.1 200 OK"));
    EXPECT_EQ(response.headers().toByteArray(), QByteArray("Connection: keep-alive\r\n"));

    int ready = 0;
    QObject::connect(&response, &HttpResponse::responseReady, [&ready] { ++ready; });
    // Even empty bytes make a real body: an open device of size 0, announced by one responseReady.
    response.send(QByteArray());
    EXPECT_EQ(ready, 1);
    ASSERT_NE(response.messageBody(), nullptr);
    EXPECT_TRUE(response.messageBody()->isOpen());
    EXPECT_EQ(response.messageBody()->size(), 0);

    // The cast selects the device overload. A null device is not announced, so the count stays at
    // 1.
    response.send(static_cast<QIODevice*>(nullptr));
    EXPECT_EQ(ready, 1);

    LogCapture log;
    // This buffer has not been opened. The response refuses it, ends up with no body, logs the
    // reason and does not become its parent, so the buffer still belongs to the caller.
    QBuffer closed;
    response.setMessageBody(&closed);
    EXPECT_EQ(response.messageBody(), nullptr);
    EXPECT_EQ(closed.parent(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to set QIODevice for Read/Write")));

    // Cookies are added as separate Set-Cookie lines in call order, not joined into one header or
    // replaced by the later one.
    response.addCookie(HttpCookie(QStringLiteral("a"), QStringLiteral("1")));
    response.addCookie(HttpCookie(QStringLiteral("b"), QStringLiteral("2")));
    EXPECT_EQ(response.headers().toByteArray(),
        QByteArray("Connection: keep-alive\r\nSet-Cookie: a=1;\r\nSet-Cookie: b=2;\r\n"));
}

// A body given as bytes is served from those very bytes: a large answer kept for many requests
// is not copied for each.
TEST(HttpResponseTest, ABodyOfBytesSharesThem)
{
    const QByteArray body(1048576, 'b');
    HttpResponse response;
    response.send(body);
    auto* buffer = qobject_cast<QBuffer*>(response.messageBody());
    ASSERT_NE(buffer, nullptr);
    // This compares addresses, not contents: equal pointers mean that the buffer shares the
    // array's storage. constData() is used because it does not detach.
    EXPECT_EQ(buffer->data().constData(), body.constData());
    EXPECT_EQ(buffer->pos(), 0);
    // A plain boolean check keeps a failure from printing a megabyte of data.
    EXPECT_TRUE(buffer->readAll() == body);
}

// Only the octet-stream response gets a tag when its file body is set. The tag is the SHA-1, in
// hex, of the file path followed directly by its modification time with milliseconds, so touching
// the file changes it without its contents being read.
TEST(HttpResponseTest, OctetStreamFileGetsAnETag)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    {
        // The inner block closes the file, so its data is written out before its modification time
        // is used below.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    for (const char* type : { "application/octet-stream", "application/json" }) {
        HttpResponse response;
        response.setContentType(QString::fromUtf8(type));
        // Allocated on the heap because the response becomes the parent and deletes the file with
        // itself at the end of each round.
        auto* file = new QFile(path);
        ASSERT_TRUE(file->open(QIODevice::ReadOnly));
        response.setMessageBody(file);
        EXPECT_EQ(file->parent(), &response);
        const QString tag = response.headers().value(QStringLiteral("ETag"));
        if (QByteArray(type) == "application/octet-stream") {
            const QByteArray source
                = path.toLatin1() + QFileInfo(path).lastModified().toString(Qt::ISODateWithMs).toLatin1();
            EXPECT_EQ(tag, QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Sha1).toHex()));
        } else {
            EXPECT_TRUE(tag.isNull());
        }
    }
}

TEST(HttpMultipartFormPartTest, DataIsSharedByCopies)
{
    HttpMultipartFormPart part;
    EXPECT_FALSE(part.hasData());
    auto* buffer = new QBuffer();
    buffer->setData("abc");
    ASSERT_TRUE(buffer->open(QIODevice::ReadOnly));
    // Moves the position away from the start, to show that setData() rewinds the device.
    buffer->seek(2);
    EXPECT_TRUE(part.setData(buffer));
    EXPECT_EQ(buffer->pos(), 0);
    EXPECT_TRUE(part.hasData());
    const HttpMultipartFormPart copy = part;
    EXPECT_EQ(copy.data().get(), buffer);
    // Only part and copy hold the data. The count is exactly 2 because data() hands out a
    // reference; a pointer returned by value would add a third holder.
    EXPECT_EQ(part.data().use_count(), 2);
}
