/*
 * Keeps user session snapshots in their table through the DAO that the storage hands out, with no
 * copy held in memory. Snapshots come in either one at a time or as a whole replacement list, and
 * go out as a plain read or as a read that empties the table. Both ways in clear the old rows
 * first and then insert only snapshots whose user is found in the user table.
 */
#include "UserSessionSnapshotEngineImpl.h"

#include "EngineImpl.h"
#include "Storage.h"
#include "User.h"
#include "UserDao.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"
#include "UserSet.h"

#include <QByteArray>

#include <algorithm>

namespace engine_impl {

UserSessionSnapshotEngineImpl::UserSessionSnapshotEngineImpl(Storage* storage, EngineImpl* engine)
    : UserSessionSnapshotEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

QList<UserSessionSnapshot> UserSessionSnapshotEngineImpl::takeAllUserSessionSnapshots()
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    // Read before the delete: afterwards the table has nothing left to return. A second take with
    // no save between finds no snapshots.
    const QList<UserSessionSnapshot> snapshots = dao->selectAllUserSessionSnapshots();
    dao->deleteAllUserSessionSnapshots();
    return snapshots;
}

QList<UserSessionSnapshot> UserSessionSnapshotEngineImpl::allUserSessionSnapshots()
{
    return m_storage->userSessionSnapshotDao()->selectAllUserSessionSnapshots();
}

void UserSessionSnapshotEngineImpl::replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots)
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    // Cleared ahead of the empty check, so an empty list means "store nothing" and not "leave as
    // is".
    dao->deleteAllUserSessionSnapshots();
    if (snapshots.isEmpty()) {
        return;
    }
    // All user ids are fetched once rather than one query per snapshot. The binary search below
    // relies on them being in ascending order: with ids 2, 5, 9 a snapshot of user 5 is inserted
    // and one of user 7 is skipped.
    const QList<qint64> userIds = m_storage->userDao()->selectAllUsers().userIds();
    for (const UserSessionSnapshot& snapshot : snapshots) {
        if (std::binary_search(userIds.cbegin(), userIds.cend(), snapshot.userId())) {
            dao->insertUserSessionSnapshot(snapshot);
        }
    }
}

void UserSessionSnapshotEngineImpl::saveUserSessionSnapshot(const UserSessionSnapshot& snapshot)
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    // The old row goes before the user is checked, so a session whose user no longer exists also
    // loses the snapshot it had. It also keeps the insert below from meeting a row with the same
    // session id.
    dao->deleteUserSessionSnapshotByUserSessionId(snapshot.userSessionId());
    if (m_storage->userDao()->selectUserByUserId(snapshot.userId()).isNull()) {
        return;
    }
    dao->insertUserSessionSnapshot(snapshot);
}

void UserSessionSnapshotEngineImpl::deleteUserSessionSnapshot(const QByteArray& userSessionId)
{
    m_storage->userSessionSnapshotDao()->deleteUserSessionSnapshotByUserSessionId(userSessionId);
}

} // namespace engine_impl
