/*
 * Decides whether a user may set his own flags on a room, for which an existing room and a
 * membership are enough. A failed lookup is written to the log, and the denial itself carries no
 * text. Engine events filtered by room trigger a new decision through refresh.
 */
#include "SetRoomPinnedOrArchivedOrMutedPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "Room.h"
#include "RoomEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"

#include <QDebug>

SetRoomPinnedOrArchivedOrMutedPermissionWatcher::SetRoomPinnedOrArchivedOrMutedPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    refresh();
}

PermissionWatcher* SetRoomPinnedOrArchivedOrMutedPermissionWatcher::clone(QObject* parent) const
{
    return new SetRoomPinnedOrArchivedOrMutedPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission SetRoomPinnedOrArchivedOrMutedPermissionWatcher::determinePermission() const
{
    if (engine()->roomEngine()->roomByRoomId(m_roomId).isNull()) {
        // The log limiter matters because each refresh can fail the same way again; noquote keeps
        // QDebug from putting the text in quotes.
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::roomNotFound(m_roomId);
        return Permission::denied();
    }
    if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), m_roomId).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId);
        return Permission::denied();
    }
    return Permission::granted();
}

void SetRoomPinnedOrArchivedOrMutedPermissionWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    // The cast below is valid only for this event type, so the type must be tested first.
    if (engineEvent.type() != EngineEventType::UserToRoomRelationUpdated) {
        return;
    }
    // Only the room is compared, so a change to another member's relation also leads to a new
    // decision.
    if (static_cast<const UserToRoomRelationUpdatedEngineEvent&>(engineEvent).roomId() == m_roomId) {
        refresh();
    }
}
