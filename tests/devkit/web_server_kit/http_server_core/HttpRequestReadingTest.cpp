/*
 * Checks how a request is read from a device, first one reader at a time and then as a whole
 * stream. The request line and header readers each get one block of input through feedAndRead()
 * and are judged by their result and by whether they are finished. The stream tests send complete
 * or cut-off requests through StreamReaderFixture and count the requests and errors that come out.
 * Together they fix where one request ends and the next begins, and which input is refused rather
 * than waited for.
 */
#include "HttpRequest.h"
#include "ReaderTestSupport.h"
#include "impl/HttpContentReaders.h"

#include "EventLoopWait.h"

#include <gtest/gtest.h>

using namespace http_server_core_impl;

namespace {

using Result = HttpContentReadResult;

// result and finished are separate because NoError with finished false is a valid state: nothing
// is wrong yet, but more bytes are needed.
struct ReaderCase {
    const char* name;
    QByteArray input;
    Result result;
    bool finished;
};

// Makes exactly one read() on a device that ends with this call. The reader is passed in by
// reference, so the caller can look at its state afterwards.
Result feedAndRead(HttpContentAbstractReader& reader, const QByteArray& input)
{
    FeedDevice device;
    device.feed(input);
    return reader.read(&device);
}

} // namespace

TEST(HttpRequestLineReaderTest, Lines)
{
    const QByteArray longTarget(32768, 'a');
    // A CR as the last byte only waits for its LF, but a CR followed by anything else is refused
    // at once, as are NUL and DEL, even before a line end has come. A tab in the target is
    // accepted. Inputs that contain NUL give their size explicitly, because a plain literal would
    // be cut at the first one.
    const ReaderCase cases[] = {
        { "plain", "GET / HTTP/1.1\r\n", Result::NoError, true },
        { "lower-case method", "get /x?y HTTP/1.0\r\n", Result::NoError, true },
        { "no line end yet", "GET / HTTP/1.1", Result::NoError, false },
        { "two parts", "GET /\r\n", Result::Malformed, false },
        { "two bytes", "\r\n", Result::Malformed, false },
        { "two spaces", "GET  / HTTP/1.1\r\n", Result::Malformed, false },
        { "unknown method", "FOO / HTTP/1.1\r\n", Result::Malformed, false },
        { "line too long", "GET /" + longTarget + " HTTP/1.1\r\n", Result::LimitExceeded, false },
        { "no line end within the limit", "GET /" + longTarget, Result::LimitExceeded, false },
        { "tab in the target", "GET /a\tb HTTP/1.1\r\n", Result::NoError, true },
        { "CR last of what has come", "GET / HTTP/1.1\r", Result::NoError, false },
        // Bytes no request line holds are refused before any line end comes.
        { "frame on a web connection", QByteArray("ROVOVOZ:\x13\0\0\0$q", 14), Result::Malformed, false },
        { "bare CR", "GET / HTTP/1.1\rHost: x\r", Result::Malformed, false },
        { "NUL in a whole line", QByteArray("GET /a\0b HTTP/1.1\r\n", 19), Result::Malformed, false },
        { "DEL", "GET /\x7f", Result::Malformed, false },
    };
    for (const ReaderCase& c : cases) {
        HttpContentRequestLineReader reader;
        EXPECT_EQ(feedAndRead(reader, c.input), c.result) << c.name;
        EXPECT_EQ(reader.isFinished(), c.finished) << c.name;
    }
    HttpContentRequestLineReader reader;
    // The method is matched in any case, while target and version are kept as sent, with the query
    // still part of the target.
    ASSERT_EQ(feedAndRead(reader, "pOsT /p?q=1 HTTP/1.1\r\n"), Result::NoError);
    EXPECT_EQ(reader.method(), HttpRequest::Post);
    EXPECT_EQ(reader.target(), QByteArray("/p?q=1"));
    EXPECT_EQ(reader.version(), QByteArray("HTTP/1.1"));
    // Once the line is complete, a further read on a null device returns Malformed.
    EXPECT_EQ(reader.read(nullptr), Result::Malformed);
}

TEST(HttpHeadersReaderTest, Blocks)
{
    // Many short lines whose sum passes 32768 bytes, to show that the block as a whole is limited
    // and not just a single line.
    QByteArray manyShortLines;
    while (manyShortLines.size() <= 32768) {
        manyShortLines += "X-Filler: 0123456789012345678901234567890123456789\r\n";
    }
    const ReaderCase cases[] = {
        { "empty block", "\r\n", Result::NoError, true },
        { "two headers", "A: 1\r\nB: 2\r\n\r\n", Result::NoError, true },
        { "waiting for the end", "A: 1\r\n", Result::NoError, false },
        { "no colon", "A 1\r\n\r\n", Result::Malformed, false },
        { "bare line feed", "\n", Result::Malformed, false },
        { "block too long", manyShortLines + "\r\n", Result::LimitExceeded, false },
        { "line too long", "A: " + QByteArray(32768, 'v') + "\r\n\r\n", Result::LimitExceeded, false },
    };
    for (const ReaderCase& c : cases) {
        HttpContentHeadersReader reader;
        EXPECT_EQ(feedAndRead(reader, c.input), c.result) << c.name;
        EXPECT_EQ(reader.isFinished(), c.finished) << c.name;
    }
    HttpContentHeadersReader reader;
    // The name ends at the first colon, so 10:20:30 stays whole. The one character after that
    // colon is skipped whatever it is, which is why "Host:example" yields "xample". Both host
    // headers are kept, and a lookup returns the first.
    ASSERT_EQ(feedAndRead(reader, "Host:example\r\nX-Time: 10:20:30\r\nName:\r\nhost: b\r\n\r\n"), Result::NoError);
    const QList<HttpHeader>& headers = reader.headers().list();
    ASSERT_EQ(headers.size(), 4);
    EXPECT_EQ(headers.at(0).value(), QStringLiteral("xample"));
    EXPECT_EQ(headers.at(1).value(), QStringLiteral("10:20:30"));
    // QString compares null and empty as equal, so this checks only that the value has no
    // characters.
    EXPECT_EQ(headers.at(2).value(), QString());
    EXPECT_EQ(reader.headers().value(QStringLiteral("HOST")), QStringLiteral("xample"));
}

TEST(HttpRequestStreamReaderTest, RequestsArriveWhateverTheSplit)
{
    // The second request follows the ten body bytes directly, with no separator, so only the
    // Content-Length tells where it starts.
    const QByteArray input = "POST /a?x=1 HTTP/1.1\r\nContent-Length: 10\r\nCookie: c=1\r\n\r\n0123456789"
                             "GET /b HTTP/1.1\r\nConnection: keep-alive\r\n\r\n";
    for (qsizetype piece : { qsizetype(1), qsizetype(3), qsizetype(7), input.size() }) {
        StreamReaderFixture f;
        f.feed(input, piece);
        ASSERT_TRUE(runUntil([&f] { return f.requests.size() == 2; })) << piece;
        EXPECT_EQ(f.errors, 0);
        EXPECT_EQ(f.requests[0]->method(), HttpRequest::Post);
        EXPECT_EQ(f.requests[0]->path(), QStringLiteral("/a"));
        EXPECT_EQ(f.requests[0]->body(), QByteArray("0123456789"));
        EXPECT_EQ(f.requests[0]->cookie(QStringLiteral("c")).value(), QStringLiteral("1"));
        EXPECT_EQ(f.requests[1]->target(), QStringLiteral("/b"));
        EXPECT_EQ(f.requests[1]->headers().connection(), QStringLiteral("keep-alive"));
        // A request carries the device it was read from.
        EXPECT_EQ(f.requests[1]->socket(), &f.device);
    }
}

// A body is framed by Content-Length for any method, GET included, and lengths that disagree or
// are not plain digits are refused, as is a chunked body. Without a length, a POST passes with an
// empty body unless it names a content type; a GET passes either way. 209715200 bytes (200 MiB) is
// the largest length: it is accepted and waits for its body, while one byte more fails on the
// headers alone.
TEST(HttpRequestStreamReaderTest, BodySelection)
{
    const struct {
        const char* name;
        QByteArray input;
        int requests;
        int errors;
        // Compared only if a request arrived; in the other cases it is just a filler.
        QByteArray firstBody;
    } cases[] = {
        { "GET body framed by its length", "GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nabc\r\n", 1, 0, "abc\r\n" },
        { "GET with a length that is no number", "GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 0, 1, "" },
        { "GET with two lengths", "GET / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\n", 0, 1, "" },
        { "POST with two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 4\r\n\r\nabcd",
            0, 1, "" },
        { "POST with two equal lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 1, 0,
            "abc" },
        { "POST with a list of equal lengths", "POST / HTTP/1.1\r\nContent-Length: 3, 3\r\n\r\nabc", 1, 0, "abc" },
        { "POST with a signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc", 0, 1, "" },
        { "POST with an empty length", "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", 0, 1, "" },
        { "chunked POST", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 0, 1, "" },
        { "multipart with two lengths",
            "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 1\r\n"
            "Content-Length: 2\r\n\r\n",
            0, 1, "" },
        { "POST without length or type", "POST / HTTP/1.1\r\n\r\n", 1, 0, "" },
        { "POST without length with a type", "POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\nabc", 0, 1, "" },
        { "POST with the largest length", "POST / HTTP/1.1\r\nContent-Length: 209715200\r\n\r\nabc", 0, 0, "" },
        { "POST with a length too large", "POST / HTTP/1.1\r\nContent-Length: 209715201\r\n\r\n", 0, 1, "" },
        { "POST with a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 0, 1, "" },
        { "PUT with a length that is no number", "PUT / HTTP/1.1\r\nContent-Length: 3x\r\n\r\nabc", 0, 1, "" },
        { "DELETE with a body", "DELETE / HTTP/1.1\r\nContent-Length: 2\r\n\r\nab", 1, 0, "ab" },
        { "GET with a type and no length", "GET / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n", 1, 0, "" },
    };
    for (const auto& c : cases) {
        StreamReaderFixture f;
        f.feed(c.input, c.input.size());
        EXPECT_EQ(int(f.requests.size()), c.requests) << c.name;
        EXPECT_EQ(f.errors, c.errors) << c.name;
        if (!f.requests.empty()) {
            EXPECT_EQ(f.requests[0]->body(), c.firstBody) << c.name;
        }
        if (c.errors > 0) {
            // After an error the device must be drained, so leftover bytes such as an unread body
            // cannot be taken for another request.
            EXPECT_EQ(f.device.bytesAvailable(), 0) << c.name;
        }
    }
}

// Four and three bytes leave the body three short of ten, so no request comes yet. Of the next six
// bytes "789" completes it and "XYZ" must stay out of the body.
TEST(HttpRequestStreamReaderTest, BodyArrivingInPiecesLeavesTheRest)
{
    StreamReaderFixture f;
    f.feed("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123", 100);
    f.feed("456", 100);
    EXPECT_TRUE(f.requests.empty());
    f.feed("789XYZ", 100);
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0]->body(), QByteArray("0123456789"));
    EXPECT_EQ(f.errors, 0);
    // The rest is the start of the next request line, still waiting for its end.
    f.feed(" / HTTP/1.1\r\n\r\n", 100);
    // The line now reads "XYZ / HTTP/1.1", and an unknown method counts as one error.
    EXPECT_EQ(f.errors, 1);
}
