#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace email_kit {

// The HTML of a text is kept to this many times the text's UTF-8 bytes, and to the floor below
// for short texts. Ordinary Markdown gives a few times its length at most; a reference
// definition used many times gives the square of it.
constexpr qint64 kMarkdownHtmlSizeFactor = 32;
constexpr qint64 kMinMarkdownHtmlSizeBound = 65536;

constexpr qint64 markdownHtmlSizeBound(qint64 markdownUtf8Size)
{
    return markdownUtf8Size * kMarkdownHtmlSizeFactor > kMinMarkdownHtmlSizeBound
        ? markdownUtf8Size * kMarkdownHtmlSizeFactor
        : kMinMarkdownHtmlSizeBound;
}

// GitHub-flavoured Markdown rendered by md4c as an HTML fragment (each paragraph ends with
// "</p>" and a line break). A null text for an empty input, when md4c fails, and when the HTML
// would pass markdownHtmlSizeBound(): that is found while md4c parses, which stops there, before
// anything is rendered. Any thread.
QString markdownToHtml(const QString& markdown);

// The same HTML handed to `take` in the UTF-8 pieces md4c gives (one may end inside a character)
// until `take` answers false, after which md4c renders on but nothing more is handed over. False
// where markdownToHtml() gives a null text, then mostly before anything is handed over.
bool renderMarkdownToHtml(const QString& markdown, const std::function<bool(QByteArrayView)>& take);

} // namespace email_kit
