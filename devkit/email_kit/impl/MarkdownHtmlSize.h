#pragma once

#include <QByteArrayView>

namespace email_kit_impl {

// How many bytes of HTML md4c's renderer gives for the UTF-8 text (the GitHub dialect, renderer
// flags 0), counted while md4c parses it and before anything is rendered: never less than the
// HTML, more only for character references (known or not, whichever is longer) and for markup
// inside an image's text, which its alt attribute leaves out. -1 when md4c fails, and as soon as
// the count passes `limit`, where the parse stops: a reference definition repeats its
// destination and title at every use, so the HTML can grow with the square of the text.
qint64 markdownHtmlSizeWithin(QByteArrayView markdown, qint64 limit);

} // namespace email_kit_impl
