#pragma once

#include <QList>

class QByteArray;
class UserSessionSnapshot;

// Stored resumable sessions: the USER_SESSION_SNAPSHOT table, keyed by the session id.
class UserSessionSnapshotDao {
public:
    virtual ~UserSessionSnapshotDao() = default;

    virtual QList<UserSessionSnapshot> selectAllUserSessionSnapshots() = 0;
    // Fails for a session id that is already stored.
    virtual void insertUserSessionSnapshot(const UserSessionSnapshot& snapshot) = 0;
    virtual void deleteUserSessionSnapshotByUserSessionId(const QByteArray& userSessionId) = 0;
    virtual void deleteAllUserSessionSnapshots() = 0;
};
