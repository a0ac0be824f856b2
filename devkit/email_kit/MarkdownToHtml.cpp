#include "MarkdownToHtml.h"

#include <QByteArray>

#include <md4c-html.h>

#include <limits>

namespace email_kit {

// The GitHub dialect: permissive autolinks, tables, strike-through and task lists.
static_assert(MD_DIALECT_GITHUB == 0x0F0C);

namespace {

void appendMarkdownHtmlChunk(const MD_CHAR* chunk, MD_SIZE size, void* userData)
{
    if (chunk != nullptr && size > 0) {
        static_cast<QByteArray*>(userData)->append(chunk, qsizetype(size));
    }
}

} // namespace

QString markdownToHtml(const QString& markdown)
{
    const QByteArray input = markdown.toUtf8();
    if (input.isEmpty() || quint64(input.size()) > std::numeric_limits<MD_SIZE>::max()) {
        return QString();
    }
    // Decoded once at the end: a chunk boundary may fall inside a multi-byte character.
    QByteArray html;
    const int failed
        = md_html(input.constData(), MD_SIZE(input.size()), appendMarkdownHtmlChunk, &html, MD_DIALECT_GITHUB, 0);
    if (failed != 0) {
        return QString();
    }
    return QString::fromUtf8(html);
}

} // namespace email_kit
