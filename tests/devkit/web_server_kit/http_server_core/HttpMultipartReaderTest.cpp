/*
 * Feeds multipart/form-data requests through the stream reader in pieces of chosen sizes and
 * checks the parts, the requests and the error count that come out. multipartRequest() builds a
 * request whose end is marked only by the close delimiter, and withLength() turns it into one
 * framed by a Content-Length, since the two end differently. Much of the input is data that nearly
 * looks like a delimiter, cut at awkward places. Other tests cover limits, broken bodies and the
 * lifetime of the files that hold part data, including what happens when file descriptors run
 * short.
 */
#include "ReaderTestSupport.h"
#include "impl/HttpMultipartReaders.h"

#include "DescriptorReserve.h"
#include "EventLoopWait.h"
#include "OpenFilesHeadroom.h"

#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using namespace http_server_core_impl;

namespace {

// Each line in headers carries its own CR LF; the blank line after them is added by
// multipartRequest().
struct TestPart {
    QByteArray headers;
    QByteArray data;
};

// The CR LF written after the data belongs to the next delimiter and not to the part, so data may
// itself end in a CR. There is no Content-Length here, so the reader can find the end only by the
// close delimiter.
QByteArray multipartRequest(const QList<TestPart>& parts, const QByteArray& boundary = "XyZ")
{
    QByteArray body;
    for (const TestPart& part : parts) {
        body += "--" + boundary + "\r\n" + part.headers + "\r\n" + part.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n" + body;
}

// The request with a Content-Length of the body it carries, plus any bytes that follow it.
QByteArray withLength(const QByteArray& request, qsizetype extra = 0, const QByteArray& after = QByteArray())
{
    // Points just past the blank line. The new header goes in two bytes earlier, after the last
    // header's line end, and a fresh CR LF then closes the block. A non-zero extra makes the
    // declared length differ from the body on purpose.
    const qsizetype head = request.indexOf("\r\n\r\n") + 4;
    const QByteArray length = "Content-Length: " + QByteArray::number(request.size() - head + extra) + "\r\n";
    return request.left(head - 2) + length + "\r\n" + request.mid(head) + after;
}

// Rewinds first, since the device is shared by all copies of the part and an earlier read may have
// left it at the end.
QByteArray dataOf(const HttpMultipartFormPart& part)
{
    part.data()->seek(0);
    return part.data()->readAll();
}

// The first part holds near misses: a wrong last letter, a boundary cut short, and the full
// boundary followed by another character. Its final CR sits directly before the real delimiter.
// The second part is empty, and the third holds the boundary text without a line break before it.
const QList<TestPart> kTrickyParts = {
    { "Content-Disposition: form-data; name=\"file\"; filename=\"a b.txt\"\r\nContent-Type: text/plain\r\n",
        "line\r\n--XyY\r\n--Xy\r\r\n\r\n--XyZa\r" },
    { "Content-Disposition: form-data; name=\"empty\"\r\n", "" },
    { "Content-Disposition: form-data; name=\"json\"\r\nContent-Type: application/json\r\n", "{\"a\":\"--XyZ\"}" },
};

} // namespace

TEST(HttpMultipartReaderTest, PartsSurviveASplitAtEveryByte)
{
    // With a declared length, an epilogue inside it is skipped and the next request follows.
    const QByteArray next = "GET /next HTTP/1.1\r\n\r\n";
    for (const QByteArray& input :
        { multipartRequest(kTrickyParts), withLength(multipartRequest(kTrickyParts) + "epilogue", 0, next) }) {
        // The input with a declared length is followed by a second request; the other ends with
        // its close delimiter.
        const size_t expected = input.endsWith(next) ? 2 : 1;
        // Starts at 1 and stops before the size, so both halves hold at least one byte and each
        // inner cut is tried once.
        for (qsizetype split = 1; split < input.size(); ++split) {
            StreamReaderFixture f;
            f.feed(input.left(split), input.size());
            f.feed(input.mid(split), input.size());
            // The result of the wait is not used; the assertion after it reports a missing request
            // together with the split that caused it.
            runUntil([&f, expected] { return f.requests.size() == expected; });
            ASSERT_EQ(f.requests.size(), expected) << split;
            if (expected == 2) {
                EXPECT_EQ(f.requests[1]->path(), QStringLiteral("/next"));
            }
            ASSERT_EQ(f.errors, 0) << split;
            const HttpMultipartFormData& form = f.requests[0]->multipartFormData();
            EXPECT_EQ(form.boundary(), QStringLiteral("XyZ"));
            ASSERT_EQ(form.parts().size(), kTrickyParts.size()) << split;
            for (qsizetype i = 0; i < kTrickyParts.size(); ++i) {
                EXPECT_EQ(dataOf(form.parts().at(i)), kTrickyParts.at(i).data) << split << " part " << i;
            }
        }
    }
}

// The boundary a'b:c is accepted both quoted and bare, and the parameter name in any case. Pieces
// of five bytes are shorter than the delimiter, so it always arrives in more than one piece.
TEST(HttpMultipartReaderTest, BoundaryParameterForms)
{
    const QByteArray body = "--a'b:c\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--a'b:c--\r\n";
    for (const QByteArray type : { "multipart/form-data; boundary=\"a'b:c\"", "multipart/form-data; BOUNDARY=a'b:c",
             "multipart/form-data; charset=utf-8; Boundary=\"a'b:c\"" }) {
        StreamReaderFixture f;
        f.feed(withLength("POST / HTTP/1.1\r\nContent-Type: " + type + "\r\n\r\n" + body), 5);
        ASSERT_EQ(f.requests.size(), 1u) << type.toStdString();
        EXPECT_EQ(f.errors, 0);
        ASSERT_EQ(f.requests[0]->multipartFormData().parts().size(), 1) << type.toStdString();
        EXPECT_EQ(dataOf(f.requests[0]->multipartFormData().parts().at(0)), QByteArray("1"));
    }
}

TEST(HttpMultipartReaderTest, PartsAndDispositionParameters)
{
    StreamReaderFixture f;
    // Fed byte by byte, so parameters and data are put together from the smallest possible pieces.
    f.feed(multipartRequest(kTrickyParts), 1);
    ASSERT_EQ(f.requests.size(), 1u);
    const QList<HttpMultipartFormPart>& parts = f.requests[0]->multipartFormData().parts();
    // The leading "form-data" is not a parameter and is left out; quotes around the values are
    // removed.
    const QList<HttpHeader>& parameters = parts.at(0).dispositionParameters();
    ASSERT_EQ(parameters.size(), 2);
    EXPECT_EQ(parameters.at(0).name(), QStringLiteral("name"));
    EXPECT_EQ(parameters.at(0).value(), QStringLiteral("file"));
    EXPECT_EQ(parameters.at(1).name(), QStringLiteral("filename"));
    EXPECT_EQ(parameters.at(1).value(), QStringLiteral("a b.txt"));
    EXPECT_EQ(parts.at(0).headers().contentType(), QStringLiteral("text/plain"));
    EXPECT_TRUE(parts.at(0).hasData());
    // An empty part reports no data but still has an open device of size 0, so a handler can read
    // it without a special case.
    EXPECT_FALSE(parts.at(1).hasData());
    EXPECT_TRUE(parts.at(1).data()->isOpen());
    EXPECT_EQ(parts.at(1).data()->size(), 0);

    HttpHeaders headers;
    // The value is split at semicolons even within quotes, and a piece without exactly one equals
    // sign is dropped. a="x=y" has two, so it goes; b="p;q" falls into b with the value p and a
    // piece without an equals sign; c = 1 is trimmed. That leaves b and c.
    headers.add(QStringLiteral("Content-Disposition"), QStringLiteral("form-data; a=\"x=y\"; b=\"p;q\"; c = 1"));
    const QList<HttpHeader> odd = HttpContentMultipartFormBodyPartReader::dispositionParameters(headers);
    ASSERT_EQ(odd.size(), 2);
    EXPECT_EQ(odd.at(0).name(), QStringLiteral("b"));
    EXPECT_EQ(odd.at(0).value(), QStringLiteral("p"));
    EXPECT_EQ(odd.at(1).value(), QStringLiteral("1"));
}

TEST(HttpMultipartReaderTest, LargePartIsSpooledToAFileThatGoesWithTheLastCopy)
{
    // One byte more than 1 MiB. The i / 251 term shifts the repeating pattern as it goes on, so a
    // block lost or put in the wrong place would not go unnoticed.
    QByteArray data(1048577, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        data[i] = char((i * 7 + i / 251) % 256);
    }
    StreamReaderFixture f;
    f.feed(multipartRequest({ { "Content-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n", data } }), 65536);
    ASSERT_EQ(f.requests.size(), 1u);
    // A copy, not a reference: it has to keep the data alive after the request is gone.
    HttpMultipartFormPart part = f.requests[0]->multipartFormData().parts().at(0);
    EXPECT_EQ(dataOf(part), data);
    auto* file = qobject_cast<QTemporaryFile*>(part.data().get());
    ASSERT_NE(file, nullptr);
    // The path is saved now because the file object dies with the last copy.
    const QString path = file->fileName();
    EXPECT_TRUE(QFile::exists(path));
    f.requests.clear();
    EXPECT_TRUE(QFile::exists(path));
    // Drops the last holder of the device; destroying the QTemporaryFile removes the file from
    // disk.
    part = HttpMultipartFormPart();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(HttpMultipartReaderTest, DelimiterLookalikesAnywhereInALargePartAreData)
{
    // A lookalike just before, on and after the edges of what the reader holds at a time and of
    // the pieces it is fed in, plus lookalikes at the very start and end of the data.
    const QList<QByteArray> lookalikes = { "\r\n--XyZa", "\r\n--Xy", "\r\n--XyZ-", "\r\r\n--XyZ\rx", "\r" };
    QByteArray pattern(3 * DevicePeekBuffer::kCapacity, Qt::Uninitialized);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // 131 is odd, so any 256 bytes in a row hold every byte value once, CR and LF included.
        pattern[i] = char((i * 131 + 7) & 0xff);
    }
    for (const qsizetype pieceSize : { 1000, 65536, 100003 }) {
        for (qsizetype offset = -10; offset <= 1; ++offset) {
            QByteArray data = pattern;
            // The twelve offsets walk through the five lookalikes in turn, so each is tried at two
            // or three offsets and not at all of them.
            const QByteArray& lookalike = lookalikes.at((offset + 10) % lookalikes.size());
            for (const qsizetype edge :
                { DevicePeekBuffer::kCapacity, 2 * DevicePeekBuffer::kCapacity, 5 * pieceSize }) {
                // Replaces as many bytes as it inserts, so the size and the positions of the other
                // edges stay the same.
                data.replace(edge + offset, lookalike.size(), lookalike);
            }
            data.replace(0, 8, "\r\n--XyZa");
            // A boundary with a single dash, followed by the CR LF of the real delimiter, is
            // neither an open nor a close delimiter and must stay in the data.
            data.replace(data.size() - 8, 8, "\r\n--XyZ-");
            StreamReaderFixture f;
            // The second part starts with the text of a close delimiter. The line break before it
            // ends the part's headers and must not be counted as the delimiter's own.
            f.feed(multipartRequest({ { "Content-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n", data },
                       { "Content-Disposition: form-data; name=\"a\"\r\n", "--XyZ--\r" } }),
                pieceSize);
            runUntil([&f] { return !f.requests.empty() || f.errors > 0; });
            ASSERT_EQ(f.requests.size(), 1u) << pieceSize << " " << offset;
            const QList<HttpMultipartFormPart>& parts = f.requests[0]->multipartFormData().parts();
            ASSERT_EQ(parts.size(), 2) << pieceSize << " " << offset;
            EXPECT_TRUE(dataOf(parts.at(0)) == data) << pieceSize << " " << offset;
            EXPECT_EQ(dataOf(parts.at(1)), QByteArray("--XyZ--\r")) << pieceSize << " " << offset;
        }
    }
}

TEST(HttpMultipartReaderTest, BadBodies)
{
    const QByteArray head = "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n";
    const QByteArray field = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n";
    QByteArray manyParts;
    // The loop includes the limit itself, which makes one part more than is allowed.
    for (int i = 0; i <= kMaxMultipartParts; ++i) {
        manyParts += "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\nx\r\n";
    }
    const struct {
        const char* name;
        QByteArray input;
        // Zero requests together with zero errors means that the reader is still waiting for more
        // input. That is right for an unfinished body, unless a declared length has fully arrived:
        // then the same bytes are an error.
        int requests;
        int errors;
    } cases[] = {
        { "preamble", head + "\r\n" + field + "1\r\n--XyZ--\r\n", 0, 1 },
        { "other boundary", head + "--XyY\r\n", 0, 1 },
        { "close delimiter without its line end", head + field + "1\r\n--XyZ--", 0, 0 },
        { "part header without colon", head + "--XyZ\r\nbad\r\n\r\n1\r\n--XyZ--\r\n", 0, 1 },
        { "form field over its cap", head + field + QByteArray(kMaxMultipartFieldSize + 1, 'j'), 0, 1 },
        { "form field at its cap", head + field + QByteArray(kMaxMultipartFieldSize, 'j') + "\r\n--XyZ--\r\n", 1, 0 },
        { "too many parts", head + manyParts + "--XyZ--\r\n", 0, 1 },
        // A declared length that has arrived ends the wait for a close delimiter.
        { "no close delimiter within the length", withLength(head + field + "1\r\n--XyZ\r\n"), 0, 1 },
        { "close delimiter without its line end within the length", withLength(head + field + "1\r\n--XyZ--"), 0, 1 },
        { "open delimiter at the length's end", withLength(head + field + "1\r\n--Xy"), 0, 1 },
        { "part headers unended within the length", withLength(head + "--XyZ\r\nA: b"), 0, 1 },
        { "empty body", withLength(head), 0, 1 },
        { "no parts", withLength(head + "--XyZ--\r\n"), 0, 1 },
        { "close delimiter beyond the length", withLength(head + field + "1\r\n--XyZ--\r\n", -3), 0, 1 },
        { "length still to come", withLength(head + field + "1\r\n--XyZ", 8), 0, 0 },
    };
    for (const auto& c : cases) {
        StreamReaderFixture f;
        // Nothing is waited for here, so the outcome has to be settled by the time feed() returns.
        f.feed(c.input, 4096);
        EXPECT_EQ(int(f.requests.size()), c.requests) << c.name;
        EXPECT_EQ(f.errors, c.errors) << c.name;
    }
}

// A part whose file would take one of the descriptors the process keeps for itself is dropped:
// the body is still read to its end, the files of the parts before it are let go at once, the
// request comes marked (its handler answers that it cannot be served now), and the connection
// goes on with the next request.
TEST(HttpMultipartReaderTest, APartWithoutADescriptorToSpareDropsTheRequestsDataButNotTheConnection)
{
    const QByteArray next = "GET /next HTTP/1.1\r\n\r\n";
    const QByteArray input
        = withLength(multipartRequest({
                         { "Content-Disposition: form-data; name=\"a\"; filename=\"a\"\r\n", "first" },
                         { "Content-Disposition: form-data; name=\"b\"; filename=\"b\"\r\n", "second" },
                         { "Content-Disposition: form-data; name=\"c\"\r\n", "third" },
                     }),
            0, next);
    // The delimiter before this position ends the first part, so the first feed completes that
    // part and stops before the headers of the second.
    const qsizetype secondPart = input.indexOf("Content-Disposition: form-data; name=\"b\"");
    StreamReaderFixture f;
    // Taken after the fixture exists and before any input, so a later difference comes from the
    // part files.
    const int freeBefore = lowestFreeDescriptor();
    f.feed(input.left(secondPart), input.size());
    // The first part is spooled.
    ASSERT_GT(lowestFreeDescriptor(), freeBefore);
    {
        // Lives only for this block, so the rest of the body has to be read to its end inside it.
        // The assertion below confirms that the next descriptor really falls into the reserve.
        const ReserveOnlyHeadroom headroom;
        ASSERT_TRUE(DescriptorReserve::isInReserve(lowestFreeDescriptor(), headroom.limit()));
        f.feed(input.mid(secondPart), 7);
        runUntil([&f] { return f.requests.size() == 2 || f.errors > 0; });
    }
    ASSERT_EQ(f.errors, 0);
    ASSERT_EQ(f.requests.size(), 2u);
    const HttpMultipartFormData& form = f.requests[0]->multipartFormData();
    EXPECT_TRUE(form.isDataDropped());
    EXPECT_TRUE(form.parts().isEmpty());
    // The first part's file is already closed although the request object is still alive.
    EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
    EXPECT_EQ(f.requests[1]->path(), QStringLiteral("/next"));
    // The mark belongs to one request and does not carry over to the next on the same connection.
    EXPECT_FALSE(f.requests[1]->multipartFormData().isDataDropped());

    // With descriptors to spare again, the same body is kept whole.
    StreamReaderFixture again;
    again.feed(input, 4096);
    runUntil([&again] { return again.requests.size() == 2 || again.errors > 0; });
    ASSERT_EQ(again.requests.size(), 2u);
    EXPECT_FALSE(again.requests[0]->multipartFormData().isDataDropped());
    ASSERT_EQ(again.requests[0]->multipartFormData().parts().size(), 3);
    EXPECT_EQ(dataOf(again.requests[0]->multipartFormData().parts().at(1)), QByteArray("second"));
}
