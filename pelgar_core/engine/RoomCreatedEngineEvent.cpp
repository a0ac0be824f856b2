/*
 * Stores the id of a new room and renders it for logs. Listeners that need more than the id have
 * to read the room themselves.
 */
#include "RoomCreatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

RoomCreatedEngineEvent::RoomCreatedEngineEvent(qint64 roomId)
    : EngineEvent(EngineEventType::RoomCreated)
    , m_roomId(roomId)
{
}

QString RoomCreatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(RoomCreatedEngineEvent))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .toString();
}
