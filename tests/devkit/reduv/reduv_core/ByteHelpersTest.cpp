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
    EXPECT_TRUE(reader.readInt16To(&value));
    EXPECT_EQ(value, 513);
    value = 7;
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
        EXPECT_FALSE(ByteArrayUtil::fromHex(bad, &result)) << bad;
        EXPECT_EQ(result, QByteArray("kept"));
        EXPECT_EQ(log.texts(), QStringList { QStringLiteral("Wrong hexEncoded arg: %1 bytes").arg(qstrlen(bad)) });
        EXPECT_EQ(log.texts(QtWarningMsg).size(), 1);
    }
}

TEST(RandomUtilTest, ClampedProbabilities)
{
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(RandomUtil::randomChance(2));
        EXPECT_TRUE(RandomUtil::randomChance(1));
        EXPECT_FALSE(RandomUtil::randomChance(-1));
        EXPECT_FALSE(RandomUtil::randomChance(0));
        EXPECT_FALSE(RandomUtil::randomChance(std::nan("")));
    }
}

} // namespace
