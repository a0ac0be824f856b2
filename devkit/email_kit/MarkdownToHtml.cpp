#include "MarkdownToHtml.h"

#include "impl/MarkdownHtmlSize.h"

#include <QByteArray>

#include <md4c-html.h>

#include <limits>

namespace email_kit {

// The GitHub dialect: permissive autolinks, tables, strike-through and task lists.
static_assert(MD_DIALECT_GITHUB == 0x0F0C);

namespace {

struct Rendering {
    const std::function<bool(QByteArrayView)>* take = nullptr;
    qint64 limit = 0;
    qint64 size = 0;
    bool isTaken = false;
    bool isPastLimit = false;
};

// md4c's renderer cannot be stopped: whatever it gives past the limit (which the count before
// rules out) or after `take` had enough goes nowhere.
void handOver(const MD_CHAR* chunk, MD_SIZE size, void* userData)
{
    auto* rendering = static_cast<Rendering*>(userData);
    if (chunk == nullptr || size == 0 || rendering->isTaken || rendering->isPastLimit) {
        return;
    }
    rendering->size += size;
    if (rendering->size > rendering->limit) {
        rendering->isPastLimit = true;
        return;
    }
    rendering->isTaken = !(*rendering->take)(QByteArrayView(chunk, qsizetype(size)));
}

// The HTML's size counted, or -1 where nothing is rendered.
qint64 countedHtmlSize(const QByteArray& input)
{
    if (input.isEmpty() || quint64(input.size()) > std::numeric_limits<MD_SIZE>::max()) {
        return -1;
    }
    return email_kit_impl::markdownHtmlSizeWithin(input, markdownHtmlSizeBound(input.size()));
}

bool render(const QByteArray& input, const std::function<bool(QByteArrayView)>& take)
{
    Rendering rendering { &take, markdownHtmlSizeBound(input.size()) };
    const int failed = md_html(input.constData(), MD_SIZE(input.size()), handOver, &rendering, MD_DIALECT_GITHUB, 0);
    return failed == 0 && !rendering.isPastLimit;
}

} // namespace

QString markdownToHtml(const QString& markdown)
{
    const QByteArray input = markdown.toUtf8();
    const qint64 htmlSize = countedHtmlSize(input);
    if (htmlSize < 0) {
        return QString();
    }
    QByteArray html;
    html.reserve(qsizetype(htmlSize));
    const bool isRendered = render(input, [&html](QByteArrayView piece) {
        html.append(piece);
        return true;
    });
    // Decoded once at the end: a chunk boundary may fall inside a multi-byte character.
    return isRendered ? QString::fromUtf8(html) : QString();
}

bool renderMarkdownToHtml(const QString& markdown, const std::function<bool(QByteArrayView)>& take)
{
    const QByteArray input = markdown.toUtf8();
    return countedHtmlSize(input) >= 0 && render(input, take);
}

} // namespace email_kit
