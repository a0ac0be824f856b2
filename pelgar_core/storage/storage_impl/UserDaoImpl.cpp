/*
 * Stores user accounts in the SQLite table USER and turns its rows back into User objects. The
 * constructor creates the table, so the statements that the other methods prepare through the
 * shared DaoContext find it in place. Writes bind fields in the order of the question marks, and
 * reads go through fromRow, which takes columns in table order. A single lookup that finds no row
 * returns a default User, while the set queries gather their rows through selectUserSet.
 */
#include "UserDaoImpl.h"

#include "DaoContext.h"
#include "DataLayerException.h"
#include "IdCounter.h"
#include "SQLiteStatementWrapper.h"
#include "UserSet.h"

namespace storage_impl {

namespace user_dao_sql {
// SELECT * returns the columns in this order and fromRow reads them by position, so a column added
// or moved here has to be matched there. IF NOT EXISTS leaves a table already in the database as
// it is: an edit here does not alter it.
constexpr char kCreateTable[] = "CREATE TABLE IF NOT EXISTS USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE "
                                "NOT NULL, PASSWORD_HASH TEXT NOT NULL, ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN "
                                "INTEGER NOT NULL, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT NULL, "
                                "LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL)";
constexpr char kInsertOrReplace[]
    = "INSERT OR REPLACE INTO USER (USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, "
      "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr char kSelectUserIdByUserName[] = "SELECT USER_ID FROM USER WHERE USER_NAME = ?";
constexpr char kDeleteByUserId[] = "DELETE FROM USER WHERE USER_ID = ?";
constexpr char kSelectByUserId[] = "SELECT * FROM USER WHERE USER_ID = ?";
constexpr char kSelectByUserName[] = "SELECT * FROM USER WHERE USER_NAME = ?";
constexpr char kSelectAll[] = "SELECT * FROM USER ORDER BY USER_ID ASC";
constexpr char kSelectAdmins[] = "SELECT * FROM USER WHERE IS_ADMIN != 0 ORDER BY USER_ID ASC";
constexpr char kSelectNonAdmins[] = "SELECT * FROM USER WHERE IS_ADMIN = 0 ORDER BY USER_ID ASC";
} // namespace user_dao_sql

UserDaoImpl::UserDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(user_dao_sql::kCreateTable));
    m_context->createIndexes(QStringLiteral("USER"), { QStringLiteral("USER_NAME"), QStringLiteral("IS_ADMIN") });
}

qint64 UserDaoImpl::nextUserId()
{
    return m_context->idCounter()->nextId(EntityType::User);
}

// Saves a new account or overwrites the one with the same user id; a name held by a different id
// throws before anything is written. With ann stored under id 3, saving ann as id 7 throws because
// 3 != 7, while saving id 3 again passes and replaces its row.
void UserDaoImpl::insertOrReplaceUser(const User& user)
{
    // REPLACE would silently delete another account that holds the name.
    {
        SQLiteStatementWrapper holder(m_context->prepare(user_dao_sql::kSelectUserIdByUserName));
        holder.bindText(user.userName());
        if (holder.nextRow()) {
            const qint64 holderUserId = holder.nextInt64();
            if (holderUserId != user.userId()) {
                throw DataLayerException(QStringLiteral("UserDaoImpl::insertOrReplaceUser:49"),
                    QStringLiteral("The userName belongs to another user: ") + QString::number(holderUserId));
            }
        }
    }
    SQLiteStatementWrapper insert(m_context->prepare(user_dao_sql::kInsertOrReplace));
    insert.bindInt64(user.userId());
    insert.bindText(user.userName());
    insert.bindText(user.passwordHash());
    insert.bindInt(int(user.status().value()));
    insert.bindBool(user.isAdmin());
    insert.bindBlob(user.properties().toByteArray());
    insert.bindInt64(user.createdUtcMillis());
    insert.bindInt64(user.lastModifiedUtcMillis());
    insert.exec();
}

// The tables for pictures, session snapshots and room relations refer to USER without an ON DELETE
// action, so this statement does not remove their rows. An id that is not stored matches nothing.
void UserDaoImpl::deleteUserByUserId(qint64 userId)
{
    SQLiteStatementWrapper remove(m_context->prepare(user_dao_sql::kDeleteByUserId));
    remove.bindInt64(userId);
    remove.exec();
}

User UserDaoImpl::selectUserByUserId(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(user_dao_sql::kSelectByUserId));
    query.bindInt64(userId);
    return query.nextRow() ? fromRow(&query) : User();
}

User UserDaoImpl::selectUserByUserName(const QString& userName)
{
    SQLiteStatementWrapper query(m_context->prepare(user_dao_sql::kSelectByUserName));
    query.bindText(userName);
    return query.nextRow() ? fromRow(&query) : User();
}

UserSet UserDaoImpl::selectAllUsers()
{
    SQLiteStatementWrapper query(m_context->prepare(user_dao_sql::kSelectAll));
    return selectUserSet(&query);
}

// Reads the whole table and filters in memory: maxCount limits the result, not the rows loaded.
UserSet UserDaoImpl::searchUsers(const QString& text, int maxCount)
{
    return selectAllUsers().search(text, maxCount);
}

UserSet UserDaoImpl::selectUsersByIsAdmin(bool isAdmin)
{
    // IS_ADMIN is NOT NULL, so the two conditions split the table completely: a user is in exactly
    // one of the two results.
    SQLiteStatementWrapper query(
        m_context->prepare(isAdmin ? user_dao_sql::kSelectAdmins : user_dao_sql::kSelectNonAdmins));
    return selectUserSet(&query);
}

// Needs a row that nextRow has just delivered. The values go into locals first because C++ leaves
// the evaluation order of constructor arguments open, and the reads have to happen in column
// order.
User UserDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    const qint64 userId = row->nextInt64();
    const QString userName = row->nextText();
    const QString passwordHash = row->nextText();
    const UserStatus status = UserStatus::fromInt(row->nextInt());
    const bool isAdmin = row->nextBool();
    const UserProperties properties = UserProperties::fromByteArray(row->nextBlob());
    const qint64 createdUtcMillis = row->nextInt64();
    const qint64 lastModifiedUtcMillis = row->nextInt64();
    return User(userId, userName, passwordHash, status, isAdmin, properties, createdUtcMillis, lastModifiedUtcMillis);
}

UserSet UserDaoImpl::selectUserSet(SQLiteStatementWrapper* query)
{
    UserSet users;
    while (query->nextRow()) {
        users.insert(fromRow(query));
    }
    return users;
}

} // namespace storage_impl
