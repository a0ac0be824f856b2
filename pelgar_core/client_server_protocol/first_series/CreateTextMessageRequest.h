#pragma once

#include "Request.h"
#include "TextMarkupType.h"
#include "TextMessageType.h"

#include <QByteArray>
#include <QString>

namespace client_server_protocol {

// Creates a text message (a regular message, an issue or a meeting) in a room, at the top
// level (parent 0) or in the discussion under another message. The properties travel in
// their own byte form, undecoded here. Undefined type and markup numbers read as Regular and
// TextPlain, and the request says so.
class CreateTextMessageRequest : public Request {
    PELGAR_NETWORK_MESSAGE(CreateTextMessageRequest)

    CreateTextMessageRequest();
    CreateTextMessageRequest(qint32 requestId, qint64 roomId, qint64 parentTextMessageId,
        TextMessageType textMessageType, TextMarkupType textMarkupType, const QString& text,
        const QByteArray& properties);

    qint64 roomId() const { return m_roomId; }
    qint64 parentTextMessageId() const { return m_parentTextMessageId; }
    TextMessageType textMessageType() const { return m_textMessageType; }
    TextMarkupType textMarkupType() const { return m_textMarkupType; }
    QString text() const { return m_text; }
    QByteArray properties() const { return m_properties; }
    bool isTextMessageTypeUndefined() const { return m_isTextMessageTypeUndefined; }
    bool isTextMarkupTypeUndefined() const { return m_isTextMarkupTypeUndefined; }

private:
    qint64 m_roomId = 0;
    qint64 m_parentTextMessageId = 0;
    TextMessageType m_textMessageType = TextMessageType::Regular;
    TextMarkupType m_textMarkupType = TextMarkupType::TextPlain;
    QString m_text;
    QByteArray m_properties;
    bool m_isTextMessageTypeUndefined = false;
    bool m_isTextMarkupTypeUndefined = false;
};

} // namespace client_server_protocol
