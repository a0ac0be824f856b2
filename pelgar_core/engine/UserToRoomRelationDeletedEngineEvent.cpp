/*
 * Carries the key of a removed membership and the users to notify, under the type
 * UserToRoomRelationDeleted. The list is held by value, so listeners need not work it out from
 * memberships that have already changed.
 */
#include "UserToRoomRelationDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserToRoomRelationDeletedEngineEvent::UserToRoomRelationDeletedEngineEvent(
    qint64 userId, qint64 roomId, const QList<qint64>& usersToNotify)
    : EngineEvent(EngineEventType::UserToRoomRelationDeleted)
    , m_userId(userId)
    , m_roomId(roomId)
    , m_usersToNotify(usersToNotify)
{
}

QString UserToRoomRelationDeletedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationDeletedEngineEvent))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_usersToNotify"), m_usersToNotify)
        .toString();
}
