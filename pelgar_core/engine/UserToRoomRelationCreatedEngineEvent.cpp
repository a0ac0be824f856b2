/*
 * Tags the event UserToRoomRelationCreated and carries the membership's key, without its other
 * data. Both ids are qint64, so the compiler does not notice them swapped: the user comes first,
 * then the room.
 */
#include "UserToRoomRelationCreatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserToRoomRelationCreatedEngineEvent::UserToRoomRelationCreatedEngineEvent(qint64 userId, qint64 roomId)
    : EngineEvent(EngineEventType::UserToRoomRelationCreated)
    , m_userId(userId)
    , m_roomId(roomId)
{
}

QString UserToRoomRelationCreatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationCreatedEngineEvent))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .toString();
}
