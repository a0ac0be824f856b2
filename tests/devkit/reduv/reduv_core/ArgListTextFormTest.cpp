#include "ArgList.h"
#include "ArgType.h"

#include <QSize>

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QString textOf(const char* bytes)
{
    ArgList list;
    EXPECT_TRUE(ArgList::fromByteArray(hex(bytes), &list)) << bytes;
    return list.toString();
}

TEST(ArgListTextFormTest, WorkedExample)
{
    ArgList nested;
    nested.appendBool(true);
    ArgList list;
    list.appendInt32(5);
    list.appendString(QStringLiteral("abc"));
    list.appendInt64List({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    list.appendArgList(nested);
    EXPECT_EQ(list.toString(),
              QStringLiteral("ArgList[Int32:5, String[abc], Int64List(10)[1, 2, 3 .. 8, 9, 10], ArgList[Bool:true]]"));
}

TEST(ArgListTextFormTest, ItemTexts)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", "ArgList[]"},
        {"16 00 00 00 00", "ArgList[ArgList[]]"},
        {"01 02", "ArgList[Bool:true]"},
        {"01 00", "ArgList[Bool:false]"},
        {"02 FF", "ArgList[Int8:-1]"},
        {"03 FF", "ArgList[UInt8:255]"},
        {"04 FE FF", "ArgList[Int16:-2]"},
        {"05 FE FF", "ArgList[UInt16:65534]"},
        {"07 FF FF FF FF", "ArgList[UInt32:4294967295]"},
        {"09 FF FF FF FF FF FF FF FF", "ArgList[UInt64:18446744073709551615]"},
        {"0A CD CC CC 3D", "ArgList[Float:0.1]"},
        {"0B 00 00 00 00 00 00 F8 3F", "ArgList[Double:1.5]"},
        {"0C 01 00 00 00 FF", "ArgList[Int8List(1)[-1]]"},
        {"0D 01 00 00 00 FF", "ArgList[UInt8List(1)[255]]"},
        {"18 02 00 00 00 41 FF", "ArgList[ByteArray(2)[65, -1]]"},
        {"18 00 00 00 00", "ArgList[ByteArray(0)[]]"},
        {"1A 05 00 00 00 61 2C 20 62 5D", "ArgList[String[a, b]]]"},
        {"1B 02 00 00 00 01 00 00 00 61 00 00 00 00", "ArgList[StringList[a, ]]"},
        {"1C 01 00 00 00 FE FF FF FF", "ArgList[Point[1, -2]]"},
        {"1E 80 02 00 00 E0 01 00 00", "ArgList[Size[640, 480]]"},
        {"22 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", "ArgList[Rect[1, 2, 3x4]]"},
        {"14 01 00 00 00 00 00 C0 3F", "ArgList[FloatList(1)[1.5]]"},
        {"0E 07 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00",
         "ArgList[Int16List(7)[1, 2, 3, 4, 5, 6, 7]]"},
        {"0E 08 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 00",
         "ArgList[Int16List(8)[1, 2, 3 .. 6, 7, 8]]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textOf(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

TEST(ArgListTextFormTest, DoublesInGeneralNotation)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234567, "Double:1.23457e+06"}, {1e20, "Double:1e+20"}, {0.1, "Double:0.1"},
        {0.0001, "Double:0.0001"}, {0.00001, "Double:1e-05"}, {123456, "Double:123456"},
    };
    for (const auto& c : cases) {
        ArgList list;
        list.appendDouble(c.value);
        EXPECT_EQ(list.toString(), QStringLiteral("ArgList[%1]").arg(QLatin1String(c.text)));
    }
}

TEST(ArgTypeTest, FromIntAndNames)
{
    EXPECT_EQ(ArgType::fromInt(36).value(), ArgType::Invalid);
    EXPECT_EQ(ArgType::fromInt(-1).value(), ArgType::Invalid);
    EXPECT_EQ(ArgType::fromInt(0).name(), QStringLiteral("Invalid"));
    EXPECT_EQ(ArgType::fromInt(35).name(), QStringLiteral("RectF"));
    EXPECT_EQ(ArgType::fromInt(22).name(), QStringLiteral("ArgList"));
    EXPECT_EQ(ArgType::fromInt(25).name(), QStringLiteral("ByteArrayList"));
}

}  // namespace
