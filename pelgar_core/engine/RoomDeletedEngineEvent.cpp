/*
 * Stores what listeners need once the room is gone: its id, the removed attachments and the users
 * to tell.
 */
#include "RoomDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

RoomDeletedEngineEvent::RoomDeletedEngineEvent(
    qint64 roomId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify)
    : EngineEvent(EngineEventType::RoomDeleted)
    , m_roomId(roomId)
    , m_deletedAttachmentIds(deletedAttachmentIds)
    , m_usersToNotify(usersToNotify)
{
}

QString RoomDeletedEngineEvent::toString() const
{
    // Attachments appear only as a count, which keeps the line short for a large room, while the
    // user ids are written out.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(RoomDeletedEngineEvent))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_deletedAttachmentIds.size()"), QString::number(m_deletedAttachmentIds.size()))
        .add(QStringLiteral("m_usersToNotify"), m_usersToNotify)
        .toString();
}
