#pragma once

#include "Request.h"
#include "TextMarkupType.h"
#include "TextMessageBroadcastRecipients.h"
#include "TextMessageType.h"

#include <QByteArray>
#include <QString>

namespace client_server_protocol {

// Sends one text message to users and rooms, or to all of either. Recipients that do not
// decode are logged and held as a null record; undefined type and markup numbers read as
// Regular and TextPlain, and the request says so.
class BroadcastTextMessageRequest : public Request {
    PELGAR_NETWORK_MESSAGE(BroadcastTextMessageRequest)

    BroadcastTextMessageRequest();
    BroadcastTextMessageRequest(qint32 requestId, const TextMessageBroadcastRecipients& recipients,
        TextMessageType textMessageType, TextMarkupType textMarkupType, const QString& text,
        const QByteArray& properties);

    const TextMessageBroadcastRecipients& recipients() const { return m_recipients; }
    TextMessageType textMessageType() const { return m_textMessageType; }
    TextMarkupType textMarkupType() const { return m_textMarkupType; }
    QString text() const { return m_text; }
    QByteArray properties() const { return m_properties; }
    bool isTextMessageTypeUndefined() const { return m_isTextMessageTypeUndefined; }
    bool isTextMarkupTypeUndefined() const { return m_isTextMarkupTypeUndefined; }

private:
    TextMessageBroadcastRecipients m_recipients;
    TextMessageType m_textMessageType = TextMessageType::Regular;
    TextMarkupType m_textMarkupType = TextMarkupType::TextPlain;
    QString m_text;
    QByteArray m_properties;
    bool m_isTextMessageTypeUndefined = false;
    bool m_isTextMarkupTypeUndefined = false;
};

} // namespace client_server_protocol
