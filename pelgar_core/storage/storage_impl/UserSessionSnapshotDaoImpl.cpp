/*
 * Persists snapshots of user sessions in SQLite so that they can be read back as a list. A
 * snapshot is inserted under its session id in hexadecimal form, and fromRow converts that text
 * back to raw bytes on reading. Rows are added and deleted but not updated: replacing a snapshot
 * takes a delete followed by an insert. Reading keeps a row whose id cannot be parsed, with its id
 * emptied.
 */
#include "UserSessionSnapshotDaoImpl.h"

#include "ByteArrayUtil.h"
#include "DaoContext.h"
#include "SQLiteStatementWrapper.h"
#include "UserSessionSnapshot.h"

#include <QDebug>

namespace storage_impl {

namespace user_session_snapshot_dao_sql {
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS USER_SESSION_SNAPSHOT (USER_SESSION_ID TEXT PRIMARY KEY, USER_ID INTEGER NOT NULL, "
      "PROPERTIES BLOB NOT NULL, LAST_ACCESSED_BY_CLIENT_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) "
      "REFERENCES USER (USER_ID))";
constexpr char kSelectAll[] = "SELECT * FROM USER_SESSION_SNAPSHOT";
// A plain INSERT, unlike the REPLACE used for users and pictures: a second snapshot with the same
// session id violates the primary key instead of overwriting the first.
constexpr char kInsert[] = "INSERT INTO USER_SESSION_SNAPSHOT (USER_SESSION_ID, USER_ID, PROPERTIES, "
                           "LAST_ACCESSED_BY_CLIENT_UTC_MILLIS) VALUES (?, ?, ?, ?)";
constexpr char kDeleteById[] = "DELETE FROM USER_SESSION_SNAPSHOT WHERE USER_SESSION_ID = ?";
constexpr char kDeleteAll[] = "DELETE FROM USER_SESSION_SNAPSHOT";
} // namespace user_session_snapshot_dao_sql

UserSessionSnapshotDaoImpl::UserSessionSnapshotDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(user_session_snapshot_dao_sql::kCreateTable));
}

// The query has no ORDER BY, so callers cannot rely on the order of the list.
QList<UserSessionSnapshot> UserSessionSnapshotDaoImpl::selectAllUserSessionSnapshots()
{
    SQLiteStatementWrapper query(m_context->prepare(user_session_snapshot_dao_sql::kSelectAll));
    QList<UserSessionSnapshot> snapshots;
    while (query.nextRow()) {
        snapshots.append(fromRow(&query));
    }
    return snapshots;
}

void UserSessionSnapshotDaoImpl::insertUserSessionSnapshot(const UserSessionSnapshot& snapshot)
{
    SQLiteStatementWrapper insert(m_context->prepare(user_session_snapshot_dao_sql::kInsert));
    insert.bindBlob(snapshot.userSessionId().toHex());
    insert.bindInt64(snapshot.userId());
    insert.bindBlob(snapshot.properties().toByteArray());
    insert.bindInt64(snapshot.lastAccessedByClientUtcMillis());
    insert.exec();
}

void UserSessionSnapshotDaoImpl::deleteUserSessionSnapshotByUserSessionId(const QByteArray& userSessionId)
{
    SQLiteStatementWrapper remove(m_context->prepare(user_session_snapshot_dao_sql::kDeleteById));
    // The key has to take the same form as in the insert, or no row matches. The two id bytes 0A
    // FF, for example, are stored and looked up as the four characters 0aff.
    remove.bindBlob(userSessionId.toHex());
    remove.exec();
}

// Works without a session id, so it also removes rows whose stored id can no longer be parsed.
void UserSessionSnapshotDaoImpl::deleteAllUserSessionSnapshots()
{
    SQLiteStatementWrapper remove(m_context->prepare(user_session_snapshot_dao_sql::kDeleteAll));
    remove.exec();
}

UserSessionSnapshot UserSessionSnapshotDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    const QString userSessionIdHex = row->nextText();
    QByteArray userSessionId;
    // A failed conversion does not drop the row: the snapshot is still returned with its user id,
    // properties and access time, so code that uses the list has to expect an empty session id.
    if (!ByteArrayUtil::fromHex(userSessionIdHex.toLatin1(), &userSessionId)) {
        // A damaged row; its text may still be most of a live session's id.
        qCritical() << "Cannot parse userSessionIdHex: a malformed stored session id";
        userSessionId.clear();
    }
    const qint64 userId = row->nextInt64();
    const UserSessionSnapshotProperties properties = UserSessionSnapshotProperties::fromByteArray(row->nextBlob());
    const qint64 lastAccessedByClientUtcMillis = row->nextInt64();
    return UserSessionSnapshot(userSessionId, userId, properties, lastAccessedByClientUtcMillis);
}

} // namespace storage_impl
