#include "MarkdownToHtml.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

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

} // namespace
