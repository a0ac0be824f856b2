#include "SharedBodyTail.h"
#include "MessageFields.h"
#include "MessagePayload.h"
#include "PreparedPayload.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QtEndian>

namespace shared_body_tail_test {

using namespace client_server_protocol;
using client_server_protocol_impl::uncompressBody;

// An answer whose body is its request id and a blob, as the answers that members share are.
class BlobResponse : public Response, public PreparedPayload {
public:
    static constexpr NetworkMessageType::Value kType = NetworkMessageType::RoomsByRoomIdsResponse;
    BlobResponse()
        : Response(kType)
    {
    }
    BlobResponse(qint32 requestId, const QByteArray& blob)
        : Response(kType, requestId, ResponseError())
        , m_blob(blob)
    {
    }
    ArgList toArgs() const override { return fields().toArgs(*this); }
    QString toString() const override { return fields().toString(*this); }
    static const MessageFields<BlobResponse>& fields()
    {
        using R = BlobResponse;
        static const MessageFields<R> fields(
            { { &R::m_blob, arg_item::ByteArray, "m_blob.size()", field_text::size } }, { .hasErrorItem = false });
        return fields;
    }

    QByteArray m_blob;
};

QByteArray headOf(qint32 requestId)
{
    ArgList head;
    head.appendInt32(requestId);
    return head.toByteArray();
}

// The bytes after the request id, shared by every answer with the same blob.
client_server_protocol::SharedBodyTailPointer tailOf(const QByteArray& blob)
{
    const QByteArray body = BlobResponse(0, blob).toArgs().toByteArray();
    return std::make_shared<const SharedBodyTail>(
        NetworkMessageType(BlobResponse::kType), body.mid(headOf(0).size()), headOf(0).size());
}

QByteArray membersBlob(qsizetype size)
{
    QByteArray blob;
    for (qsizetype i = 0; blob.size() < size; ++i) {
        blob += "member-" + QByteArray::number(i % 2000) + ";room-7;moderator=0;";
    }
    blob.truncate(size);
    return blob;
}

QByteArray randomBlob(qsizetype size)
{
    QByteArray blob(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& byte : blob) {
        byte = char(generator.bounded(256));
    }
    return blob;
}

// Bodies (the request id's 5 bytes, then 5 of the blob's item head) plain, at the default level
// and at the fastest, of what compresses well and of what does not, each answered to several
// request ids: the spliced payload is what toByteArray writes, byte for byte where it is plain,
// and where it is compressed, the same mark, type, declared size and zlib header before a stream
// that inflates to the very body.
TEST(SharedBodyTailTest, EachAnswerInflatesToItsOwnBody)
{
    const struct {
        const char* what;
        QByteArray blob;
    } cases[] = {
        { "plain at 256", membersBlob(256 - 10) },
        { "compressed from 257", membersBlob(257 - 10) },
        { "default level", membersBlob(20000) },
        { "fastest level", membersBlob(650000) },
        { "incompressible", randomBlob(100000) },
    };
    for (const auto& c : cases) {
        const SharedBodyTailPointer tail = tailOf(c.blob);
        for (const qint32 requestId : { 0, 7, -1, 2147483647 }) {
            const BlobResponse whole(requestId, c.blob);
            const QByteArray body = whole.toArgs().toByteArray();
            EXPECT_EQ(tail->payload(headOf(requestId), false), whole.toByteArray(false)) << c.what;
            const QByteArray expected = whole.toByteArray(true);
            const QByteArray spliced = tail->payload(headOf(requestId), true);
            if (body.size() <= client_server_protocol_impl::kLargestPlainBody) {
                EXPECT_EQ(spliced, expected) << c.what;
                continue;
            }
            ASSERT_GT(spliced.size(), 10) << c.what;
            // Mark, type, declared size and the zlib header of the level qCompress used.
            EXPECT_EQ(spliced.left(10), expected.left(10)) << c.what << " " << requestId;
            QByteArray read;
            ASSERT_TRUE(uncompressBody(spliced.mid(4), &read)) << c.what << " " << requestId;
            EXPECT_EQ(read, body) << c.what;
            // As the clients read it.
            EXPECT_EQ(qUncompress(spliced.mid(4)), body) << c.what;
            // The stored request id costs a few bytes over compressing it with the rest.
            EXPECT_LE(spliced.size(), expected.size() + 32) << c.what;
            // Too large for a frame, it is compressed again at the default level like any other.
            EXPECT_EQ(client_server_protocol_impl::recompressedAtDefaultLevel(spliced),
                client_server_protocol_impl::recompressedAtDefaultLevel(expected))
                << c.what;
        }
    }
}

TEST(SharedBodyTailTest, AHeadOfAnotherSizeGetsNothingMadeAhead)
{
    const SharedBodyTailPointer tail = tailOf(membersBlob(5000));
    EXPECT_TRUE(tail->payload(headOf(7) + '\0', true).isEmpty());
    EXPECT_TRUE(tail->payload(headOf(7).left(4), false).isEmpty());
}

// A type that is never compressed has the plain form only, also for a client that takes both.
TEST(SharedBodyTailTest, AnUncompressibleTypeStaysPlain)
{
    const QByteArray tailBytes(100000, 'v');
    const SharedBodyTail tail(NetworkMessageType(NetworkMessageType::VideoFrameEvent), tailBytes, headOf(0).size());
    const QByteArray plain = tail.payload(headOf(3), false);
    EXPECT_EQ(tail.payload(headOf(3), true), plain);
    EXPECT_EQ(plain.size(), 2 + 5 + tailBytes.size());
}

// What a message has made ahead: its shared tail with its own head, else its compressed payload
// for a compressing client only, else nothing (the message is written as it stands).
TEST(SharedBodyTailTest, APreparedPayloadServesTheFormsItHas)
{
    const QByteArray blob = membersBlob(5000);
    BlobResponse response(9, blob);
    EXPECT_TRUE(response.preparedPayload(true).isEmpty());
    EXPECT_TRUE(response.preparedPayload(false).isEmpty());

    response.setPreparedCompressedPayload(response.toByteArray(true));
    EXPECT_EQ(response.preparedPayload(true), response.toByteArray(true));
    EXPECT_TRUE(response.preparedPayload(false).isEmpty());

    response.setSharedBodyTail(headOf(9), tailOf(blob));
    EXPECT_EQ(response.preparedPayload(false), response.toByteArray(false));
    EXPECT_EQ(qUncompress(response.preparedPayload(true).mid(4)), response.toArgs().toByteArray());
}

} // namespace shared_body_tail_test
