#include "MarkdownToHtml.h"

#include "MarkdownHtmlSize.h"
#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <md4c-html.h>

namespace {

struct MarkdownCase {
    const char* name;
    QString markdown;
    QString html;
};

void PrintTo(const MarkdownCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class MarkdownToHtmlTest : public ::testing::TestWithParam<MarkdownCase> { };

TEST_P(MarkdownToHtmlTest, RendersTheGitHubDialect)
{
    EXPECT_EQ(email_kit::markdownToHtml(GetParam().markdown), GetParam().html);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkdownToHtmlTest,
    ::testing::Values(MarkdownCase { "Paragraph", "**Hi**", "<p><strong>Hi</strong></p>\n" },
        MarkdownCase { "Table", "| a | b |\n|---|---|\n| 1 | 2 |\n",
            "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
            "<td>2</td>\n</tr>\n</tbody>\n</table>\n" },
        MarkdownCase { "StrikeThrough", "~~gone~~", "<p><del>gone</del></p>\n" },
        MarkdownCase { "TaskList", "- [x] done\n- [ ] open\n",
            "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" class=\"task-list-item-checkbox\" "
            "disabled checked>done</li>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
            "class=\"task-list-item-checkbox\" disabled>open</li>\n</ul>\n" },
        MarkdownCase { "WwwAutolink", "see www.example.com now",
            "<p>see <a href=\"http://www.example.com\">www.example.com</a> now</p>\n" },
        MarkdownCase {
            "EmailAutolink", "mail a@example.com", "<p>mail <a href=\"mailto:a@example.com\">a@example.com</a></p>\n" },
        // Renderer flags 0: entities become characters, void elements have no XHTML slash.
        MarkdownCase { "EntitiesTranslated", "&eacute; &amp; &#x1F600;", "<p>\u00e9 &amp; \U0001F600</p>\n" },
        MarkdownCase { "HtmlVoidElement", "a\n\n---\n", "<p>a</p>\n<hr>\n" },
        MarkdownCase { "NonAscii", "Привет, 世界 \U0001F600", "<p>Привет, 世界 \U0001F600</p>\n" },
        MarkdownCase { "OnlyBlanks", "   ", "" }),
    [](const ::testing::TestParamInfo<MarkdownCase>& testCase) { return std::string(testCase.param.name); });

TEST(MarkdownToHtmlEmptyTest, AnEmptyInputGivesANullText)
{
    EXPECT_TRUE(email_kit::markdownToHtml(QString()).isNull());
    EXPECT_TRUE(email_kit::markdownToHtml(QStringLiteral("")).isNull());
}

TEST(MarkdownToHtmlLargeTest, DeepNestingAndLongInputsRenderWithoutFailing)
{
    // Block nesting is bounded by md4c's own data structures, not by the call stack.
    const QString quotes = QString(QStringLiteral("> ")).repeated(50000) + QStringLiteral("deep");
    EXPECT_TRUE(email_kit::markdownToHtml(quotes).contains(QStringLiteral("deep")));
    const QString emphasis = QString(QStringLiteral("*")).repeated(100000) + QStringLiteral("x");
    EXPECT_FALSE(email_kit::markdownToHtml(emphasis).isEmpty());
}

// "[a]: /" and `destination` characters, then `uses` links "[a]" apart by a blank, then `tail`
// characters of text: its HTML has 7 + uses * (destination + 18) + tail bytes.
QString linkReferenceUses(qsizetype destination, qsizetype uses, qsizetype tail)
{
    return "[a]: /" + QString(destination, QLatin1Char('u')) + "\n\n" + QString("[a] ").repeated(uses - 1) + "[a]"
        + QString(tail, QLatin1Char('x'));
}

struct BoundCase {
    const char* name;
    QString markdown;
    qint64 htmlSize;
    bool isRendered;
};

void PrintTo(const BoundCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class MarkdownHtmlBoundTest : public ::testing::TestWithParam<BoundCase> { };

TEST_P(MarkdownHtmlBoundTest, RendersUpToTheBoundAndNothingPastIt)
{
    const BoundCase& testCase = GetParam();
    const QString html = email_kit::markdownToHtml(testCase.markdown);
    if (testCase.isRendered) {
        EXPECT_EQ(html.toUtf8().size(), testCase.htmlSize);
        EXPECT_EQ(testCase.htmlSize, email_kit::markdownHtmlSizeBound(testCase.markdown.toUtf8().size()));
    } else {
        EXPECT_TRUE(html.isNull()) << html.size();
        EXPECT_GT(testCase.htmlSize, email_kit::markdownHtmlSizeBound(testCase.markdown.toUtf8().size()));
    }
}

// A short text may render to the floor: 1,122 bytes to 65,536; one more byte of HTML is past it.
// Past the floor the factor counts: 2,114 bytes to 67,648, 32 times as many; a longer destination
// adds 64 bytes of HTML for 32 more allowed.
INSTANTIATE_TEST_SUITE_P(Cases, MarkdownHtmlBoundTest,
    ::testing::Values(BoundCase { "AtTheFloor", linkReferenceUses(791, 81, 0), 65536, true },
        BoundCase { "PastTheFloor", linkReferenceUses(791, 81, 1), 65537, false },
        BoundCase { "AtTheFactor", linkReferenceUses(1026, 64, 825), 67648, true },
        BoundCase { "PastTheFactor", linkReferenceUses(1027, 64, 825), 67712, false }),
    [](const ::testing::TestParamInfo<BoundCase>& testCase) { return std::string(testCase.param.name); });

// One reference definition, then as many uses as a message of 65,536 characters allows: HTML of
// hundreds of megabytes to gigabytes, which is not made. md4c stops at the count's bound, so
// these take no longer than an ordinary text.
TEST(MarkdownToHtmlFloodTest, AReferenceUsedOverAndOverIsNotRendered)
{
    const QString longTitle = QString(32768, QLatin1Char('t'));
    const QString euros = QString(16384, QChar(0x20AC));
    const QString floods[] = {
        "[a]: /" + QString(32768, QLatin1Char('u')) + "\n\n" + QString("[a]").repeated(10920),
        "[a]: /u \"" + longTitle + "\"\n\n" + QString("[a]").repeated(10915),
        "[a]: /" + euros + "\n\n" + QString("[a]").repeated(5458),
    };
    for (const QString& flood : floods) {
        EXPECT_LE(flood.size(), 65536);
        EXPECT_TRUE(email_kit::markdownToHtml(flood).isNull());
    }
}

// md4c's own rendering, in full.
QByteArray md4cHtml(const QByteArray& markdown)
{
    QByteArray html;
    md_html(
        markdown.constData(), MD_SIZE(markdown.size()),
        [](const MD_CHAR* chunk, MD_SIZE size, void* userData) {
            static_cast<QByteArray*>(userData)->append(chunk, qsizetype(size));
        },
        &html, MD_DIALECT_GITHUB, 0);
    return html;
}

struct SizeCase {
    const char* markdown;
    // Character references and spans inside an image are counted at their most.
    bool isExact;
};

// Every kind of block, span and text of the GitHub dialect, each escape of HTML and of links.
TEST(MarkdownHtmlSizeTest, CountsWhatMd4cRendersAndNeverLess)
{
    const SizeCase cases[] = { { "**Hi** *a* _b_ ***c*** ~~d~~ `e<f>`", true },
        { "| a | b | c |\n|:--|--:|:-:|\n| 1 & 2 | \"3\" |\n| x |\n| 4 | 5 | 6 | 7 |", true },
        { "- [x] done\n- [ ] open\n* [X] up\n\n1. one\n2. two\n\n7) seven\n8) eight", true },
        { "see www.example.com/a?b=1&c=\"2\" or <https://a.b/\xE2\x82\xAC> or a@example.com", true },
        { "# One\n\n###### Six\n\nSet\n===\n\n---\n***", true },
        { "```c++ <x> & \"y\"\ncode <z>\n```\n\n    indented & code\n\n```\nbare\n```", true },
        { "> quoted **line**\n> > nested\n\n<div>\n*raw* <b>html\n</div>\n\nHi <span a=\"b\">x</span> <!-- c -->",
            true },
        { "one  \ntwo\\\nthree\nsoft \\*not\\* 2 \\< 3", true },
        { "[x](</a b> 'ti\"tle') [y](/a?q=1&r=\xE2\x82\xAC \"t<>\") ![i](p.png) ![j](q.png \"T&\")", true },
        { "[a][r] [r] ![i][r]\n\n[r]: /u\\)v \"q\\\"t\"", true },
        { "&lt; &amp; &quot; &copy; &#0; &#x1F600; &#1114112; &nvlt; &bogus; AT&T", false },
        { "[x](/a&amp;b&#0;c \"t&quot;&copy;\") ![*e* `c` **s**](/p) ![o ![i](i.png \"t\")](o.png \"T\")", false } };
    for (const SizeCase& testCase : cases) {
        const QByteArray markdown(testCase.markdown);
        const qint64 html = md4cHtml(markdown).size();
        const qint64 counted = email_kit_impl::markdownHtmlSizeWithin(markdown, 1 << 20);
        if (testCase.isExact) {
            EXPECT_EQ(counted, html) << testCase.markdown;
        } else {
            EXPECT_GE(counted, html) << testCase.markdown;
        }
    }
}

TEST(MarkdownHtmlSizeTest, StopsPastTheLimit)
{
    const QByteArray markdown("**Hi**");
    EXPECT_EQ(email_kit_impl::markdownHtmlSizeWithin(markdown, 27), 27);
    EXPECT_EQ(email_kit_impl::markdownHtmlSizeWithin(markdown, 26), -1);
}

} // namespace
