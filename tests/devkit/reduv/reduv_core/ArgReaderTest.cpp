/*
 * Checks how ArgReader walks an ArgList item by item, given either a list or its bytes. Each read
 * names the type it expects at the next index and moves on only if the item has that type. The
 * first failure stores an error text and stops the reader, so a caller can do a run of reads and
 * check for an error once at the end.
 */
#include "ArgReader.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ArgReaderTest, InvalidBytesFailBeforeAnyRead)
{
    // The bytes fail to parse in the constructor, so the error is there before any read. Later
    // reads return default values and do not replace the text.
    ArgReader reader(QByteArray::fromHex("0605"));
    EXPECT_TRUE(reader.hasError());
    EXPECT_EQ(reader.errorText(), QStringLiteral("Cannot create ArgList from QByteArray"));
    EXPECT_FALSE(reader.hasNext());
    EXPECT_EQ(reader.readInt32(), 0);
    EXPECT_EQ(reader.readString(), QString());
    EXPECT_EQ(reader.errorText(), QStringLiteral("Cannot create ArgList from QByteArray"));
}

TEST(ArgReaderTest, EmptyBytesHaveNoErrorUntilRead)
{
    // Braces are needed: with parentheses, this line would declare a function. Empty bytes are a
    // valid list of no items, so only the read fails.
    ArgReader reader { QByteArray() };
    EXPECT_FALSE(reader.hasError());
    EXPECT_FALSE(reader.hasNext());
    EXPECT_EQ(reader.readInt32(), 0);
    EXPECT_EQ(reader.errorText(), QStringLiteral("Cannot read qint32 by index 0"));
}

TEST(ArgReaderTest, FirstFailureIsSticky)
{
    ArgList list;
    list.appendInt32(5);
    list.appendInt64(7);
    ArgReader reader(&list);
    EXPECT_TRUE(reader.hasNext());
    EXPECT_EQ(reader.readInt32(), 5);
    EXPECT_EQ(reader.readInt32(), 0);
    EXPECT_EQ(reader.errorText(), QStringLiteral("Cannot read qint32 by index 1"));
    EXPECT_EQ(reader.readInt64(), 0); // item 1 is an Int64, but the reader has stopped
    EXPECT_EQ(reader.errorText(), QStringLiteral("Cannot read qint32 by index 1"));
    // False although item 1 was never read: a loop on hasNext() ends after a failure instead of
    // spinning on the same item.
    EXPECT_FALSE(reader.hasNext());
}

TEST(ArgReaderTest, ReadsEveryTypeAndNamesTheMissingIndex)
{
    ArgList list;
    list.appendBool(true);
    list.appendInt8(-3);
    list.appendInt16(-4);
    // 65000 and 4000000000 lie above the signed maximum of their widths, so a signed read would
    // turn them negative.
    list.appendUInt16(65000);
    list.appendUInt32(4000000000u);
    list.appendSize(QSize(3, 4));
    list.appendByteArray("xy");
    list.appendInt16List({ 1, 2 });
    list.appendInt64List({ -1 });
    ArgReader reader(&list);
    EXPECT_TRUE(reader.readBool());
    EXPECT_EQ(reader.readInt8(), -3);
    EXPECT_EQ(reader.readInt16(), -4);
    EXPECT_EQ(reader.readUInt16(), 65000);
    EXPECT_EQ(reader.readUInt32(), 4000000000u);
    EXPECT_EQ(reader.readSize(), QSize(3, 4));
    EXPECT_EQ(reader.readByteArray(), QByteArray("xy"));
    EXPECT_EQ(reader.readInt16List(), (QList<qint16> { 1, 2 }));
    EXPECT_EQ(reader.readInt64List(), QList<qint64> { -1 });
    EXPECT_FALSE(reader.hasNext());
    EXPECT_FALSE(reader.hasError());
    // Nine items fill indexes 0 to 8, so this read fails at 9. The fallback is a default QSize,
    // which is -1 by -1, not 0 by 0.
    const QSize failed = reader.readSize();
    EXPECT_EQ(failed.width(), -1);
    EXPECT_EQ(failed.height(), -1);
    EXPECT_EQ(reader.errorText(), QStringLiteral("Cannot read QSize by index 9"));
}

TEST(ArgReaderTest, NoConversionBetweenBoolAndInt8)
{
    ArgList list;
    list.appendBool(true);
    ArgReader asInt8(&list);
    asInt8.readInt8();
    EXPECT_EQ(asInt8.errorText(), QStringLiteral("Cannot read qint8 by index 0"));

    ArgList other;
    other.appendInt8(1);
    ArgReader asBool(&other);
    // False is also the fallback value, so only the error text proves that the item was refused.
    EXPECT_FALSE(asBool.readBool());
    EXPECT_EQ(asBool.errorText(), QStringLiteral("Cannot read bool by index 0"));
}

TEST(ArgReaderTest, TextForm)
{
    ArgList list;
    list.appendInt32(5);
    ArgReader reader(&list);
    reader.readString();
    // The index stays at 0 because a failed read does not consume its item.
    EXPECT_EQ(reader.toString(),
        QStringLiteral(
            "ArgReader[m_args=ArgList[Int32:5], m_nextIndex=0, m_errorText=Cannot read QString by index 0]"));
}

TEST(ArgReaderTest, TextFormOfALargeListIsCut)
{
    ArgList list;
    for (int i = 0; i < 3000; ++i) {
        list.appendBool(true);
    }
    ArgReader reader(list.toByteArray());
    reader.readInt32();
    const QString text = reader.toString();
    // Each Bool takes two bytes, tag and value, so 3000 of them make the 6000 bytes named in the
    // cut text.
    EXPECT_EQ(text,
        QStringLiteral("ArgReader[m_args=%1, m_nextIndex=0, m_errorText=Cannot read qint32 by index 0]")
            .arg(list.toLogString()));
    EXPECT_TRUE(text.contains(QStringLiteral("... (6000 bytes)")));
}

} // namespace
