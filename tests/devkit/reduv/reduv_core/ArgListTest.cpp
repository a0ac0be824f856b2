/*
 * Pins down the byte format of ArgList and the behaviour of its parser, getters, appenders and
 * removal. An item is one type code byte followed by a little-endian payload, and items of
 * variable size put a four-byte length or count first. Most tests build a list by appends or from
 * hex text and then compare bytes, counts or values read back. Indexes count items, not bytes, so
 * the list must keep an offset for each item right through parsing, appending and removing.
 * Refused input must leave the list or the output value as it was.
 */
#include "ArgList.h"
#include "ArgType.h"

#include <QSize>

#include "LogCapture.h"
#include "TestBytes.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

// A failed parse is reported with the bytes in hex, but the test goes on with the list as it
// stands, because EXPECT does not return.
ArgList parsed(const QByteArray& bytes)
{
    ArgList list;
    EXPECT_TRUE(ArgList::fromByteArray(bytes, &list)) << bytes.toHex(' ').constData();
    return list;
}

// Gives only the verdict and reports nothing itself, so it serves both accepted and rejected
// input.
bool valid(const QByteArray& bytes)
{
    ArgList list;
    return ArgList::fromByteArray(bytes, &list);
}

TEST(ArgListTest, WorkedExampleIsByteExact)
{
    ArgList list;
    list.appendInt32(5);
    list.appendString(QStringLiteral("abc"));
    // Code 06 with its four bytes fills offsets 0 to 4. Code 1A follows, with the byte length 3
    // and then the letters, which makes 13 bytes for two items.
    EXPECT_EQ(list.toByteArray(), bytesFromHex("06 05 00 00 00 1A 03 00 00 00 61 62 63"));
    EXPECT_EQ(list.count(), 2);

    ArgList read = parsed(bytesFromHex("06 05 00 00 00 1A 03 00 00 00 61 62 63"));
    qint32 number = 0;
    QString text;
    EXPECT_TRUE(read.getInt32(0, &number));
    EXPECT_TRUE(read.getString(1, &text));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(text, QStringLiteral("abc"));
    // Removing the first item shows the second one starts at offset 5.
    EXPECT_TRUE(read.removeAt(0));
    EXPECT_EQ(read.toByteArray(), bytesFromHex("1A 03 00 00 00 61 62 63"));
}

TEST(ArgListTest, EmptyListIsEmptyBytes)
{
    ArgList list = parsed(QByteArray());
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(ArgList().toByteArray().isEmpty());
}

TEST(ArgListTest, AppendersWriteLittleEndianPayloads)
{
    ArgList list;
    list.appendBool(true);
    list.appendInt8(-2);
    list.appendInt16(-2);
    list.appendUInt16(0xABCD);
    list.appendUInt32(0x01020304u);
    list.appendInt64(-1);
    list.appendDouble(1.0);
    list.appendInt16List({ 1, -1 });
    list.appendInt64List({});
    list.appendByteArray(QByteArray("\x41\xFF", 2));
    list.appendStringList({ QStringLiteral("a"), QString() });
    list.appendSize(QSize(640, 480));
    // One row per append. The Int16List row holds the count 2 and then two bytes per element; the
    // StringList row holds a count and then a separate byte length for each string, 0 for the null
    // one. Size stores 640 as 80 02 00 00, since 0x280 is 640.
    EXPECT_EQ(list.toByteArray(),
        bytesFromHex("01 01"
                     "02 FE"
                     "04 FE FF"
                     "05 CD AB"
                     "07 04 03 02 01"
                     "08 FF FF FF FF FF FF FF FF"
                     "0B 00 00 00 00 00 00 F0 3F"
                     "0E 02 00 00 00 01 00 FF FF"
                     "12 00 00 00 00"
                     "18 02 00 00 00 41 FF"
                     "1B 02 00 00 00 01 00 00 00 61 00 00 00 00"
                     "1E 80 02 00 00 E0 01 00 00"));
    ArgList again = parsed(list.toByteArray());
    EXPECT_EQ(again.count(), 12);
    EXPECT_EQ(again.toByteArray(), list.toByteArray());
}

TEST(ArgListTest, NestedListCarriesOnlyTheBuffer)
{
    ArgList inner;
    inner.appendBool(false);
    ArgList outer;
    outer.appendArgList(inner);
    outer.appendArgList(ArgList());
    EXPECT_EQ(outer.toByteArray(), bytesFromHex("16 02 00 00 00 01 00 16 00 00 00 00"));
    ArgList read;
    // The parsed list is a temporary that is gone after this statement, so the nested list read
    // from it must remain usable without its source.
    ASSERT_TRUE(parsed(outer.toByteArray()).getArgList(0, &read));
    bool value = true;
    EXPECT_TRUE(read.getBool(0, &value));
    EXPECT_FALSE(value);
    // Reuses the list filled above; the count of 0 shows that the old Bool item is replaced, not
    // kept.
    ASSERT_TRUE(outer.getArgList(1, &read));
    EXPECT_EQ(read.count(), 0);
}

TEST(ArgListTest, ParserRejectsMalformedBuffers)
{
    struct Case {
        const char* bytes;
        bool valid;
    };
    // Nearly every rejected row differs from a well-formed item in one point, such as a length, a
    // count or a missing byte. In the row with count 7F FF FF FF, the elements would take
    // 2147483647 times 8 bytes, which no longer fits in 32 bits, so the size check must not wrap
    // around.
    const Case cases[] = {
        { "06 05 00 00 00", true }, { "06 05 00 00", false }, // one byte short
        { "06 05 00 00 00 00", false }, // one byte too many
        { "18 FB FF FF FF", false }, // ByteArray length -5
        { "1A FB FF FF FF", false }, // String length -5
        { "0C FB FF FF FF", false }, // Int8List length -5
        { "16 FB FF FF FF", false }, // nested ArgList length -5
        { "12 FF FF FF FF", false }, // list count -1
        { "1B FF FF FF FF", false }, // StringList count -1
        { "1B 01 00 00 00 FF FF FF FF", false }, // negative string inside a StringList
        { "1B 01 00 00 00 05 00 00 00 61", false }, { "1A 00 00 00 00", true }, { "1B 00 00 00 00", true },
        { "16 00 00 00 00", true }, { "16 01 00 00 00 00", false }, // nested bytes are no list (Invalid code)
        { "16 05 00 00 00 06 05 00 00", false }, // nested runs past the outer item
        { "18 05 00 00 00 01 02", false }, // payload past the end
        { "0E 02 00 00 00 01 00", false },
        { "12 FF FF FF 7F", false }, // huge count, no bytes: rejected without allocation
        { "06", false }, { "18 01 00", false }, // length field cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valid(bytesFromHex(c.bytes)), c.valid) << c.bytes;
    }
}

TEST(ArgListTest, TypeCodesWithoutGettersAreStillAccepted)
{
    // UInt8, UInt64, Float, Int8List, UInt8List, UInt16List, Point, Rect
    const char* accepted[] = {
        "03 FF",
        "09 01 02 03 04 05 06 07 08",
        "0A 00 00 80 3F",
        "0C 01 00 00 00 FF",
        "0D 01 00 00 00 FF",
        "0F 01 00 00 00 FF FF",
        "1C 01 00 00 00 02 00 00 00",
        "22 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00",
    };
    for (const char* bytes : accepted) {
        EXPECT_TRUE(valid(bytesFromHex(bytes))) << bytes;
    }
    // Codes 23, 25, 29, 31, 32, 33 and 35 have names but are not accepted as items; 0 is Invalid
    // and those from 36 up have no name. Codes from 128 up turn negative where char is signed, so
    // the parser has to treat the byte as unsigned.
    for (int code : { 0, 23, 25, 29, 31, 32, 33, 35, 36, 127, 128, 200, 255 }) {
        QByteArray bytes(1, char(code));
        bytes.append(QByteArray(16, '\0'));
        EXPECT_FALSE(valid(bytes)) << code;
    }
}

TEST(ArgListTest, FailedParseLeavesTargetUntouched)
{
    ArgList list;
    list.appendInt32(9);
    // The Int32 code is followed by one byte of the four it needs. The target already holds a 9,
    // which would be lost if the parser wrote to it before the whole buffer had passed.
    EXPECT_FALSE(ArgList::fromByteArray(bytesFromHex("06 05"), &list));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.toByteArray(), bytesFromHex("06 09 00 00 00"));
}

TEST(ArgListTest, GettersAreTypeExact)
{
    // Four items: Int32 5, UInt16 65535, Int8 1 and Bool with byte 2. No getter converts, so an
    // Int32 is not widened to Int64 and a UInt16 is not read as Int16 although both are two bytes
    // wide.
    ArgList list = parsed(bytesFromHex("06 05 00 00 00 05 FF FF 02 01 01 02"));
    qint64 i64 = 42;
    qint16 i16 = 42;
    bool flag = false;
    EXPECT_FALSE(list.getInt64(0, &i64));
    // The 42 set beforehand shows that a refused getter does not write to its output.
    EXPECT_EQ(i64, 42);
    EXPECT_FALSE(list.getInt16(1, &i16));
    EXPECT_EQ(i16, 42);
    EXPECT_FALSE(list.getBool(2, &flag));
    EXPECT_TRUE(list.getBool(3, &flag)); // byte 2 reads as true
    EXPECT_TRUE(flag);
    qint32 i32 = 7;
    EXPECT_FALSE(list.getInt32(-1, &i32));
    EXPECT_FALSE(list.getInt32(4, &i32));
    EXPECT_EQ(i32, 7);
}

TEST(ArgListTest, ListGettersCopyElements)
{
    // The same four FF bytes read as -1 in the Int32List and as 4294967295 in the UInt32List. The
    // float bytes 00 00 C0 3F are 1.5, a value that binary holds exactly, so comparing with == is
    // sound.
    ArgList list = parsed(bytesFromHex("10 02 00 00 00 FF FF FF FF 01 00 00 00"
                                       "11 01 00 00 00 FF FF FF FF"
                                       "13 01 00 00 00 FF FF FF FF FF FF FF FF"
                                       "14 01 00 00 00 00 00 C0 3F"
                                       "15 01 00 00 00 00 00 00 00 00 00 F8 3F"
                                       "1B 00 00 00 00"));
    QList<qint32> i32;
    QList<quint32> u32;
    QList<quint64> u64;
    QList<float> f;
    QList<double> d;
    ASSERT_TRUE(list.getInt32List(0, &i32));
    EXPECT_EQ(i32, (QList<qint32> { -1, 1 }));
    ASSERT_TRUE(list.getUInt32List(1, &u32));
    EXPECT_EQ(u32, QList<quint32> { 0xFFFFFFFFu });
    ASSERT_TRUE(list.getUInt64List(2, &u64));
    EXPECT_EQ(u64, QList<quint64> { ~quint64(0) });
    ASSERT_TRUE(list.getFloatList(3, &f));
    EXPECT_EQ(f, QList<float> { 1.5f });
    ASSERT_TRUE(list.getDoubleList(4, &d));
    EXPECT_EQ(d, QList<double> { 1.5 });
    // Starts with an entry so that the check below proves the getter replaces the contents, even
    // when the item is an empty list.
    QStringList texts { QStringLiteral("old") };
    ASSERT_TRUE(list.getStringList(5, &texts));
    EXPECT_TRUE(texts.isEmpty());
}

TEST(ArgListTest, RemoveAtKeepsOffsetsRight)
{
    ArgList list;
    list.appendInt32(1);
    list.appendString(QStringLiteral("middle"));
    list.appendInt64(3);
    ArgList expected;
    expected.appendInt32(1);
    expected.appendInt64(3);

    EXPECT_FALSE(list.removeAt(-1));
    EXPECT_FALSE(list.removeAt(3));
    EXPECT_TRUE(list.removeAt(1));
    // The Int32 takes 5 bytes and the string 11, so the Int64 began at offset 16 and must now be
    // found at 5. Comparing bytes alone would miss a stale offset, hence the read by index that
    // follows.
    EXPECT_EQ(list.toByteArray(), expected.toByteArray());
    qint64 third = 0;
    EXPECT_TRUE(list.getInt64(1, &third));
    EXPECT_EQ(third, 3);
    list.appendBool(true); // appends after the corrected offsets
    bool flag = false;
    EXPECT_TRUE(list.getBool(2, &flag));

    EXPECT_TRUE(list.removeLast());
    EXPECT_TRUE(list.removeLast());
    EXPECT_TRUE(list.removeLast());
    // The list is empty by now, and removing from an empty list reports false.
    EXPECT_FALSE(list.removeLast());
    EXPECT_TRUE(list.toByteArray().isEmpty());
}

TEST(ArgListTest, DeepNestingIsCappedNotRecursedIntoTheStack)
{
    // depth levels of nested headers around an empty list
    auto nested = [](int depth) {
        // Wraps from the inside out: the first turn gives a header of length 0, and each further
        // turn puts a header in front whose length is all the bytes so far. Depth 3 is thus 15
        // bytes with lengths 10, 5 and 0. The length is copied in host byte order, which suits the
        // format only on a little-endian machine.
        QByteArray bytes;
        for (int i = 0; i < depth; ++i) {
            QByteArray outer(1, char(ArgType::ArgList));
            const qint32 length = qint32(bytes.size());
            outer.append(reinterpret_cast<const char*>(&length), 4);
            bytes = outer + bytes;
        }
        return bytes;
    };
    // The limit itself is still accepted; one level more is not.
    EXPECT_TRUE(valid(nested(ArgList::kMaxNestingDepth)));
    EXPECT_FALSE(valid(nested(ArgList::kMaxNestingDepth + 1)));

    // A few megabytes of headers: every header claims the rest of the buffer.
    const int depth = 1 << 20;
    QByteArray deep(qsizetype(depth) * 5, Qt::Uninitialized);
    for (int i = 0; i < depth; ++i) {
        // Header i leaves out itself and those before it, so the first claims 5242875 of the
        // 5242880 bytes and the last claims 0. All lengths agree with the buffer, which leaves the
        // depth as the only ground for rejection. Filling one buffer in place avoids copying
        // everything again for each of the million levels.
        const qint32 length = qint32(deep.size() - (i + 1) * 5);
        deep[i * 5] = char(ArgType::ArgList);
        memcpy(deep.data() + i * 5 + 1, &length, 4);
    }
    EXPECT_FALSE(valid(deep));
}

TEST(ArgListTest, OversizedValueIsRefusedNotTruncated)
{
    // With 32-bit pointers a QByteArray cannot hold 2 GiB, so there is nothing to test.
    if (sizeof(void*) < 8) {
        GTEST_SKIP();
    }
    QByteArray huge;
    try {
        huge = QByteArray(qsizetype(1) << 31, Qt::Uninitialized); // one byte more than the field holds
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "not enough memory";
    }
    ArgList list;
    list.appendInt8(1);
    list.appendByteArray(huge);
    // The Int8 item, two bytes long, is all that remains: a refused append must leave neither a
    // type code nor part of a length behind.
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.toByteArray().size(), 2);

    // Each length fits, but the list would outgrow what a nested item or a frame can carry.
    LogCapture log;
    // With its 5-byte header this item would come to exactly kMaxSize, but the two bytes already
    // in the list push the total over. fromRawData borrows the memory of huge instead of copying
    // it, so huge has to stay alive and unchanged.
    list.appendByteArray(QByteArray::fromRawData(huge.constData(), ArgList::kMaxSize - 5));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.toByteArray().size(), 2);
    // The capture starts after the first refusal, so the single message belongs to the second.
    EXPECT_EQ(log.texts(QtCriticalMsg).size(), 1);
    ArgList parsedHuge;
    EXPECT_FALSE(ArgList::fromByteArray(huge, &parsedHuge));
}

TEST(ArgListTest, ListNestedBeyondTheLimitIsNotWritten)
{
    // Built by appends, each level one deeper, down to the deepest list a reader accepts.
    ArgList deepest;
    for (int level = 0; level < ArgList::kMaxNestingDepth; ++level) {
        ArgList outer;
        outer.appendArgList(deepest);
        // Stops at once if a level is refused: outer would then be empty, and the following turns
        // would quietly build a shallower list than intended.
        ASSERT_EQ(outer.count(), 1) << level;
        deepest = outer;
    }
    EXPECT_TRUE(valid(deepest.toByteArray()));

    ArgList list;
    list.appendInt8(7);
    LogCapture log;
    // The list now has kMaxNestingDepth headers inside each other, and this append would add one
    // more. Refusing it here keeps the writer from producing bytes that the parser rejects.
    list.appendArgList(deepest);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.toByteArray(), bytesFromHex("02 07"));
    EXPECT_EQ(log.texts(QtCriticalMsg),
        QStringList { QStringLiteral("Cannot append an ArgList nested deeper than 64 levels") });
    EXPECT_TRUE(valid(list.toByteArray()));
}

// A record written in place as a ByteArray item is the same item as its bytes appended, and
// the list goes on normally after it.
TEST(ArgListTest, ByteArrayOfItemsIsWrittenInPlace)
{
    ArgList nested;
    nested.appendInt32(7);
    // The record takes 5 bytes for the Int32 and 305 for the ByteArray, 310 in all. The enclosing
    // length is therefore 36 01 00 00, which needs more than its lowest byte.
    nested.appendByteArray(QByteArray(300, 'x'));
    ArgList expected;
    expected.appendInt8(1);
    expected.appendByteArray(nested.toByteArray());
    expected.appendByteArray(QByteArray());
    expected.appendBool(true);

    ArgList list;
    list.appendInt8(1);
    list.appendByteArrayOfItems([](ArgList* items) {
        items->appendInt32(7);
        items->appendByteArray(QByteArray(300, 'x'));
    });
    // A callback that appends nothing still yields an item, the same as an empty ByteArray.
    list.appendByteArrayOfItems([](ArgList*) {});
    list.appendBool(true);
    EXPECT_EQ(list.toByteArray(), expected.toByteArray());
    // Items added inside the callback belong to the record and do not count in the outer list, so
    // the last Bool has index 3.
    EXPECT_EQ(list.count(), 4);
    bool flag = false;
    EXPECT_TRUE(list.getBool(3, &flag));
    EXPECT_TRUE(flag);
    QByteArray bytes;
    EXPECT_TRUE(list.getByteArray(1, &bytes));
    EXPECT_EQ(bytes, nested.toByteArray());
}

TEST(ArgListTest, ByteArrayViewShowsTheItemWhereItLies)
{
    ArgList list;
    list.appendInt32(5);
    list.appendByteArray("abc");
    list.appendByteArray(QByteArray());
    QByteArrayView view;
    ASSERT_TRUE(list.getByteArrayView(1, &view));
    EXPECT_EQ(view, QByteArrayView("abc"));
    // The Int32 fills bytes 0 to 4 and the ByteArray header bytes 5 to 9, so the payload begins at
    // 10. Equal pointers prove that nothing was copied; such a view depends on the list's buffer
    // staying in place.
    EXPECT_EQ(view.data(), list.toByteArray().constData() + 10);
    ASSERT_TRUE(list.getByteArrayView(2, &view));
    EXPECT_TRUE(view.isEmpty());
    // Index 0 is an Int32 and index 3 is past the end; both are refused.
    EXPECT_FALSE(list.getByteArrayView(0, &view));
    EXPECT_FALSE(list.getByteArrayView(3, &view));
}

// An attachment's chunk is most of its list and is handed out without a copy; any other item is
// copied and keeps no list alive.
TEST(ArgListTest, ByteArrayOfMostOfTheListSharesItsBytes)
{
    const QByteArray chunk(256 * 1024, 'c');
    struct Case {
        QByteArray other;
        bool isChunkShared;
        bool isOtherShared;
    };
    // In the first case the chunk is nearly the whole list and is shared, while the two-byte item
    // is copied. In the second the other item has 307200 of 569354 bytes, about 54 percent, so it
    // is shared and the chunk is copied despite its 256 KiB. The share of the list decides, not
    // the size alone.
    for (const Case& c :
        { Case { QByteArray("id"), true, false }, Case { QByteArray(300 * 1024, 'o'), false, true } }) {
        ArgList written;
        written.appendByteArray(c.other);
        written.appendByteArray(chunk);
        const ArgList list = parsed(written.toByteArray());
        const char* begin = list.toByteArray().constData();
        const char* end = begin + list.toByteArray().size();
        // A value is shared when its data pointer lies inside the list's own buffer; a copy has
        // memory elsewhere.
        const auto isInList
            = [&](const QByteArray& value) { return value.constData() >= begin && value.constData() < end; };
        QByteArray value;
        ASSERT_TRUE(list.getByteArray(1, &value));
        EXPECT_EQ(value, chunk);
        EXPECT_EQ(isInList(value), c.isChunkShared) << c.other.size();
        ASSERT_TRUE(list.getByteArray(0, &value));
        EXPECT_EQ(value, c.other);
        EXPECT_EQ(isInList(value), c.isOtherShared) << c.other.size();
    }
}

TEST(ArgListTest, LongListsKeepEveryOffset)
{
    // Past a few thousand items, and with items far larger than the smallest, so that
    // every way of collecting the offsets is used.
    for (const int bulk : { 1, 3000 }) {
        ArgList list;
        for (int i = 0; i < 2500; ++i) {
            list.appendInt32(i);
            // Every seventh string has bulk characters. With bulk 1 each group of three items
            // takes 13 bytes, 32500 in all; with 3000, the 358 long strings bring the list to
            // about 1.1 MB with the same 7500 items.
            list.appendString(QString(i % 7 == 0 ? bulk : 1, QLatin1Char('a' + i % 26)));
            list.appendBool(i % 2 == 0);
        }
        ArgList read = parsed(list.toByteArray());
        ASSERT_EQ(read.count(), 7500);
        for (int i = 0; i < 2500; ++i) {
            qint32 number = -1;
            QString text;
            // Starts as the opposite of the expected value, so a getter that returns true without
            // writing is noticed.
            bool flag = i % 2 != 0;
            ASSERT_TRUE(read.getInt32(3 * i, &number)) << i;
            ASSERT_TRUE(read.getString(3 * i + 1, &text)) << i;
            ASSERT_TRUE(read.getBool(3 * i + 2, &flag)) << i;
            EXPECT_EQ(number, i);
            EXPECT_EQ(text, QString(i % 7 == 0 ? bulk : 1, QLatin1Char('a' + i % 26)));
            EXPECT_EQ(flag, i % 2 == 0);
        }
        EXPECT_TRUE(read.removeAt(1));
        qint32 last = 0;
        // Removing one item leaves 7499, so this reads index 7496. That is the Int32 of the last
        // group, formerly at 3 * 2499 = 7497, and shows that the shift reached the far end of the
        // offsets.
        EXPECT_TRUE(read.getInt32(read.count() - 3, &last));
        EXPECT_EQ(last, 2499);
    }
}

} // namespace
