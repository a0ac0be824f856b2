#pragma once

#include "Request.h"
#include "TextMarkupType.h"
#include "TextMessageType.h"

#include <QByteArray>
#include <QString>

namespace client_server_protocol {

// Replaces the type, markup, text and properties of a text message. Undefined type and
// markup numbers read as Regular and TextPlain, and the request says so.
class UpdateTextMessageRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UpdateTextMessageRequest)

    UpdateTextMessageRequest();
    UpdateTextMessageRequest(qint32 requestId, qint64 textMessageId, TextMessageType textMessageType,
        TextMarkupType textMarkupType, const QString& text, const QByteArray& properties);

    qint64 textMessageId() const { return m_textMessageId; }
    TextMessageType textMessageType() const { return m_textMessageType; }
    TextMarkupType textMarkupType() const { return m_textMarkupType; }
    QString text() const { return m_text; }
    QByteArray properties() const { return m_properties; }
    bool isTextMessageTypeUndefined() const { return m_isTextMessageTypeUndefined; }
    bool isTextMarkupTypeUndefined() const { return m_isTextMarkupTypeUndefined; }

private:
    qint64 m_textMessageId = 0;
    TextMessageType m_textMessageType = TextMessageType::Regular;
    TextMarkupType m_textMarkupType = TextMarkupType::TextPlain;
    QString m_text;
    QByteArray m_properties;
    bool m_isTextMessageTypeUndefined = false;
    bool m_isTextMarkupTypeUndefined = false;
};

} // namespace client_server_protocol
