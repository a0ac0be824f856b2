/*
 * Declares the SQLite implementation of UserToRoomRelationDao, which works on the
 * USER_TO_ROOM_RELATION table through a DaoContext.
 */
#pragma once

#include "UserToRoomRelationDao.h"

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

class UserToRoomRelationDaoImpl : public UserToRoomRelationDao {
public:
    // Creates the USER_TO_ROOM_RELATION table and its indexes when missing.
    explicit UserToRoomRelationDaoImpl(DaoContext* context);

    void insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation) override;
    void deleteUserToRoomRelation(qint64 userId, qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByUserId(qint64 userId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomId(qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) override;
    UserToRoomRelationSet selectAllUserToRoomRelations() override;
    UserToRoomRelation selectUserToRoomRelation(qint64 userId, qint64 roomId) override;
    // The set includes userId itself, even when the user is in no room, so callers that want only
    // the others have to leave it out.
    FlatSet<qint64> selectRoommateUserIds(qint64 userId) override;

private:
    static UserToRoomRelation fromRow(SQLiteStatementWrapper* row);
    // Consumes the query to its end; parameters must be bound before the call.
    static UserToRoomRelationSet selectRelationSet(SQLiteStatementWrapper* query);
    qint64 selectUserToRoomRelationCount();

    // Has to outlive this object, whose methods reach the database through it.
    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
