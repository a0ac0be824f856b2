/*
 * Pins down how HTML becomes plain text: tags go, character references are decoded or kept as a
 * flag says, and an unknown reference stays as written. One table of cases drives two tests, the
 * whole string in one call and the same string fed to the converter in pieces, so each row must
 * hold on both roads. The Markdown test compares a reduction bounded by a length with the full
 * one. The remaining tests cover the decoder of a single reference and the table of names behind
 * it.
 */
#include "HtmlToPlainText.h"
#include "HtmlNamedEntities.h"
#include "HtmlToPlainTextConverter.h"
#include "MarkdownToHtml.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct HtmlCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    QString html;
    QString text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HtmlCase; without it a failure would show the struct's raw bytes.
void PrintTo(const HtmlCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class HtmlToPlainTextTest : public ::testing::TestWithParam<HtmlCase> { };

TEST_P(HtmlToPlainTextTest, DropsTagsAndDecodesReferences)
{
    EXPECT_EQ(htmlToPlainText(GetParam().html, true), GetParam().text);
}

// In two pieces cut anywhere, and one code unit at a time, as md4c's HTML comes.
TEST_P(HtmlToPlainTextTest, GivesTheSameFedPieceByPiece)
{
    const QString& html = GetParam().html;
    // Both ends are included, so either piece can be empty: "&nbsp;" has 6 units and is cut in 7
    // ways, some of them inside the name.
    for (qsizetype cut = 0; cut <= html.size(); ++cut) {
        network_message_processor_impl::HtmlToPlainTextConverter converter(true);
        converter.feed(QStringView(html).first(cut));
        // Output may lag behind the input but is never taken back: what is out after the first
        // piece has to be a beginning of the final text.
        EXPECT_TRUE(GetParam().text.startsWith(converter.output())) << cut;
        converter.feed(QStringView(html).sliced(cut));
        // Tells the converter that nothing more comes, which "a &amp" needs because no semicolon
        // closes its reference.
        converter.finish();
        EXPECT_EQ(converter.output(), GetParam().text) << cut;
    }
    network_message_processor_impl::HtmlToPlainTextConverter converter(true);
    for (const QChar unit : html) {
        // The view points at the loop's own copy of the unit and is valid for this call only, so
        // the converter must keep for itself whatever it still needs.
        converter.feed(QStringView(&unit, 1));
    }
    converter.finish();
    EXPECT_EQ(converter.output(), GetParam().text);
}

// The numeric rows sit on the edges: 1114112 is 0x110000, one past the last code point 0x10FFFF,
// and stays as written. 55357 and 56832 are 0xD83D and 0xDE00, the two halves of U+1F600, yet as
// separate references they are not joined.
INSTANTIATE_TEST_SUITE_P(Cases, HtmlToPlainTextTest,
    ::testing::Values(HtmlCase { "Tags", "<p>Hello <b>world</b></p>", "Hello world" },
        HtmlCase { "Amp", "Fish &amp; chips", "Fish & chips" }, HtmlCase { "LtGt", "&lt;tag&gt;", "<tag>" },
        HtmlCase { "Nbsp", "&nbsp;", "\u00a0" }, HtmlCase { "NamesAreCaseSensitive", "&AMP;", "&AMP;" },
        HtmlCase { "UnknownName", "&unknownname;", "&unknownname;" }, HtmlCase { "Decimal", "&#233;", "\u00e9" },
        HtmlCase { "Hexadecimal", "&#xE9;", "\u00e9" }, HtmlCase { "HexadecimalUpperX", "&#XE9;", "\u00e9" },
        HtmlCase { "Zero", "&#0;", "&#0;" }, HtmlCase { "BeyondUnicode", "&#1114112;", "&#1114112;" },
        HtmlCase { "LastCodePoint", "&#x10FFFF;", "\U0010FFFF" }, HtmlCase { "Negative", "&#-65;", "&#-65;" },
        HtmlCase { "HugeNumber", "&#99999999999999999999999;", "&#99999999999999999999999;" },
        HtmlCase { "LettersAfterDigits", "&#65abc;", "&#65abc;" }, HtmlCase { "NoDigits", "&#;&#x;", "&#;&#x;" },
        HtmlCase { "OutsideTheBasicPlane", "&#128512;", "\U0001F600" },
        HtmlCase { "ReferenceAtTheEndWithoutSemicolon", "a &amp", "a &" },
        HtmlCase { "LoneAmpersand", "Tom & Jerry", "Tom & Jerry" },
        HtmlCase { "ReferenceRunsOverTagsToTheSemicolon", "a & b <i>c</i>; d", "a & b <i>c</i>; d" },
        HtmlCase { "UnterminatedTag", "x < y", "x " }, HtmlCase { "LineBreakTagAddsNothing", "one<br>two", "onetwo" },
        HtmlCase { "WhiteSpaceKept", "  a\n\t<p>b</p>\n", "  a\n\tb\n" },
        HtmlCase { "ScriptTextStays", "<script>x = 1;</script>", "x = 1;" }, HtmlCase { "AmpersandOnly", "&", "&" },
        HtmlCase { "AmpersandSemicolon", "&;", "&;" }, HtmlCase { "Empty", "", "" },
        // A surrogate code point is no character: one replacement character, never half a pair.
        HtmlCase { "Surrogate", "&#xD800;", "\ufffd" },
        HtmlCase { "SurrogatePairAsTwoReferences", "&#55357;&#56832;", "\ufffd\ufffd" }),
    [](const ::testing::TestParamInfo<HtmlCase>& testCase) { return std::string(testCase.param.name); });

// The plain text of Markdown reduced as md4c renders it is the start of the whole HTML's, up to
// past the length asked for, including where a run of its HTML ends inside a character or a
// surrogate reference gives bytes that are no UTF-8.
TEST(MarkdownToPlainTextTest, StartsAsTheWholeHtmlReducedAndGoesPastTheLength)
{
    // The characters take 3, 2 and 4 bytes in UTF-8, so a run of bytes can end inside one of them.
    const QString longPost = QString(QStringLiteral("*\u20AC\u00E9*, <b>\U0001F600</b> &amp;x\n")).repeated(700);
    const QString texts[] = { QStringLiteral("**Hi** &amp; *there*"), QStringLiteral("&#xD800; and &#55357;"),
        QStringLiteral("<div>\nopen <b\n</div>"), longPost, QStringLiteral("[a]: /x\n\n[a] ").repeated(2000),
        QString(5000, QChar(0x20AC)) + QStringLiteral("&#xDC00;") };
    for (const QString& markdown : texts) {
        const QString whole = htmlToPlainText(email_kit::markdownToHtml(markdown), true);
        // 0 still demands a first character, and 100000 exceeds the length of each source text.
        for (const qsizetype length : { 0, 256, 100000 }) {
            const QString start = markdownToPlainText(markdown, length);
            EXPECT_TRUE(whole.startsWith(start)) << markdown.left(40).toStdString() << " " << length;
            // One unit past the length lets a caller see that the text was longer: 256 asks for at
            // least 257 units, while a shorter text has to come whole.
            EXPECT_GE(start.size(), std::min(whole.size(), length + 1)) << markdown.left(40).toStdString();
        }
    }
    // The bound has to save something: a long text must not be reduced to its end for 256
    // characters.
    EXPECT_LT(
        markdownToPlainText(longPost, 256).size(), htmlToPlainText(email_kit::markdownToHtml(longPost), true).size());
    // The source has 65536 characters, but 10920 links each written out with the 32769-character
    // target would need over 357 million. The expected result is an empty text.
    const QString flood = "[a]: /" + QString(32768, QLatin1Char('u')) + "\n\n" + QString("[a]").repeated(10920);
    EXPECT_TRUE(markdownToPlainText(flood, 256).isEmpty());
}

TEST(HtmlToPlainTextWithoutDecodingTest, KeepsReferencesButDropsTags)
{
    EXPECT_EQ(
        htmlToPlainText(QStringLiteral("<p>&amp; &#233;</p> & <b>x</b>"), false), QStringLiteral("&amp; &#233; & x"));
    // QString compares null and empty as equal, so this asks only that nothing comes out.
    EXPECT_EQ(htmlToPlainText(QString(), false), QString());
}

TEST(DecodeHtmlEntityTest, DecodesOneReference)
{
    EXPECT_EQ(decodeHtmlEntity(u"&amp;"), QStringLiteral("&"));
    EXPECT_EQ(decodeHtmlEntity(u"&euro"), QStringLiteral("\u20ac"));
    EXPECT_EQ(decodeHtmlEntity(u"&#x41;"), QStringLiteral("A"));
    EXPECT_EQ(decodeHtmlEntity(u"amp;"), QStringLiteral("&"));
    // Failure is an empty string here, whereas htmlToPlainText keeps the source of such a
    // reference.
    for (const char16_t* undecodable : { u"", u"&", u"&;", u"&#", u"&#;", u"&amp ;", u"&#x110000;" }) {
        EXPECT_TRUE(decodeHtmlEntity(undecodable).isEmpty()) << QString::fromUtf16(undecodable).toStdString();
    }
}

TEST(HtmlNamedEntitiesTest, HoldsTheHtml4EntitiesAndAposEachOneCharacter)
{
    // HTML 4 names 252 entities, and apos makes 253.
    ASSERT_EQ(htmlNamedEntities.size(), 253);
    for (auto it = htmlNamedEntities.cbegin(); it != htmlNamedEntities.cend(); ++it) {
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString();
        // The keys are bare names, so the ampersand and the semicolon are added for the round
        // trip.
        EXPECT_EQ(htmlToPlainText(QLatin1Char('&') + it.key() + QLatin1Char(';'), true), it.value())
            << it.key().toStdString();
    }
    const QList<std::pair<const char*, char16_t>> samples { { "nbsp", 0x00A0 }, { "amp", 0x0026 }, { "lt", 0x003C },
        { "gt", 0x003E }, { "quot", 0x0022 }, { "euro", 0x20AC }, { "zwj", 0x200D }, { "apos", 0x0027 },
        { "lang", 0x3008 }, { "rang", 0x3009 }, { "AElig", 0x00C6 }, { "thetasym", 0x03D1 }, { "zwnj", 0x200C },
        { "shy", 0x00AD }, { "rlm", 0x200F }, { "sigmaf", 0x03C2 }, { "alefsym", 0x2135 }, { "oline", 0x203E } };
    for (const auto& [name, codePoint] : samples) {
        EXPECT_EQ(htmlNamedEntities.value(QLatin1String(name)), QString(QChar(codePoint))) << name;
    }
    EXPECT_FALSE(htmlNamedEntities.contains(QStringLiteral("AMP")));
    EXPECT_FALSE(htmlNamedEntities.contains(QStringLiteral("&amp;")));
}

} // namespace
