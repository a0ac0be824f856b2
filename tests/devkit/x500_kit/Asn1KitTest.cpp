/*
 * Checks how ASN.1 lengths, tags and lists of elements turn into octets and are read back from
 * them. Most of the checks are rows of a table that give the octets as hex; bytesFromHex makes
 * them the input or the expected output, and a failure mostly prints the row's name or hex. The
 * builders are tested from calls to bytes, the readers from bytes to values, including cut-off,
 * oversized and wrongly tagged input. No test shares state with another, so they run in any order.
 */
#include "Asn1ArgList.h"
#include "Asn1Length.h"
#include "Asn1Tag.h"

#include "LogCapture.h"
#include "TestBytes.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace asn1_kit_test {

// One row: append runs on a new, empty list and has to leave exactly the octets of hex in it. The
// std::function lets lambdas that capture something stand in one table with those that capture
// nothing.
struct AppendCase {
    const char* name;
    std::function<void(Asn1ArgList&)> append;
    const char* hex;
};

TEST(Asn1ArgListTest, AppendersWriteTheirElementsByteForByte)
{
    // One character but two octets in UTF-8, C3 A9, so a length counted in characters would show
    // up as 01 instead of 02.
    const QString eAcute(QChar(0x00E9));
    // Integers are two's complement in the fewest octets that keep the sign: 128 needs a leading
    // 00, because 80 alone would read as -128, and -129 becomes FF 7F.
    const AppendCase cases[] = {
        { "integer 0", [](Asn1ArgList& l) { l.appendInteger(0); }, "02 01 00" },
        { "integer 3", [](Asn1ArgList& l) { l.appendInteger(3); }, "02 01 03" },
        { "integer 127", [](Asn1ArgList& l) { l.appendInteger(127); }, "02 01 7F" },
        { "integer 128", [](Asn1ArgList& l) { l.appendInteger(128); }, "02 02 00 80" },
        { "integer 256", [](Asn1ArgList& l) { l.appendInteger(256); }, "02 02 01 00" },
        { "integer 65536", [](Asn1ArgList& l) { l.appendInteger(65536); }, "02 03 01 00 00" },
        { "integer -1", [](Asn1ArgList& l) { l.appendInteger(-1); }, "02 01 FF" },
        { "integer -129", [](Asn1ArgList& l) { l.appendInteger(-129); }, "02 02 FF 7F" },
        { "integer max", [](Asn1ArgList& l) { l.appendInteger(2147483647); }, "02 04 7F FF FF FF" },
        { "enumerated 2", [](Asn1ArgList& l) { l.appendEnumerated(2); }, "0A 01 02" },
        { "empty octets", [](Asn1ArgList& l) { l.appendOctetString(QByteArray()); }, "04 00" },
        { "empty sequence", [](Asn1ArgList& l) { l.appendSequence(Asn1ArgList()); }, "30 00" },
        { "boolean true", [](Asn1ArgList& l) { l.appendBoolean(true); }, "01 01 FF" },
        { "boolean false", [](Asn1ArgList& l) { l.appendBoolean(false); }, "01 01 00" },
        { "null", [](Asn1ArgList& l) { l.appendNull(); }, "05 00" },
        { "utf-8 text", [eAcute](Asn1ArgList& l) { l.appendOctetString(eAcute); }, "04 02 C3 A9" },
        { "context text", [eAcute](Asn1ArgList& l) { l.appendContextSpecific(0, eAcute); }, "80 02 C3 A9" },
        { "context list",
            [](Asn1ArgList& l) {
                // The inner list's octets 05 00 become the content. The tag A3 is the context
                // class 80, the constructed bit 20 and the number 3 added up, whereas text under
                // number 0 stays primitive and gives 80.
                Asn1ArgList inner;
                inner.appendNull();
                l.appendContextSpecific(3, inner);
            },
            "A3 02 05 00" },
        { "set",
            [](Asn1ArgList& l) {
                Asn1ArgList inner;
                inner.appendInteger(1);
                l.appendSet(inner);
            },
            "31 03 02 01 01" },
    };
    for (const AppendCase& c : cases) {
        Asn1ArgList list;
        c.append(list);
        EXPECT_EQ(list.toByteArray(), bytesFromHex(c.hex)) << c.name;
        // Nested elements don't count: the context list holds a null inside, yet the outer list
        // still has one element.
        EXPECT_EQ(list.count(), 1) << c.name;
    }
}

TEST(Asn1LengthTest, WritesTheFewestOctetsAndReadsBackWhatItWrote)
{
    // Up to 127 the length is a single octet. From 128 on, the first octet is 80 plus the number
    // of octets that follow, so 256 gives 82 01 00. The rows step from two following octets at
    // 65535 straight to four at 65536.
    const struct {
        quint32 value;
        const char* hex;
    } cases[] = {
        { 0, "00" },
        { 127, "7F" },
        { 128, "81 80" },
        { 255, "81 FF" },
        { 256, "82 01 00" },
        { 65535, "82 FF FF" },
        { 65536, "84 00 01 00 00" },
        { 0xFFFFFFFF, "84 FF FF FF FF" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Asn1Length(c.value).toByteArray(), bytesFromHex(c.hex)) << c.value;
        const Asn1Length read = Asn1Length::fromByteArray(bytesFromHex(c.hex));
        EXPECT_FALSE(read.isNull());
        EXPECT_EQ(read.value(), c.value);
    }
}

TEST(Asn1LengthTest, ReadsOneToFourLengthOctetsAndKeepsTheirCount)
{
    // The low bits of the first octet say how many octets follow: 82 00 05 has two, which make 5.
    // Counts of 0 and 5 are refused with a log line, while input that ends too early, such as 82
    // 01, is null without one.
    const struct {
        const char* hex;
        bool isNull;
        quint32 value;
        const char* logged;
    } cases[] = {
        { "82 00 05", false, 5, nullptr },
        { "83 01 00 00", false, 65536, nullptr },
        { "84 04 00 00 01", false, 0x04000001, nullptr },
        { "80", true, 0, "Unsupported Length octets number: 0" },
        { "85 00 00 00 00 01", true, 0, "Unsupported Length octets number: 5" },
        { "82 01", true, 0, nullptr },
        { "", true, 0, nullptr },
    };
    for (const auto& c : cases) {
        // Made anew for each row and before the parsing, so that a count of 0 speaks for this row
        // alone.
        LogCapture log;
        const QByteArray bytes = bytesFromHex(c.hex);
        const Asn1Length length = Asn1Length::fromByteArray(bytes);
        EXPECT_EQ(length.isNull(), c.isNull) << c.hex;
        EXPECT_EQ(length.value(), c.value) << c.hex;
        if (!length.isNull()) {
            // A non-minimal length is written back as it came.
            EXPECT_EQ(length.toByteArray(), bytes) << c.hex;
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.hex << log.texts().join('|').toStdString();
        } else {
            EXPECT_EQ(log.count(), 0) << c.hex;
        }
    }
    QByteArray bytes = bytesFromHex("82 00 05 AA");
    // Taking a length moves the view past it: the three octets 82 00 05 go and AA stays. The view
    // only points into bytes, which therefore has to outlive it.
    QByteArrayView view(bytes);
    EXPECT_EQ(Asn1Length::takeFromByteArray(view).value(), 5u);
    EXPECT_EQ(view.toByteArray(), bytesFromHex("AA"));
}

TEST(Asn1TagTest, ReadsAndWritesIdentifierOctets)
{
    // When the low five bits are all set (1F), the number stands in the next octet, and 5 is
    // accepted there though it would fit in the first. A next octet with its top bit set, as in 1F
    // 80, gives a null tag. A null tag has class and form -1, number 0, and takes nothing from the
    // view.
    const struct {
        const char* hex;
        bool isNull;
        int tagClass;
        int form;
        int number;
        int consumed;
    } cases[] = {
        { "1F 1F", false, Asn1Tag::Universal, Asn1Tag::Primitive, 31, 2 },
        { "1F 05", false, Asn1Tag::Universal, Asn1Tag::Primitive, 5, 2 },
        { "1F 80", true, -1, -1, 0, 0 },
        { "1F", true, -1, -1, 0, 0 },
        { "00", true, -1, -1, 0, 0 },
        // [0] of controls and of credentials.
        { "A0", false, Asn1Tag::ContextSpecific, Asn1Tag::Constructed, 0, 1 },
        { "63", false, Asn1Tag::Application, Asn1Tag::Constructed, 3, 1 },
        { "42", false, Asn1Tag::Application, Asn1Tag::Primitive, 2, 1 },
        { "", true, -1, -1, 0, 0 },
    };
    for (const auto& c : cases) {
        const QByteArray bytes = bytesFromHex(c.hex);
        QByteArrayView view(bytes);
        const Asn1Tag tag = Asn1Tag::takeFromByteArray(view);
        EXPECT_EQ(tag.isNull(), c.isNull) << c.hex;
        EXPECT_EQ(tag.tagClass(), c.tagClass) << c.hex;
        EXPECT_EQ(tag.form(), c.form) << c.hex;
        EXPECT_EQ(tag.number(), c.number) << c.hex;
        EXPECT_EQ(bytes.size() - view.size(), c.consumed) << c.hex;
    }
    EXPECT_EQ(Asn1Tag(Asn1Tag::ContextSpecific, Asn1Tag::Constructed, 31).toByteArray(), bytesFromHex("BF 1F"));
    // A single following octet holds numbers up to 127, so 128 yields an empty array instead of a
    // tag.
    EXPECT_EQ(Asn1Tag(Asn1Tag::Universal, Asn1Tag::Primitive, 128).toByteArray(), QByteArray());
    EXPECT_EQ(Asn1Tag::sequenceIdentifier(), bytesFromHex("30"));
    // The null flag takes no part in a comparison.
    EXPECT_TRUE(Asn1Tag() == Asn1Tag(-1, -1, 0));
}

TEST(Asn1ArgListTest, TypedReadersCheckTagAndSize)
{
    // The tag has to be that of an integer, and one to four content octets are read. Four times FF
    // is accepted as -1 though one would do; 00 80 00 00 00 is 2147483648, one more than a qint32
    // holds.
    const struct {
        const char* hex;
        bool ok;
        qint32 value;
    } integers[] = {
        { "02 03 01 00 00", true, 65536 },
        { "02 02 00 80", true, 128 },
        { "02 01 FF", true, -1 },
        { "02 04 FF FF FF FF", true, -1 },
        { "02 02 00 FF", true, 255 },
        { "02 05 00 80 00 00 00", false, 0 },
        { "02 00", false, 0 },
        { "0A 01 01", false, 0 },
        { "04 01 01", false, 0 },
    };
    for (const auto& c : integers) {
        Asn1ArgList list;
        // Splitting looks only at tags and lengths, so it succeeds even for 02 00; it is
        // readInteger that refuses the empty content.
        ASSERT_TRUE(Asn1ArgList::fromByteArray(bytesFromHex(c.hex), &list)) << c.hex;
        // No row expects 7, so finding it afterwards proves that a refused read left the caller's
        // variable alone.
        qint32 value = 7;
        EXPECT_EQ(list.readInteger(0, &value), c.ok) << c.hex;
        EXPECT_EQ(value, c.ok ? c.value : 7) << c.hex;
    }
    Asn1ArgList list;
    // Four elements in a row: enumerated 2, a two-octet text, a sequence holding one integer, and
    // an empty set.
    ASSERT_TRUE(Asn1ArgList::fromByteArray(bytesFromHex("0A 01 02 04 02 C3 A9 30 03 02 01 05 31 00"), &list));
    qint32 number = 0;
    EXPECT_TRUE(list.readEnumerated(0, &number));
    EXPECT_EQ(number, 2);
    QString text;
    EXPECT_TRUE(list.readOctetString(1, &text));
    EXPECT_EQ(text, QString(QChar(0x00E9)));
    Asn1ArgList nested;
    EXPECT_TRUE(list.readSequence(2, &nested));
    EXPECT_EQ(nested.count(), 1);
    // Reading into a list that is already filled replaces its content: the count drops from 1 to
    // 0.
    EXPECT_TRUE(list.readSet(3, &nested));
    EXPECT_EQ(nested.count(), 0);
    EXPECT_FALSE(list.readSet(2, &nested));
    EXPECT_FALSE(list.readInteger(4, &number));
    EXPECT_FALSE(list.readInteger(-1, &number));
    QByteArray element;
    // With true the element comes with its tag and length, with false only its content.
    EXPECT_TRUE(list.element(1, true, &element));
    EXPECT_EQ(element, bytesFromHex("04 02 C3 A9"));
    EXPECT_TRUE(list.element(1, false, &element));
    EXPECT_EQ(element, bytesFromHex("C3 A9"));
}

TEST(Asn1ArgListTest, SplitsOnlyRunsOfCompleteElements)
{
    // The offsets say where each element starts. The length FF FF FF FF is there for overflow:
    // adding the six header octets to it in 32 bits would wrap round to 5 and seem to fit.
    const struct {
        const char* hex;
        bool ok;
        QList<qint64> offsets;
    } cases[] = {
        { "02 01 05 04 00", true, { 0, 3 } },
        { "30 03 02 01", false, {} },
        { "", true, {} },
        { "00 00", false, {} },
        { "30 84 FF FF FF FF 00", false, {} },
        { "04 83 00 00 01 41", true, { 0 } },
    };
    for (const auto& c : cases) {
        Asn1ArgList list;
        // This null shows what happened to the list: success replaces it, even with nothing for
        // empty input, and failure keeps it.
        list.appendNull();
        EXPECT_EQ(Asn1ArgList::fromByteArray(bytesFromHex(c.hex), &list), c.ok) << c.hex;
        if (c.ok) {
            EXPECT_EQ(list.count(), c.offsets.size()) << c.hex;
            for (qsizetype i = 0; i < c.offsets.size(); ++i) {
                QByteArray element;
                ASSERT_TRUE(list.element(i, true, &element));
                // The search starts at the expected offset, so any other result means the octets
                // differ there. It also shows that a longer length form such as 83 00 00 01 is
                // handed back as it came.
                EXPECT_EQ(bytesFromHex(c.hex).indexOf(element, c.offsets.at(i)), c.offsets.at(i)) << c.hex;
            }
        } else {
            EXPECT_EQ(list.count(), 1) << "left untouched: " << c.hex;
        }
    }
}

} // namespace asn1_kit_test
