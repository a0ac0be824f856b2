#include "MessagePayload.h"
#include "ProtocolCoreTestMessages.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace protocol_core_test {

using client_server_protocol_impl::appendCompressedBody;
using client_server_protocol_impl::kLargestBodyAtDefaultLevel;
using client_server_protocol_impl::recompressedAtDefaultLevel;
using client_server_protocol_impl::uncompressBody;

namespace {

// A blob whose ByteArray item makes a body of exactly this many bytes (type, length, data).
QByteArray blobForBodyOf(qsizetype bodySize)
{
    return QByteArray(bodySize - 5, 'a');
}

QByteArray withDeclaredSize(QByteArray compressed, quint32 declaredSize)
{
    qToBigEndian(declaredSize, compressed.data());
    return compressed;
}

} // namespace

TEST(MessagePayloadTest, TypeFirstThenTheBody)
{
    // ServerErrorEvent is 70 = 0x46; [ByteArray "ab"].
    EXPECT_EQ(CompressibleEvent("ab").toByteArray(true), QByteArray::fromHex("4600 1802000000 6162"));
    EXPECT_EQ(MediaEvent("ab").toByteArray(false), QByteArray::fromHex("7c01 1802000000 6162"));
}

TEST(MessagePayloadTest, CompressesOnlyLargeBodiesOfCompressibleTypesWhenAllowed)
{
    const CompressibleEvent at256(blobForBodyOf(256));
    const QByteArray plain = at256.toByteArray(true);
    EXPECT_EQ(plain.left(2), QByteArray::fromHex("4600"));
    EXPECT_EQ(plain.size(), 2 + 256);

    const CompressibleEvent at257(blobForBodyOf(257));
    const QByteArray body = at257.toArgs().toByteArray();
    ASSERT_EQ(body.size(), 257);
    const QByteArray compressed = at257.toByteArray(true);
    EXPECT_EQ(compressed.left(4), QByteArray::fromHex("007f 4600"));
    // Qt's own form, which the clients read with qUncompress.
    EXPECT_EQ(compressed.mid(4), qCompress(body));
    EXPECT_EQ(qUncompress(compressed.mid(4)), body);

    EXPECT_EQ(at257.toByteArray(false), QByteArray::fromHex("4600") + body);
    const MediaEvent media(QByteArray(100000, 'v'));
    EXPECT_EQ(media.toByteArray(true), QByteArray::fromHex("7c01") + media.toArgs().toByteArray());
}

// Up to 64 KiB a body is compressed at zlib's default level; past that at its fastest, which reads
// back the same.
TEST(MessagePayloadTest, LargeBodiesAreCompressedAtTheFastestLevel)
{
    for (const qsizetype size : { kLargestBodyAtDefaultLevel, kLargestBodyAtDefaultLevel + 1, qsizetype(650000) }) {
        QByteArray body;
        for (qsizetype i = 0; body.size() < size; ++i) {
            body += "member-" + QByteArray::number(i % 2000) + ";room-7;";
        }
        body.truncate(size);
        QByteArray payload;
        appendCompressedBody(&payload, body);
        EXPECT_EQ(payload, qCompress(body, size > kLargestBodyAtDefaultLevel ? 1 : -1)) << size;
        QByteArray read;
        ASSERT_TRUE(uncompressBody(payload, &read)) << size;
        EXPECT_EQ(read, body);
        EXPECT_EQ(qUncompress(payload), body);

        // Again at the default level, behind the same mark and type; a plain payload stays as it is.
        const QByteArray head = QByteArray::fromHex("007f 4600");
        EXPECT_EQ(recompressedAtDefaultLevel(head + payload), head + qCompress(body, -1));
        EXPECT_EQ(recompressedAtDefaultLevel(QByteArray::fromHex("4600") + body), QByteArray::fromHex("4600") + body);
    }
}

// The first bytes of a payload tell its type and what a compressed body declares it inflates
// to, as far as they go.
TEST(MessagePayloadTest, TheHeadTellsTypeAndDeclaredSize)
{
    using client_server_protocol_impl::readPayloadHead;
    const struct {
        const char* hex;
        quint16 type;
        bool isCompressed;
        qint64 inflatedSize;
    } cases[] = {
        { "", 0, false, -1 },
        { "d4", 0, false, -1 },
        { "d400 0601000000", 212, false, -1 },
        { "007f", 0, true, -1 },
        { "007f d400 000100", 212, true, -1 },
        { "007f d400 00010001 789c", 212, true, 65537 },
        { "007f 0300 ffffffff", 3, true, 4294967295 },
    };
    for (const auto& c : cases) {
        const client_server_protocol_impl::PayloadHead head = readPayloadHead(QByteArray::fromHex(c.hex));
        EXPECT_EQ(head.type, c.type) << c.hex;
        EXPECT_EQ(head.isCompressed, c.isCompressed) << c.hex;
        EXPECT_EQ(head.inflatedSize, c.inflatedSize) << c.hex;
    }
}

TEST(MessagePayloadTest, UncompressAcceptsWhatQtWrites)
{
    const QByteArray body = QByteArray(5000, 'x') + "tail";
    QByteArray read;
    ASSERT_TRUE(uncompressBody(qCompress(body), &read));
    EXPECT_EQ(read, body);
    // A stream that yields less than it declared is read, as qUncompress reads it.
    ASSERT_TRUE(uncompressBody(withDeclaredSize(qCompress(body), 9000), &read));
    EXPECT_EQ(read, body);
    // Qt writes an empty body as its size alone.
    ASSERT_EQ(qCompress(QByteArray()), QByteArray(4, '\0'));
    ASSERT_TRUE(uncompressBody(QByteArray(4, '\0'), &read));
    EXPECT_TRUE(read.isEmpty());
}

TEST(MessagePayloadTest, UncompressRefusesBadStreamsAndBombs)
{
    const QByteArray body(5000, 'x');
    const QByteArray good = qCompress(body);
    QByteArray corrupt = good;
    corrupt[4] = char(0x12); // no zlib header
    struct Case {
        const char* what;
        QByteArray compressed;
        qsizetype maxSize;
    };
    const QList<Case> cases {
        { "fewer than 4 bytes", QByteArray::fromHex("000000"), 1000 },
        { "size alone", QByteArray::fromHex("00000005"), 1000 },
        { "corrupt", corrupt, 100000 },
        { "cut short", good.chopped(6), 100000 },
        { "yields more than it declares", withDeclaredSize(good, 4999), 100000 },
        { "declares more than allowed", good, 4999 },
        { "declares more than 64 MiB", withDeclaredSize(good, 64 * 1024 * 1024 + 1),
            client_server_protocol_impl::kMaxUncompressedBodySize },
        // 16 MiB of zeros in 16 KiB, claiming 1 KiB.
        { "bomb", withDeclaredSize(qCompress(QByteArray(16 * 1024 * 1024, '\0')), 1024),
            client_server_protocol_impl::kMaxUncompressedBodySize },
    };
    for (const Case& c : cases) {
        QByteArray read = "untouched";
        EXPECT_FALSE(uncompressBody(c.compressed, &read, c.maxSize)) << c.what;
        EXPECT_EQ(read, QByteArray("untouched")) << c.what;
    }
    QByteArray read;
    EXPECT_TRUE(uncompressBody(good, &read, 5000));
}

} // namespace protocol_core_test
