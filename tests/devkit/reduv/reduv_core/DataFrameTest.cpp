#include "DataFrame.h"

#include "LogCapture.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

constexpr qint32 kMax = 8388608;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray header(qint32 length, qint32 checksum)
{
    QByteArray bytes("ROVOVOZ:");
    bytes.append(reinterpret_cast<const char*>(&length), 4);
    bytes.append(reinterpret_cast<const char*>(&checksum), 4);
    return bytes;
}

TEST(DataFrameTest, WritesTheDocumentedBytes)
{
    EXPECT_EQ(DataFrame(QByteArray("abc")).toByteArray(),
              hex("52 4F 56 4F 56 4F 5A 3A 03 00 00 00 62 78 01 00 61 62 63"));
    EXPECT_EQ(DataFrame(QByteArray()).toByteArray(), hex("52 4F 56 4F 56 4F 5A 3A 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(DataFrame::checksum("abc"), 96354);
    EXPECT_EQ(DataFrame::checksum(hex("FF")), -1);
    EXPECT_TRUE(DataFrame().isNull());
    EXPECT_FALSE(DataFrame(QByteArray()).isNull());
}

TEST(DataFrameTest, ChecksumWrapsAt32Bits)
{
    // 31^7 alone overflows 32 bits.
    const QByteArray bytes(64, '\x7F');
    quint32 h = 0;
    for (char c : bytes) {
        h = h * 31u + quint32(qint8(c));
    }
    EXPECT_EQ(DataFrame::checksum(bytes), qint32(h));
}

TEST(DataFrameTest, IncompleteInputKeepsTheBuffer)
{
    const QByteArray inputs[] = {
        QByteArray(),
        QByteArray("ROVOV"),
        header(3, 96354).left(15),
        header(3, 96354) + "ab",
        QByteArray("garbage without signature"),
    };
    for (const QByteArray& input : inputs) {
        QByteArray buffer = input;
        LogCapture log;
        EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
        EXPECT_EQ(buffer, input);
        EXPECT_EQ(log.count(), 0);
    }
}

TEST(DataFrameTest, ResynchronisesAfterGarbage)
{
    QByteArray buffer = QByteArray("12345") + DataFrame("abc").toByteArray();
    LogCapture log;
    const DataFrame frame = DataFrame::readFrom(&buffer, kMax);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), QByteArray("abc"));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_EQ(log.texts(QtCriticalMsg),
              QStringList{QStringLiteral("Data frame signature  \"ROVOVOZ:\"  found at index 5  while expected at "
                                         "zero index. All previous data will be ignored.")});
}

TEST(DataFrameTest, ImpossibleLengthCostsOnlyTheSignature)
{
    for (qint32 length : {-1, kMax + 1}) {
        // The next genuine frame starts inside the skipped header's payload area.
        QByteArray buffer = header(length, 0) + DataFrame("xyz").toByteArray();
        LogCapture log;
        const DataFrame frame = DataFrame::readFrom(&buffer, kMax);
        ASSERT_FALSE(frame.isNull()) << length;
        EXPECT_EQ(frame.data(), QByteArray("xyz"));
        const QStringList texts = log.texts(QtCriticalMsg);
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts.at(0), QStringLiteral("Invalid dataLength: %1").arg(length));
        EXPECT_TRUE(texts.at(1).contains(QStringLiteral("found at index 8 ")));
    }
    QByteArray alone = header(-1, 0);
    LogCapture log;
    EXPECT_TRUE(DataFrame::readFrom(&alone, kMax).isNull());
    EXPECT_EQ(alone, header(-1, 0).mid(8));
}

TEST(DataFrameTest, ManyImpossibleHeadersDoNotRecurse)
{
    QByteArray buffer;
    for (int i = 0; i < 200000; ++i) {
        buffer += header(-1, 0);
    }
    buffer += DataFrame("ok").toByteArray();
    LogCapture log;
    const DataFrame frame = DataFrame::readFrom(&buffer, kMax);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), QByteArray("ok"));
}

TEST(DataFrameTest, MaximumLengthIsAcceptedAndAwaited)
{
    const QByteArray payload(64, 'p');
    QByteArray buffer = DataFrame(payload).toByteArray();
    QByteArray partial = buffer.left(40);
    EXPECT_TRUE(DataFrame::readFrom(&partial, 64).isNull());
    EXPECT_EQ(partial.size(), 40);
    const DataFrame frame = DataFrame::readFrom(&buffer, 64);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.data(), payload);
}

TEST(DataFrameTest, TwoFramesComeOutInTwoCalls)
{
    QByteArray buffer = DataFrame("one").toByteArray() + DataFrame("two").toByteArray();
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), QByteArray("one"));
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), QByteArray("two"));
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
}

TEST(DataFrameTest, WrongChecksumDropsExactlyThatFrame)
{
    QByteArray buffer = header(3, 96355) + "abc" + DataFrame("next").toByteArray();
    LogCapture log;
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList{QStringLiteral("Wrong checksum: 96354 , while 96355 expected")});
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), QByteArray("next"));
}

}  // namespace
