#include "TextMessage.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

#include <QDateTime>

TextMessage::TextMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId,
    const TextMessageType& textMessageType, const TextMarkupType& textMarkupType, const QString& text,
    const TextMessageProperties& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_textMessageId(textMessageId)
    , m_userId(userId)
    , m_roomId(roomId)
    , m_parentTextMessageId(parentTextMessageId)
    , m_textMessageType(textMessageType)
    , m_textMarkupType(textMarkupType)
    , m_text(text)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

void TextMessage::markModifiedBy(qint64 userId)
{
    // One reading, so the modifier's read time equals the modification time.
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    m_lastModifiedUtcMillis = nowUtcMillis;
    TextMessageReadTimestamps& timestamps = m_properties.textMessageReadTimestamps();
    timestamps.clear();
    timestamps.insert(userId, nowUtcMillis);
}

bool TextMessage::hasSameKeysAndParent(const TextMessage& other) const
{
    return m_textMessageId == other.m_textMessageId && m_userId == other.m_userId && m_roomId == other.m_roomId
        && m_parentTextMessageId == other.m_parentTextMessageId;
}

QString TextMessage::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(TextMessage))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_textMessageId"), QString::number(m_textMessageId))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_parentTextMessageId"), QString::number(m_parentTextMessageId))
        .add(QStringLiteral("m_textMessageType.name()"), m_textMessageType.name())
        .add(QStringLiteral("m_textMarkupType.name()"), m_textMarkupType.name())
        .add(QStringLiteral("m_text"), m_text)
        .add(QStringLiteral("m_properties.toString()"), m_properties.toString())
        .add(QStringLiteral("m_createdUtcMillis"), QString::number(m_createdUtcMillis))
        .add(QStringLiteral("m_lastModifiedUtcMillis"), QString::number(m_lastModifiedUtcMillis))
        .toString();
}
