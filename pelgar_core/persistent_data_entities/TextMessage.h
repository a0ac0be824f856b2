#pragma once

#include "TextMarkupType.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"

// One message of a room: top-level, or a reply under one top-level message (its parent).
class TextMessage {
public:
    TextMessage() = default;
    TextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId,
        const TextMessageType& textMessageType, const TextMarkupType& textMarkupType, const QString& text,
        const TextMessageProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 textMessageId() const { return m_textMessageId; }
    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    qint64 parentTextMessageId() const { return m_parentTextMessageId; }
    TextMessageType textMessageType() const { return m_textMessageType; }
    TextMarkupType textMarkupType() const { return m_textMarkupType; }
    QString text() const { return m_text; }
    const TextMessageProperties& properties() const { return m_properties; }
    // Request handlers change the stored record in place, then call markModifiedBy.
    TextMessageProperties& properties() { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    void setTextMessageType(const TextMessageType& textMessageType) { m_textMessageType = textMessageType; }
    void setTextMarkupType(const TextMarkupType& textMarkupType) { m_textMarkupType = textMarkupType; }
    void setText(const QString& text) { m_text = text; }
    void setLastModifiedUtcMillis(qint64 lastModifiedUtcMillis) { m_lastModifiedUtcMillis = lastModifiedUtcMillis; }

    // Stamps the message as changed now, and read only by that user: it becomes unread for
    // everyone else. The last edit time of the properties stays.
    void markModifiedBy(qint64 userId);

    bool hasParentTextMessage() const { return m_parentTextMessageId > 0; }
    // Compares the three ids and the parent only.
    bool hasSameKeysAndParent(const TextMessage& other) const;

    bool operator==(const TextMessage& other) const = default;

    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_textMessageId = 0;
    qint64 m_userId = 0;
    qint64 m_roomId = 0;
    qint64 m_parentTextMessageId = 0;
    TextMessageType m_textMessageType = TextMessageType::Regular;
    TextMarkupType m_textMarkupType = TextMarkupType::TextPlain;
    QString m_text;
    TextMessageProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};

// Whether an id taken from a request can name a stored entity: stored ids start at 1.
inline bool isValidEntityId(qint64 id)
{
    return id > 0;
}
