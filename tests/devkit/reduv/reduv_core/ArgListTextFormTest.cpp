/*
 * Checks how an ArgList is turned into text, in full and cut for the log, and how type codes map
 * to names. The expected texts are written out by hand for single items, while the cut form is
 * checked against the full form of the same list. Several lists are parsed from raw bytes because
 * the appenders would not produce them, such as a Bool with byte 2 or text that is not valid
 * UTF-8.
 */
#include "ArgList.h"
#include "ArgType.h"

#include <QSize>

#include "TestBytes.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

QString textOf(const char* bytes)
{
    ArgList list;
    EXPECT_TRUE(ArgList::fromByteArray(bytesFromHex(bytes), &list)) << bytes;
    return list.toString();
}

TEST(ArgListTextFormTest, WorkedExample)
{
    ArgList nested;
    nested.appendBool(true);
    ArgList list;
    list.appendInt32(5);
    list.appendString(QStringLiteral("abc"));
    list.appendInt64List({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
    list.appendArgList(nested);
    // Ten elements are too many to show, so the first three and last three stand around the dots.
    // The number in parentheses is the full count.
    EXPECT_EQ(list.toString(),
        QStringLiteral("ArgList[Int32:5, String[abc], Int64List(10)[1, 2, 3 .. 8, 9, 10], ArgList[Bool:true]]"));
}

TEST(ArgListTextFormTest, ItemTexts)
{
    // Any Bool byte but 0 prints as true, and ByteArray elements print as signed numbers, so FF is
    // -1. Strings are not quoted or escaped: a text holding a comma or a bracket looks like part
    // of the notation, so this form cannot be parsed back. The two Int16List rows mark the
    // boundary, with seven elements shown whole and eight shortened.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        { "", "ArgList[]" },
        { "16 00 00 00 00", "ArgList[ArgList[]]" },
        { "01 02", "ArgList[Bool:true]" },
        { "01 00", "ArgList[Bool:false]" },
        { "02 FF", "ArgList[Int8:-1]" },
        { "03 FF", "ArgList[UInt8:255]" },
        { "04 FE FF", "ArgList[Int16:-2]" },
        { "05 FE FF", "ArgList[UInt16:65534]" },
        { "07 FF FF FF FF", "ArgList[UInt32:4294967295]" },
        { "09 FF FF FF FF FF FF FF FF", "ArgList[UInt64:18446744073709551615]" },
        { "0A CD CC CC 3D", "ArgList[Float:0.1]" },
        { "0B 00 00 00 00 00 00 F8 3F", "ArgList[Double:1.5]" },
        { "0C 01 00 00 00 FF", "ArgList[Int8List(1)[-1]]" },
        { "0D 01 00 00 00 FF", "ArgList[UInt8List(1)[255]]" },
        { "18 02 00 00 00 41 FF", "ArgList[ByteArray(2)[65, -1]]" },
        { "18 00 00 00 00", "ArgList[ByteArray(0)[]]" },
        { "1A 05 00 00 00 61 2C 20 62 5D", "ArgList[String[a, b]]]" },
        { "1B 02 00 00 00 01 00 00 00 61 00 00 00 00", "ArgList[StringList[a, ]]" },
        { "1C 01 00 00 00 FE FF FF FF", "ArgList[Point[1, -2]]" },
        { "1E 80 02 00 00 E0 01 00 00", "ArgList[Size[640, 480]]" },
        { "22 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", "ArgList[Rect[1, 2, 3x4]]" },
        { "14 01 00 00 00 00 00 C0 3F", "ArgList[FloatList(1)[1.5]]" },
        { "0E 07 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00", "ArgList[Int16List(7)[1, 2, 3, 4, 5, 6, 7]]" },
        { "0E 08 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00",
            "ArgList[Int16List(8)[1, 2, 3 .. 6, 7, 8]]" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

TEST(ArgListTextFormTest, DoublesInGeneralNotation)
{
    // Six significant digits are kept, so 123456 prints whole while 1234567 is rounded to
    // 1.23457e+06. Small values switch to an exponent below 0.0001.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        { 1234567, "Double:1.23457e+06" },
        { 1e20, "Double:1e+20" },
        { 0.1, "Double:0.1" },
        { 0.0001, "Double:0.0001" },
        { 0.00001, "Double:1e-05" },
        { 123456, "Double:123456" },
    };
    for (const auto& c : cases) {
        ArgList list;
        list.appendDouble(c.value);
        EXPECT_EQ(list.toString(), QStringLiteral("ArgList[%1]").arg(QLatin1String(c.text)));
    }
}

TEST(ArgListTextFormTest, LogTextIsCutAfterItsLimit)
{
    auto expectCut = [](const ArgList& list) {
        const QString full = list.toString();
        ASSERT_GT(full.size(), ArgList::kLogTextLimit);
        // The cut text must be an exact prefix of the full one, kLogTextLimit UTF-16 units long,
        // followed by the list's size in bytes rather than characters. For the thousand Bool items
        // the ending is "... (2000 bytes)".
        EXPECT_EQ(list.toLogString(),
            full.left(ArgList::kLogTextLimit) + QStringLiteral("... (%1 bytes)").arg(list.toByteArray().size()));
    };
    ArgList bools;
    for (int i = 0; i < 1000; ++i) {
        bools.appendBool(i % 3 == 0);
    }
    expectCut(bools);

    // One long string of characters of one to four UTF-8 bytes, alone and nested.
    QString text;
    for (int i = 0; i < 6000; ++i) {
        // Takes one character per step. The last of the four is a surrogate pair in UTF-16, so it
        // needs two units, and 6000 steps make 7500 units from 15000 UTF-8 bytes. Characters and
        // bytes thus drift apart, which would expose a cut that mixes them up.
        text += QString::fromUtf8("a\u00e9\u20ac\U0001F600").mid(i % 4, 1 + (i % 4 == 3));
    }
    ArgList strings;
    strings.appendString(text);
    expectCut(strings);
    ArgList stringList;
    // The extra item in front moves the long text along, so the cut meets the character pattern at
    // another place; the nested list below moves it again.
    stringList.appendStringList({ QStringLiteral("x"), text, text });
    expectCut(stringList);
    ArgList nested;
    nested.appendInt32(1);
    nested.appendArgList(stringList);
    expectCut(nested);

    // Bytes that are no valid UTF-8 are cut where the whole text would be.
    QByteArray broken;
    for (int i = 0; i < 3000; ++i) {
        // Adds the first 1 to 10 bytes of the pattern in turn, which breaks multi-byte sequences
        // at different points. The decoder's replacement characters must come out the same in the
        // cut text as in the full one.
        broken += QByteArray("\xE2\x82\xAC\xE2\x82x\xF0\x9F\x98\xFF", 10).left(1 + i % 10);
    }
    const qint32 length = qint32(broken.size());
    ArgList brokenString;
    // Assembled by hand, since appendString takes a QString and could not carry these broken
    // bytes.
    ASSERT_TRUE(ArgList::fromByteArray(
        QByteArray(1, char(ArgType::String)) + QByteArray(reinterpret_cast<const char*>(&length), 4) + broken,
        &brokenString));
    expectCut(brokenString);

    // Short texts are the whole text form.
    ArgList small;
    small.appendInt32(5);
    small.appendString(QStringLiteral("abc"));
    EXPECT_EQ(small.toLogString(), small.toString());
    EXPECT_EQ(ArgList().toLogString(), QStringLiteral("ArgList[]"));
}

TEST(ArgListTextFormTest, LogTextOfAFullSizeBody)
{
    // 8 MiB of Bool items: the whole text form would be some 44 million characters.
    QByteArray body(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); i += 2) {
        // Each turn writes a type code and a value byte, and i % 4 makes the values alternate
        // between true and false.
        body[i] = char(ArgType::Bool);
        body[i + 1] = char(i % 4 == 0);
    }
    ArgList list;
    ASSERT_TRUE(ArgList::fromByteArray(body, &list));
    const QString text = list.toLogString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("ArgList[Bool:true, Bool:false, Bool:true, ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("... (8388608 bytes)")));
    // The length is fixed by the limit and the ending alone, however long the list is.
    EXPECT_EQ(text.size(), ArgList::kLogTextLimit + QStringLiteral("... (8388608 bytes)").size());
}

TEST(ArgTypeTest, FromIntAndNames)
{
    // Codes just outside the range 0 to 35 become Invalid rather than keeping their number.
    EXPECT_EQ(ArgType::fromInt(36).value(), ArgType::Invalid);
    EXPECT_EQ(ArgType::fromInt(-1).value(), ArgType::Invalid);
    EXPECT_EQ(ArgType::fromInt(0).name(), QStringLiteral("Invalid"));
    EXPECT_EQ(ArgType::fromInt(35).name(), QStringLiteral("RectF"));
    EXPECT_EQ(ArgType::fromInt(22).name(), QStringLiteral("ArgList"));
    EXPECT_EQ(ArgType::fromInt(25).name(), QStringLiteral("ByteArrayList"));
}

TEST(ArgTypeTest, EveryCodeHasItsName)
{
    QStringList names;
    for (int code = 0; code <= 35; ++code) {
        names << ArgType::fromInt(code).name();
    }
    // The position of a name in this text is its code, so a name added, lost or swapped shows up
    // as a difference.
    EXPECT_EQ(names.join(QLatin1Char(' ')),
        QStringLiteral("Invalid Bool Int8 UInt8 Int16 UInt16 Int32 UInt32 Int64 UInt64 Float Double Int8List "
                       "UInt8List Int16List UInt16List Int32List UInt32List Int64List UInt64List FloatList "
                       "DoubleList ArgList BitArray ByteArray ByteArrayList String StringList Point PointF Size "
                       "SizeF Line LineF Rect RectF"));
    // A value fromInt never gives prints as its number.
    EXPECT_EQ(ArgType(ArgType::Value(200)).name(), QStringLiteral("200"));
}

} // namespace
