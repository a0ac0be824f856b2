/*
 * Tags the event UserToRoomRelationUpdated and carries only the membership's key, user id before
 * room id. Neither the old nor the new state is included, so toString prints just the two ids.
 */
#include "UserToRoomRelationUpdatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserToRoomRelationUpdatedEngineEvent::UserToRoomRelationUpdatedEngineEvent(qint64 userId, qint64 roomId)
    : EngineEvent(EngineEventType::UserToRoomRelationUpdated)
    , m_userId(userId)
    , m_roomId(roomId)
{
}

QString UserToRoomRelationUpdatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationUpdatedEngineEvent))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .toString();
}
