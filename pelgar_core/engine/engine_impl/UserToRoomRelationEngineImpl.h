/*
 * Declares the engine for room memberships, which stores them through the storage's DAO and
 * signals what changed.
 */
#pragma once

#include "UserToRoomRelationEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Holds no membership data of its own: each call reads or writes the table, so results are
// snapshots that later changes do not update.
class UserToRoomRelationEngineImpl : public UserToRoomRelationEngine {
    Q_OBJECT

public:
    UserToRoomRelationEngineImpl(Storage* storage, EngineImpl* engine);

    void createUserToRoomRelation(const UserToRoomRelation& relation) override;
    void updateUserToRoomRelation(const UserToRoomRelation& relation) override;
    void deleteUserToRoomRelationsByUserId(qint64 userId) override;
    void deleteUserToRoomRelationsByRoomId(qint64 roomId) override;
    void deleteUserToRoomRelation(qint64 userId, qint64 roomId) override;
    QList<qint64> roomIdsByUserId(qint64 userId) override;
    QList<qint64> userIdsByRoomId(qint64 roomId) override;
    FlatSet<qint64> roommateUserIds(qint64 userId) override;
    UserToRoomRelation userToRoomRelation(qint64 userId, qint64 roomId) override;
    UserToRoomRelationSet userToRoomRelationsByRoomIds(const QList<qint64>& roomIds) override;
    UserToRoomRelationSet userToRoomRelationsByUserId(qint64 userId) override;
    UserToRoomRelationSet userToRoomRelationsByRoomId(qint64 roomId) override;
    FlatSet<qint64> moderatorUserIdsByRoomId(qint64 roomId) override;
    UserToRoomRelationSet allUserToRoomRelations() override;

signals:
    // Emitted after the row has changed, and not at all for a refused create, update or delete.
    void engineEvent(const EngineEvent& event);

private:
    // Callers must compute usersToNotify before the first delete, as it cannot be rebuilt from the
    // table afterwards.
    void deleteAndAnnounce(qint64 userId, qint64 roomId, const FlatSet<qint64>& usersToNotify);

    // Used but not deleted here, so both objects must outlive the calls made on this one.
    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
