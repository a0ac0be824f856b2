/*
 * Maps an engine event to the id of the one room it carries, by switching on the event's type and
 * casting to the class that goes with it. The id comes from the event itself, so no room is looked
 * up, and it is given for a deleted room too.
 */
#include "RoomOfChange.h"

#include "ChatHistoryClearedEngineEvent.h"
#include "EngineEvent.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomUpdatedEngineEvent.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationDeletedEngineEvent.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"

qint64 roomOfRecordOrMembershipChange(const EngineEvent& event)
{
    // The casts are static and unchecked: each holds only while events of that type are made from
    // the class named beside it.
    switch (event.type().value()) {
    case EngineEventType::RoomCreated:
        return static_cast<const RoomCreatedEngineEvent&>(event).roomId();
    case EngineEventType::RoomUpdated:
        return static_cast<const RoomUpdatedEngineEvent&>(event).roomId();
    case EngineEventType::RoomDeleted:
        return static_cast<const RoomDeletedEngineEvent&>(event).roomId();
    case EngineEventType::ChatHistoryCleared:
        return static_cast<const ChatHistoryClearedEngineEvent&>(event).roomId();
    case EngineEventType::UserToRoomRelationCreated:
        return static_cast<const UserToRoomRelationCreatedEngineEvent&>(event).roomId();
    case EngineEventType::UserToRoomRelationUpdated:
        return static_cast<const UserToRoomRelationUpdatedEngineEvent&>(event).roomId();
    case EngineEventType::UserToRoomRelationDeleted:
        return static_cast<const UserToRoomRelationDeletedEngineEvent&>(event).roomId();
    // Events of messages, attachments and users end here too, so a caller must take 0 as "no such
    // change" and not as a room.
    default:
        return 0;
    }
}
