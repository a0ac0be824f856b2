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
    qsizetype position = 0;
    while (position < html.size()) {
        const QChar character = html.at(position);
        if (character == u'<') {
            // Tags are not told apart: none of them becomes a line break or a blank.
            const qsizetype tagEnd = html.indexOf(u'>', position + 1);
            position = tagEnd < 0 ? html.size() : tagEnd + 1;
        } else if (character == u'&' && m_decodeHtmlEntities) {
            // A reference runs to the next ";" even across blanks and tags, else to the end.
            const qsizetype semicolon = html.indexOf(u';', position + 1);
            const qsizetype referenceEnd = semicolon < 0 ? html.size() : semicolon + 1;
            const QStringView reference = html.sliced(position, referenceEnd - position);
            const QString decoded = decodeHtmlEntity(reference);
            if (decoded.isEmpty()) {
                m_output += reference;
            } else {
                m_output += decoded;
            }
            position = referenceEnd;
        } else {
            qsizetype runEnd = position + 1;
            while (
                runEnd < html.size() && html.at(runEnd) != u'<' && !(m_decodeHtmlEntities && html.at(runEnd) == u'&')) {
                ++runEnd;
            }
            m_output += html.sliced(position, runEnd - position);
            position = runEnd;
        }
    }
}

} // namespace network_message_processor_impl
