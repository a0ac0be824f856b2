// Any text through the HTML reduction, with and without references decoded, and through the
// reference decoder alone: nothing may grow (every reference is longer than what it stands
// for), valid UTF-16 stays valid (no half surrogate pair from a numeric reference), and the
// HTML fed in two pieces gives what it gives whole.
#include "HtmlToPlainText.h"
#include "HtmlToPlainTextConverter.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkHtmlToPlainText(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "html_to_plain_text_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool inputIsValid = html.isValidUtf16();

    const QString decoded = htmlToPlainText(html, true);
    checkHtmlToPlainText(decoded.size() <= html.size(), "decoding made the text longer");
    checkHtmlToPlainText(!inputIsValid || decoded.isValidUtf16(), "decoding left half a surrogate pair");

    const qsizetype cut = size == 0 ? 0 : qsizetype(data[0]) * 257 % (html.size() + 1);
    network_message_processor_impl::HtmlToPlainTextConverter converter(true);
    converter.feed(QStringView(html).first(cut));
    checkHtmlToPlainText(decoded.startsWith(converter.output()), "a first piece gave more than the start");
    converter.feed(QStringView(html).sliced(cut));
    converter.finish();
    checkHtmlToPlainText(converter.output() == decoded, "two pieces gave another text than the whole");

    const QString stripped = htmlToPlainText(html, false);
    checkHtmlToPlainText(stripped.size() <= html.size(), "dropping tags made the text longer");
    checkHtmlToPlainText(!stripped.contains(QLatin1Char('<')), "a tag survived");
    // Without tags and references there is nothing to change.
    checkHtmlToPlainText(htmlToPlainText(stripped, false) == stripped, "tag removal is not idempotent");

    const QString reference = decodeHtmlEntity(html);
    checkHtmlToPlainText(reference.size() <= 2, "a reference gave more than one character");
    return 0;
}
