#pragma once

#include "UserSessionSnapshotDao.h"

class SQLiteStatementWrapper;

namespace storage_impl {

class DaoContext;

// The session id is stored as its lower-case hexadecimal text, bound as a blob on every
// write and delete: stored keys compare equal only with blob values.
class UserSessionSnapshotDaoImpl : public UserSessionSnapshotDao {
public:
    // Creates the USER_SESSION_SNAPSHOT table when missing.
    explicit UserSessionSnapshotDaoImpl(DaoContext* context);

    QList<UserSessionSnapshot> selectAllUserSessionSnapshots() override;
    void insertUserSessionSnapshot(const UserSessionSnapshot& snapshot) override;
    void deleteUserSessionSnapshotByUserSessionId(const QByteArray& userSessionId) override;
    void deleteAllUserSessionSnapshots() override;

private:
    static UserSessionSnapshot fromRow(SQLiteStatementWrapper* row);

    DaoContext* m_context = nullptr;
};

} // namespace storage_impl
