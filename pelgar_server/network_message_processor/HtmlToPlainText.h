#pragma once

#include <QString>
#include <QStringView>

// HTML reduced to its text: every tag ("<" up to the next ">", or to the end) is dropped and,
// when asked, character references are replaced by their characters. Nothing else changes:
// no white space is added, collapsed or trimmed. Never fails.
QString htmlToPlainText(const QString& html, bool decodeHtmlEntities);

// The start of htmlToPlainText(email_kit::markdownToHtml(markdown), true): md4c's HTML is
// reduced as it comes, and once more than `length` code units have come out the rest is
// neither kept nor reduced (the text may be longer: whatever came with the last run). Empty
// where the Markdown is not rendered.
QString markdownToPlainText(const QString& markdown, qsizetype length);

// The text of one character reference: a stretch from "&" up to and including the ";" that
// ends it, or to the end of the input. Empty when it names nothing: an unknown name, a number
// that is not a whole number, 0, or beyond U+10FFFF. A surrogate code point gives U+FFFD.
QString decodeHtmlEntity(QStringView reference);
