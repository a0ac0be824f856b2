/*
 * Keeps the membership of users in rooms and announces each change made here. Writes check the
 * table first, log and return when the relation is not in the expected state, and otherwise change
 * the row and then emit an engine event. The three delete methods end in one helper that removes a
 * single row and emits its event, but each works out beforehand whom that event names, because the
 * table can no longer tell once rows are gone. Reads go straight to the DAO, with no cache
 * between.
 */
#include "UserToRoomRelationEngineImpl.h"

#include "EngineErrors.h"
#include "EngineImpl.h"
#include "LogRateLimiter.h"
#include "Storage.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationDeletedEngineEvent.h"
#include "UserToRoomRelationSet.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"

#include <QDebug>

namespace engine_impl {

UserToRoomRelationEngineImpl::UserToRoomRelationEngineImpl(Storage* storage, EngineImpl* engine)
    : UserToRoomRelationEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

// Adds a new membership only. An existing one is left untouched and no event is emitted, so a
// caller that wants to change properties has to use updateUserToRoomRelation.
void UserToRoomRelationEngineImpl::createUserToRoomRelation(const UserToRoomRelation& relation)
{
    // The DAO call further down inserts or replaces, so without this check a second create would
    // silently overwrite the properties of the present member and announce them as newly created.
    if (!m_storage->userToRoomRelationDao()->selectUserToRoomRelation(relation.userId(), relation.roomId()).isNull()) {
        REDUV_LIMITED_CRITICAL() << "UserToRoomRelation already exists";
        return;
    }
    // Whoever asks is told by the permission checks; this holds for every other way in (a room
    // added to at the user's creation, an import).
    if (m_storage->userDao()->selectUserByUserId(relation.userId()).status() == UserStatus::DeletionInProgress) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userDeletionInProgress() << "userId=" << relation.userId()
                                           << "roomId=" << relation.roomId();
        return;
    }
    // Row first, event second: a slot connected directly runs inside the emit and finds the new
    // relation when it reads the table.
    m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(relation);
    emit engineEvent(UserToRoomRelationCreatedEngineEvent(relation.userId(), relation.roomId()));
}

// The mirror of create: the same insert-or-replace is used, so the check for an existing row is
// what stops an update from adding a member by accident.
void UserToRoomRelationEngineImpl::updateUserToRoomRelation(const UserToRoomRelation& relation)
{
    if (m_storage->userToRoomRelationDao()->selectUserToRoomRelation(relation.userId(), relation.roomId()).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote()
            << EngineErrors::userToRoomRelationNotFound(relation.userId(), relation.roomId());
        return;
    }
    m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(relation);
    emit engineEvent(UserToRoomRelationUpdatedEngineEvent(relation.userId(), relation.roomId()));
}

void UserToRoomRelationEngineImpl::deleteUserToRoomRelationsByUserId(qint64 userId)
{
    // Taken once, before the first row goes, since the answer is computed from the current rows.
    // Say user 5 is in rooms 1 and 2, and user 7 only in room 1: after room 1 is removed a fresh
    // lookup would miss 7, while this set still names 7 in the events of both rooms.
    const FlatSet<qint64> usersToNotify = m_engine->userToRoomRelationEngine()->roommateUserIds(userId);
    const UserToRoomRelationSet relations
        = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId);
    // The loop runs over a set read beforehand, so the deletes inside it do not disturb the
    // iteration. A user without relations causes no event and no log line.
    for (const UserToRoomRelation& relation : relations) {
        deleteAndAnnounce(userId, relation.roomId(), usersToNotify);
    }
}

void UserToRoomRelationEngineImpl::deleteUserToRoomRelationsByRoomId(qint64 roomId)
{
    const UserToRoomRelationSet relations
        = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId);
    // Every event names all members the room had, those already removed included.
    const FlatSet<qint64> members = relations.userIds();
    // One event per member, not one per room: a room with members 3 and 4 gives two events, the
    // first about 3 and the second about 4, and both name 3 and 4. An empty room gives none.
    for (const UserToRoomRelation& relation : relations) {
        deleteAndAnnounce(relation.userId(), roomId, members);
    }
}

// Removes one membership. The roommates are an argument of the final call and so are read before
// the helper deletes the row; read later, those who shared only this room with the user would be
// missing.
void UserToRoomRelationEngineImpl::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    if (m_storage->userToRoomRelationDao()->selectUserToRoomRelation(userId, roomId).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userToRoomRelationNotFound(userId, roomId);
        return;
    }
    // Everyone sharing any room with the leaving user sees the membership change.
    deleteAndAnnounce(userId, roomId, m_engine->userToRoomRelationEngine()->roommateUserIds(userId));
}

// The common last step of every delete here. It does not check that the row exists, so callers
// pass pairs they have just read, and it takes the users to notify from the caller because the
// right set differs between leaving a room and deleting one.
void UserToRoomRelationEngineImpl::deleteAndAnnounce(qint64 userId, qint64 roomId, const FlatSet<qint64>& usersToNotify)
{
    m_storage->userToRoomRelationDao()->deleteUserToRoomRelation(userId, roomId);
    // Emitted after the delete, so a directly connected slot no longer finds the relation;
    // whatever it needs about the former members has to travel in the event.
    emit engineEvent(UserToRoomRelationDeletedEngineEvent(userId, roomId, usersToNotify.list()));
}

QList<qint64> UserToRoomRelationEngineImpl::roomIdsByUserId(qint64 userId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds().list();
}

QList<qint64> UserToRoomRelationEngineImpl::userIdsByRoomId(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds().list();
}

// Reflects the rows at the moment of the call, so any delete has to ask before it removes the
// relation.
FlatSet<qint64> UserToRoomRelationEngineImpl::roommateUserIds(qint64 userId)
{
    return m_storage->userToRoomRelationDao()->selectRoommateUserIds(userId);
}

UserToRoomRelation UserToRoomRelationEngineImpl::userToRoomRelation(qint64 userId, qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelation(userId, roomId);
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::userToRoomRelationsByRoomIds(const QList<qint64>& roomIds)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomIds(roomIds);
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::userToRoomRelationsByUserId(qint64 userId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId);
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::userToRoomRelationsByRoomId(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId);
}

// Filters the room's relations in memory by their moderator property. A room without moderators
// gives an empty set, not an error.
FlatSet<qint64> UserToRoomRelationEngineImpl::moderatorUserIdsByRoomId(qint64 roomId)
{
    FlatSet<qint64> moderators;
    for (const UserToRoomRelation& relation :
        m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId)) {
        if (relation.properties().isModerator()) {
            moderators.insert(relation.userId());
        }
    }
    return moderators;
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::allUserToRoomRelations()
{
    return m_storage->userToRoomRelationDao()->selectAllUserToRoomRelations();
}

} // namespace engine_impl
