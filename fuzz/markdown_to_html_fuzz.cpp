// Any text through md4c and on to the plain text of a push notification: no crash, no
// unbounded recursion, and UTF-8 in gives valid UTF-16 out.
#include "HtmlToPlainText.h"
#include "MarkdownToHtml.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString html = email_kit::markdownToHtml(markdown);
    if (markdown.isEmpty() && !html.isNull()) {
        std::fprintf(stderr, "markdown_to_html_fuzz: an empty input rendered\n");
        std::abort();
    }
    const QString text = htmlToPlainText(html, true);
    if (!html.isValidUtf16() || !text.isValidUtf16()) {
        std::fprintf(stderr, "markdown_to_html_fuzz: invalid UTF-16 out\n");
        std::abort();
    }
    return 0;
}
