/*
 * Turns HTML, or Markdown by way of HTML, into plain text and decodes single character references.
 * The two text functions each run a new HtmlToPlainTextConverter, which in turn calls back
 * decodeHtmlEntity for the references it collects. That function strips the "&" and chooses
 * between the numeric forms, computed by codePointToText, and the names, looked up in
 * htmlNamedEntities. An empty result means that nothing was decoded.
 */
#include "HtmlToPlainText.h"

#include "HtmlNamedEntities.h"
#include "HtmlToPlainTextConverter.h"
#include "MarkdownToHtml.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {

// The text before the first ";", or all of it.
QStringView textBeforeHtmlEntitySemicolon(QStringView text)
{
    const qsizetype semicolon = text.indexOf(u';');
    return semicolon < 0 ? text : text.first(semicolon);
}

QString codePointToText(qint64 codePoint)
{
    // Negative numbers end here too, and the range makes the narrowing to 32 bits below lossless.
    if (codePoint < 1 || codePoint > 0x10FFFF) {
        return QString();
    }
    // The UTF-8 form of a surrogate is no valid UTF-8; one replacement character keeps the
    // text free of unpaired surrogates.
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
        return QString(QChar::ReplacementCharacter);
    }
    // The lead byte tells the length and each following byte carries six bits: U+20AC becomes E2
    // 82 AC, from 2, 2 and 0x2C.
    const auto value = quint32(codePoint);
    QByteArray utf8;
    if (value < 0x80) {
        utf8 += char(value);
    } else if (value < 0x800) {
        utf8 += char(0xC0 | (value >> 6));
        utf8 += char(0x80 | (value & 0x3F));
    } else if (value <= 0xFFFF) {
        utf8 += char(0xE0 | (value >> 12));
        utf8 += char(0x80 | ((value >> 6) & 0x3F));
        utf8 += char(0x80 | (value & 0x3F));
    } else {
        utf8 += char(0xF0 | (value >> 18));
        utf8 += char(0x80 | ((value >> 12) & 0x3F));
        utf8 += char(0x80 | ((value >> 6) & 0x3F));
        utf8 += char(0x80 | (value & 0x3F));
    }
    return QString::fromUtf8(utf8);
}

// A failed conversion counts as 0, which names nothing.
QString decodeDecimalHtmlEntity(QStringView digits)
{
    return codePointToText(digits.toLongLong(nullptr, 10));
}

QString decodeHexadecimalHtmlEntity(QStringView digits)
{
    return codePointToText(digits.toLongLong(nullptr, 16));
}

QString decodeNumericHtmlEntity(QStringView text)
{
    const QStringView number = textBeforeHtmlEntitySemicolon(text);
    // For "&#;" there is no character that front() could read.
    if (number.isEmpty()) {
        return QString();
    }
    // "x41" is read as hexadecimal 41 and gives "A", as does the decimal "65".
    if (number.front() == u'x' || number.front() == u'X') {
        return decodeHexadecimalHtmlEntity(number.sliced(1));
    }
    return decodeDecimalHtmlEntity(number);
}

QString decodeNamedHtmlEntity(QStringView text)
{
    // An unknown name yields the hash's default value, an empty string.
    return htmlNamedEntities.value(textBeforeHtmlEntitySemicolon(text).toString());
}

} // namespace

QString decodeHtmlEntity(QStringView reference)
{
    if (reference.startsWith(u'&')) {
        reference = reference.sliced(1);
    }
    if (reference.isEmpty()) {
        return QString();
    }
    if (reference.front() == u'#') {
        return decodeNumericHtmlEntity(reference.sliced(1));
    }
    return decodeNamedHtmlEntity(reference);
}

QString htmlToPlainText(const QString& html, bool decodeHtmlEntities)
{
    network_message_processor_impl::HtmlToPlainTextConverter converter(decodeHtmlEntities);
    converter.convert(html);
    return converter.output();
}

QString markdownToPlainText(const QString& markdown, qsizetype length)
{
    // Runs of a few KiB: md4c hands over pieces of a few bytes each.
    static constexpr qsizetype kRunSize = 4096;
    network_message_processor_impl::HtmlToPlainTextConverter converter(true);
    // The decoder keeps its state between runs, so a character whose bytes are split over two runs
    // still comes out whole.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QByteArray run;
    const auto reduceRun = [&] {
        // decode only refers to the bytes of the run; the QString must be built before the run is
        // cleared.
        converter.feed(QString(decoder.decode(run)));
        run.clear();
    };
    const bool isRendered = email_kit::renderMarkdownToHtml(markdown, [&](QByteArrayView piece) {
        run.append(piece);
        if (run.size() >= kRunSize) {
            reduceRun();
        }
        // Output grows only when a run is reduced, so the length is checked in steps of about 4096
        // bytes of HTML, not at the exact unit.
        return converter.output().size() <= length;
    });
    if (!isRendered) {
        return QString();
    }
    // The last run is usually shorter than kRunSize and still waits here. It is reduced only if
    // the text is not yet longer than asked; otherwise it is left out.
    if (converter.output().size() <= length) {
        reduceRun();
        converter.finish();
    }
    return converter.output();
}
