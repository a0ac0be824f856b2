/*
 * Builds the event for one clearing step and its log line. The lists are stored as members, so the
 * event does not depend on the caller's variables.
 */
#include "ChatHistoryClearedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

ChatHistoryClearedEngineEvent::ChatHistoryClearedEngineEvent(qint64 roomId, const QList<qint64>& deletedAttachmentIds,
    const QList<qint64>& usersToNotify, const QList<TextMessage>& deletedTextMessages, bool isRoomGoing)
    : EngineEvent(EngineEventType::ChatHistoryCleared)
    , m_roomId(roomId)
    , m_deletedAttachmentIds(deletedAttachmentIds)
    , m_usersToNotify(usersToNotify)
    , m_deletedTextMessages(deletedTextMessages)
    , m_isRoomGoing(isRoomGoing)
{
}

QString ChatHistoryClearedEngineEvent::toString() const
{
    // Shows the attachments only as a count but the users to notify in full. The deleted messages
    // and the room-going flag are not shown, so a log line does not tell a clearing from a room's
    // deletion.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(ChatHistoryClearedEngineEvent))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_deletedAttachmentIds.size()"), QString::number(m_deletedAttachmentIds.size()))
        .add(QStringLiteral("m_usersToNotify"), m_usersToNotify)
        .toString();
}
