/*
 * Decides whether one user may read a room's content: having a relation to the room is the whole
 * rule, and administrators get no exception. Losing the membership turns the answer at the next
 * engine event.
 */
#include "ReadRoomContentPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

ReadRoomContentPermissionWatcher::ReadRoomContentPermissionWatcher(
    qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
{
    // Needs m_roomId, so it cannot move into the base constructor.
    refresh();
}

PermissionWatcher* ReadRoomContentPermissionWatcher::clone(QObject* parent) const
{
    return new ReadRoomContentPermissionWatcher(m_roomId, requesterUserId(), engine(), parent);
}

Permission ReadRoomContentPermissionWatcher::determinePermission() const
{
    if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), m_roomId).isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), m_roomId));
    }
    return Permission::granted();
}
