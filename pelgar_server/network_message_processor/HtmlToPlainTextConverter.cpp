/*
 * Strips tags and decodes character references in one pass over HTML that may arrive in pieces.
 * Two flags hold the state between calls to feed: inside a tag, inside a reference, or in plain
 * text when both are off; they are never on together. Output is only ever appended to, and finish
 * must follow the last piece to release a reference that is still open.
 */
#include "HtmlToPlainTextConverter.h"

#include "HtmlToPlainText.h"

namespace network_message_processor_impl {

HtmlToPlainTextConverter::HtmlToPlainTextConverter(bool decodeHtmlEntities)
    : m_decodeHtmlEntities(decodeHtmlEntities)
{
}

void HtmlToPlainTextConverter::convert(QStringView html)
{
    m_output.reserve(m_output.size() + html.size());
    feed(html);
    finish();
}

void HtmlToPlainTextConverter::feed(QStringView piece)
{
    qsizetype position = 0;
    while (position < piece.size()) {
        if (m_isInTag) {
            // Tags are not told apart: none of them becomes a line break or a blank.
            const qsizetype tagEnd = piece.indexOf(u'>', position);
            if (tagEnd < 0) {
                return;
            }
            m_isInTag = false;
            position = tagEnd + 1;
        } else if (m_isInReference) {
            // A reference runs to the next ";" even across blanks and tags, else to the end.
            const qsizetype semicolon = piece.indexOf(u';', position);
            if (semicolon < 0) {
                // The part read so far waits for the next piece: "a&#6" followed by "5;b" gives
                // "aAb".
                m_reference += piece.sliced(position);
                return;
            }
            m_reference += piece.sliced(position, semicolon + 1 - position);
            appendReference();
            position = semicolon + 1;
        } else if (piece.at(position) == u'<') {
            m_isInTag = true;
            ++position;
        } else if (piece.at(position) == u'&' && m_decodeHtmlEntities) {
            m_isInReference = true;
            m_reference = QStringLiteral("&");
            ++position;
        } else {
            // The current character is already known to be text, so the run holds at least one and
            // the loop moves on. Without decoding, "&" is ordinary text and does not end the run.
            qsizetype runEnd = position + 1;
            while (runEnd < piece.size() && piece.at(runEnd) != u'<'
                && !(m_decodeHtmlEntities && piece.at(runEnd) == u'&')) {
                ++runEnd;
            }
            m_output += piece.sliced(position, runEnd - position);
            position = runEnd;
        }
    }
}

void HtmlToPlainTextConverter::finish()
{
    if (m_isInReference) {
        appendReference();
    }
    m_isInTag = false;
}

void HtmlToPlainTextConverter::appendReference()
{
    const QString decoded = decodeHtmlEntity(m_reference);
    // A reference that names nothing stays in the text as it was written.
    m_output += decoded.isEmpty() ? m_reference : decoded;
    m_reference.clear();
    m_isInReference = false;
}

} // namespace network_message_processor_impl
