/*
 * Decides whether one user may be added to a whole list of public rooms, by putting each room in
 * turn to the single-room watcher.
 */
#include "AddUserToPublicRoomsPermissionWatcher.h"

#include "AddUserToPublicRoomPermissionWatcher.h"

AddUserToPublicRoomsPermissionWatcher::AddUserToPublicRoomsPermissionWatcher(
    qint64 targetUserId, const QList<qint64>& roomIds, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_targetUserId(targetUserId)
    , m_roomIds(roomIds)
{
    refresh();
}

PermissionWatcher* AddUserToPublicRoomsPermissionWatcher::clone(QObject* parent) const
{
    return new AddUserToPublicRoomsPermissionWatcher(m_targetUserId, m_roomIds, requesterUserId(), engine(), parent);
}

Permission AddUserToPublicRoomsPermissionWatcher::determinePermission() const
{
    // Stops at the first refusal and passes its reason on: with rooms 5, 8 and 9, a refusal for 8
    // leaves 9 unasked. An empty list is granted.
    for (const qint64 roomId : m_roomIds) {
        const AddUserToPublicRoomPermissionWatcher add(m_targetUserId, roomId, requesterUserId(), engine(), nullptr);
        if (!add.permission().isGranted()) {
            return add.permission();
        }
    }
    return Permission::granted();
}
