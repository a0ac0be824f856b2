/*
 * Checks the low-level byte helpers: a reader with a position, a little-endian writer, hex
 * decoding, slicing and random values. Failed reads and failed decoding leave the caller's target
 * as it was. Slices and the reader's remainder share storage with the source from a size threshold
 * on, which the tests detect by comparing data addresses.
 */
#include "ByteArrayReader.h"
#include "ByteArrayUtil.h"
#include "ByteArrayWriter.h"
#include "RandomUtil.h"

#include "LogCapture.h"

#include <QSet>

#include <cmath>

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteArrayReaderTest, ReadsWithoutPassingTheEnd)
{
    const QByteArray bytes = QByteArray::fromHex("010203");
    ByteArrayReader reader(&bytes);
    qint16 value = 0;
    // Low byte first: 01 02 is 0x0201, which is 513.
    EXPECT_TRUE(reader.readInt16To(&value));
    EXPECT_EQ(value, 513);
    value = 7;
    // One byte is left where two are needed. The failure moves nothing, so that byte is still
    // there for readRemaining().
    EXPECT_FALSE(reader.readInt16To(&value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(reader.position(), 2);
    EXPECT_EQ(reader.bytesAvailable(), 1);
    EXPECT_EQ(reader.readRemaining(), QByteArray::fromHex("03"));
    EXPECT_EQ(reader.bytesAvailable(), 0);
    EXPECT_TRUE(reader.readRemaining().isEmpty());
}

TEST(ByteArrayReaderTest, UnsignedAndShortReads)
{
    const QByteArray ff = QByteArray::fromHex("FFFF");
    ByteArrayReader a(&ff);
    EXPECT_EQ(a.readUInt16(), 65535);
    const QByteArray seven(7, '\x01');
    ByteArrayReader b(&seven);
    // Seven bytes are one too few. The 0 returned here looks like a stored zero; only
    // readInt64To() tells the two apart.
    EXPECT_EQ(b.readInt64(), 0);
    EXPECT_EQ(b.position(), 0);
    qint64 v = 5;
    EXPECT_FALSE(b.readInt64To(&v));
    EXPECT_EQ(v, 5);
}

TEST(ByteArrayWriterTest, LittleEndianRoundTrip)
{
    QByteArray bytes;
    ByteArrayWriter::appendInt16(&bytes, -2);
    EXPECT_EQ(bytes, QByteArray::fromHex("FEFF"));
    ByteArrayWriter::appendInt8(&bytes, -1);
    // appendBytes() returns a reference to the array it was given, so its address can go straight
    // into the next append. The result is FE FF, FF, 78 for the x, then the eight bytes from 08
    // down to 01.
    ByteArrayWriter::appendInt64(&ByteArrayWriter::appendBytes(&bytes, "x"), 0x0102030405060708);
    EXPECT_EQ(bytes, QByteArray::fromHex("FEFFFF780807060504030201"));
    ByteArrayReader reader(&bytes);
    qint16 first = 0;
    EXPECT_TRUE(reader.readInt16To(&first));
    EXPECT_EQ(first, -2);
}

TEST(ByteArrayUtilTest, RandomBytes)
{
    EXPECT_EQ(ByteArrayUtil::randomBytes(16).size(), 16);
    EXPECT_TRUE(ByteArrayUtil::randomBytes(0).isEmpty());
    EXPECT_TRUE(ByteArrayUtil::randomBytes(-3).isEmpty());
    QSet<QByteArray> seen;
    for (int i = 0; i < 100; ++i) {
        seen.insert(ByteArrayUtil::randomBytes(16));
    }
    // With 16 random bytes a draw, a repeat among 100 is practically impossible, so a smaller set
    // means the source repeats itself.
    EXPECT_EQ(seen.size(), 100);
}

TEST(ByteArrayUtilTest, FromHex)
{
    QByteArray result;
    EXPECT_TRUE(ByteArrayUtil::fromHex("0aFF", &result));
    EXPECT_EQ(result, QByteArray::fromHex("0AFF"));
    EXPECT_TRUE(ByteArrayUtil::fromHex("", &result));
    EXPECT_TRUE(result.isEmpty());
    // What is decoded is often a credential: a rejected text is logged as a warning that gives
    // its length, never the text itself.
    for (const char* bad : { "abc", "zz", "0g", "+1", "1234567890abcdefX" }) {
        LogCapture log;
        result = "kept";
        // An odd digit count fails as well as a wrong character. The sign in "+1" matters because
        // number parsers commonly accept it.
        EXPECT_FALSE(ByteArrayUtil::fromHex(bad, &result)) << bad;
        EXPECT_EQ(result, QByteArray("kept"));
        EXPECT_EQ(log.texts(), QStringList { QStringLiteral("Wrong hexEncoded arg: %1 bytes").arg(qstrlen(bad)) });
        EXPECT_EQ(log.texts(QtWarningMsg).size(), 1);
    }
}

// A large slice (an attachment's chunk inside its frame) takes no copy of its bytes; a small one
// is copied so that it keeps no large array alive; either way each side keeps its own bytes.
TEST(ByteArrayUtilTest, SliceSharesOnlyLargeRanges)
{
    const qsizetype large = ByteArrayUtil::kMinSharedSliceSize;
    struct Case {
        qsizetype from;
        qsizetype length;
        bool isShared;
    };
    for (const Case& c : { Case { 0, large, true }, Case { 5, large, true }, Case { 5, large - 1, false },
             Case { 0, 3, false }, Case { large + 10, 0, false } }) {
        // The 10 spare bytes leave room for the slice at offset 5 and put the empty one exactly at
        // the end.
        QByteArray whole(large + 10, Qt::Uninitialized);
        for (qsizetype i = 0; i < whole.size(); ++i) {
            whole[i] = char(i * 7);
        }
        // Built from pointer and size to force a deep copy. A plain copy would share storage with
        // whole, and a stray write through the slice could change both unnoticed.
        const QByteArray original = QByteArray(whole.constData(), whole.size());
        QByteArray slice = ByteArrayUtil::slice(whole, c.from, c.length);
        EXPECT_EQ(slice, original.mid(c.from, c.length)) << c.from << " " << c.length;
        EXPECT_EQ(slice.constData() == whole.constData() + c.from, c.isShared) << c.from << " " << c.length;
        if (c.length > 0) {
            // Writing to a shared slice must detach it first, so the source keeps its bytes.
            slice[0] = char(slice.at(0) + 1);
            EXPECT_EQ(whole, original) << c.from << " " << c.length;
        }
    }
    // Raw data is not owned by the array: its slices are copies.
    const QByteArray storage(large + 1, 'r');
    // The length passed below reaches the sharing threshold, so only the missing ownership can
    // cause the copy. A shared slice would dangle once storage is gone.
    const QByteArray raw = QByteArray::fromRawData(storage.constData(), storage.size());
    EXPECT_NE(ByteArrayUtil::slice(raw, 1, large).constData(), storage.constData() + 1);
}

TEST(ByteArrayReaderTest, LargeRemainderSharesTheBytes)
{
    // The two extra bytes are used up by the Int16, which leaves a remainder of exactly the
    // threshold size.
    const QByteArray bytes(ByteArrayUtil::kMinSharedSliceSize + 2, 'b');
    ByteArrayReader reader(&bytes);
    qint16 value = 0;
    ASSERT_TRUE(reader.readInt16To(&value));
    const QByteArray rest = reader.readRemaining();
    EXPECT_EQ(rest, QByteArray(ByteArrayUtil::kMinSharedSliceSize, 'b'));
    EXPECT_EQ(rest.constData(), bytes.constData() + 2);
}

TEST(RandomUtilTest, ClampedProbabilities)
{
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(RandomUtil::randomChance(2));
        EXPECT_TRUE(RandomUtil::randomChance(1));
        EXPECT_FALSE(RandomUtil::randomChance(-1));
        EXPECT_FALSE(RandomUtil::randomChance(0));
        // NaN compares false with everything, so clamping by comparison may not catch it; it has
        // to count as no chance.
        EXPECT_FALSE(RandomUtil::randomChance(std::nan("")));
    }
}

} // namespace
