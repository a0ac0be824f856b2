#pragma once

#include <QString>
#include <QStringView>

namespace network_message_processor_impl {

// One conversion of htmlToPlainText.
class HtmlToPlainTextConverter {
public:
    explicit HtmlToPlainTextConverter(bool decodeHtmlEntities);

    void convert(QStringView html);
    const QString& output() const { return m_output; }

private:
    bool m_decodeHtmlEntities;
    QString m_output;
};

} // namespace network_message_processor_impl
