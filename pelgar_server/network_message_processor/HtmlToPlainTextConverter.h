#pragma once

#include <QString>
#include <QStringView>

namespace network_message_processor_impl {

// One conversion of htmlToPlainText, of the whole HTML at once or piece by piece: a tag or a
// character reference left open at the end of a piece is taken up by the next, so that the
// output is the same however the HTML is cut, and what has come out so far is always the start
// of it.
class HtmlToPlainTextConverter {
public:
    explicit HtmlToPlainTextConverter(bool decodeHtmlEntities);

    void convert(QStringView html);
    void feed(QStringView piece);
    // After the last piece: a reference without its ";" runs to the end, an open tag is dropped.
    void finish();
    const QString& output() const { return m_output; }

private:
    void appendReference();

    bool m_decodeHtmlEntities;
    QString m_output;
    bool m_isInTag = false;
    bool m_isInReference = false;
    // The open reference from its "&".
    QString m_reference;
};

} // namespace network_message_processor_impl
