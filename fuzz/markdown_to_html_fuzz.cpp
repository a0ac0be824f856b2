// Any text through md4c and on to the plain text of a push notification: no crash, no
// unbounded recursion, UTF-8 in gives valid UTF-16 out, the size counted before rendering is
// never less than the HTML md4c gives (which the bound of a rendering rests on), and the plain
// text reduced as md4c renders starts as the whole HTML's does.
#include "HtmlToPlainText.h"
#include "MarkdownToHtml.h"
#include "impl/MarkdownHtmlSize.h"

#include <QByteArray>
#include <QString>

#include <md4c-html.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "markdown_to_html_fuzz: %s\n", what);
    std::abort();
}

void appendChunk(const MD_CHAR* chunk, MD_SIZE size, void* userData)
{
    static_cast<QByteArray*>(userData)->append(chunk, qsizetype(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString markdown = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString html = email_kit::markdownToHtml(markdown);
    if (markdown.isEmpty() && !html.isNull()) {
        fail("an empty input rendered");
    }
    const QString text = htmlToPlainText(html, true);
    if (!html.isValidUtf16() || !text.isValidUtf16()) {
        fail("invalid UTF-16 out");
    }
    const QString start = markdownToPlainText(markdown, 256);
    if (!text.startsWith(start) || start.size() < std::min(text.size(), qsizetype(257))) {
        fail("the plain text reduced as it comes is not the start of the whole");
    }
    const QByteArray utf8 = markdown.toUtf8();
    if (html.toUtf8().size() > email_kit::markdownHtmlSizeBound(utf8.size())) {
        fail("HTML past its bound");
    }
    // md4c's whole rendering is made only where the count keeps it small.
    const qint64 counted = email_kit_impl::markdownHtmlSizeWithin(utf8, 1 << 22);
    if (counted >= 0) {
        QByteArray full;
        md_html(utf8.constData(), MD_SIZE(utf8.size()), appendChunk, &full, MD_DIALECT_GITHUB, 0);
        if (full.size() > counted) {
            fail("counted less than md4c renders");
        }
    }
    return 0;
}
