/*
 * Sets the type RoomUpdated, by which receivers choose their cast, and gives the event a text form
 * with the room's id.
 */
#include "RoomUpdatedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

RoomUpdatedEngineEvent::RoomUpdatedEngineEvent(qint64 roomId)
    : EngineEvent(EngineEventType::RoomUpdated)
    , m_roomId(roomId)
{
}

QString RoomUpdatedEngineEvent::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(RoomUpdatedEngineEvent))
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .toString();
}
