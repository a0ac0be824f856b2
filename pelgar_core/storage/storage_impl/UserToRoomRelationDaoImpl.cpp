/*
 * Records which users belong to which rooms, one row per pair of user and room, in a SQLite table.
 * The lookups by user, by room or by several rooms differ only in their SQL and share
 * selectRelationSet, which turns rows into a set through fromRow. The full read has its own loop,
 * because it counts the rows beforehand and logs its progress. Roommates are found inside the
 * database by joining the table with itself, which yields bare user ids instead of relations.
 */
#include "UserToRoomRelationDaoImpl.h"

#include "DaoContext.h"
#include "JoinIdsWithCommas.h"
#include "SQLiteStatementWrapper.h"
#include "StringUtil.h"
#include "UserToRoomRelationSet.h"

#include <QDebug>
#include <QElapsedTimer>

namespace storage_impl {

namespace user_to_room_relation_dao_sql {
// The pair of ids is the primary key, so saving the same pair again replaces its PROPERTIES rather
// than adding a row. fromRow depends on this column order.
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS USER_TO_ROOM_RELATION (USER_ID INTEGER NOT NULL, ROOM_ID INTEGER NOT NULL, "
      "PROPERTIES BLOB, PRIMARY KEY (USER_ID, ROOM_ID), FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID), FOREIGN "
      "KEY (ROOM_ID) REFERENCES ROOM (ROOM_ID))";
constexpr char kInsertOrReplace[]
    = "INSERT OR REPLACE INTO USER_TO_ROOM_RELATION (USER_ID, ROOM_ID, PROPERTIES) VALUES (?, ?, ?)";
constexpr char kDelete[] = "DELETE FROM USER_TO_ROOM_RELATION WHERE USER_ID = ? AND ROOM_ID = ?";
constexpr char kSelectByUserId[] = "SELECT * FROM USER_TO_ROOM_RELATION WHERE USER_ID = ? ORDER BY ROOM_ID ASC";
constexpr char kSelectByRoomId[] = "SELECT * FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = ? ORDER BY USER_ID ASC";
constexpr char kSelectCount[] = "SELECT COUNT (*) FROM USER_TO_ROOM_RELATION";
constexpr char kSelectAll[] = "SELECT * FROM USER_TO_ROOM_RELATION ORDER BY USER_ID ASC, ROOM_ID ASC";
constexpr char kSelectOne[] = "SELECT * FROM USER_TO_ROOM_RELATION WHERE USER_ID = ? AND ROOM_ID = ?";
// t2 picks the rooms of the given user and t1 everyone in those rooms, including that user. If
// user 1 is in rooms 10 and 11, user 2 in 10 and user 3 in both, the result for user 1 is 1, 2, 3;
// DISTINCT reduces the two matches of users 1 and 3 to one each.
constexpr char kSelectRoommates[]
    = "SELECT DISTINCT t1.USER_ID AS uid FROM USER_TO_ROOM_RELATION AS t1 INNER JOIN USER_TO_ROOM_RELATION AS t2 ON "
      "t1.ROOM_ID = t2.ROOM_ID WHERE t2.USER_ID = ? ORDER BY uid ASC";
// Progress of the full read is logged once per this many relations.
constexpr qsizetype kProgressStep = 50000;
} // namespace user_to_room_relation_dao_sql

UserToRoomRelationDaoImpl::UserToRoomRelationDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(user_to_room_relation_dao_sql::kCreateTable));
    // The primary key starts with USER_ID, so it cannot narrow a search by ROOM_ID alone, which
    // the lookups by room and the roommate join need.
    m_context->createIndexes(
        QStringLiteral("USER_TO_ROOM_RELATION"), { QStringLiteral("USER_ID"), QStringLiteral("ROOM_ID") });
}

void UserToRoomRelationDaoImpl::insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation)
{
    SQLiteStatementWrapper insert(m_context->prepare(user_to_room_relation_dao_sql::kInsertOrReplace));
    insert.bindInt64(relation.userId());
    insert.bindInt64(relation.roomId());
    insert.bindBlob(relation.properties().toByteArray());
    insert.exec();
}

void UserToRoomRelationDaoImpl::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    SQLiteStatementWrapper remove(m_context->prepare(user_to_room_relation_dao_sql::kDelete));
    remove.bindInt64(userId);
    remove.bindInt64(roomId);
    remove.exec();
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectUserToRoomRelationsByUserId(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(user_to_room_relation_dao_sql::kSelectByUserId));
    query.bindInt64(userId);
    return selectRelationSet(&query);
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectUserToRoomRelationsByRoomId(qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(user_to_room_relation_dao_sql::kSelectByRoomId));
    query.bindInt64(roomId);
    return selectRelationSet(&query);
}

// Room ids that repeat in the list do not repeat rows, since IN only tests membership. The SQL
// text depends on the list, so it is built anew for each call.
UserToRoomRelationSet UserToRoomRelationDaoImpl::selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds)
{
    const QString sql = QStringLiteral("SELECT * FROM USER_TO_ROOM_RELATION WHERE ROOM_ID IN (")
        + joinIdsWithCommas(roomIds) + QStringLiteral(") ORDER BY USER_ID ASC, ROOM_ID ASC");
    SQLiteStatementWrapper query(sql, m_context->database());
    return selectRelationSet(&query);
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectAllUserToRoomRelations()
{
    // The count serves only the log; the loop below runs until the rows end, whatever the total
    // says.
    const qint64 total = selectUserToRoomRelationCount();
    qDebug() << "Reading" << total << "user-to-room relations...";
    QElapsedTimer elapsed;
    elapsed.start();
    UserToRoomRelationSet relations;
    SQLiteStatementWrapper query(m_context->prepare(user_to_room_relation_dao_sql::kSelectAll));
    while (query.nextRow()) {
        relations.insert(fromRow(&query));
        const qsizetype size = relations.size();
        // The second condition logs the last row too: 120000 relations are reported at 50000,
        // 100000 and 120000. With an empty table the loop body does not run, so no percentage of a
        // zero total is computed.
        if (size % user_to_room_relation_dao_sql::kProgressStep == 0 || size == total) {
            qDebug().noquote() << size << "-" << StringUtil::toPercentString(double(size), double(total));
        }
    }
    qDebug() << "Done. Read" << relations.size() << "user-to-room relations in" << elapsed.elapsed() << "millis.";
    return relations;
}

// A pair that is not stored gives a default UserToRoomRelation, not an error.
UserToRoomRelation UserToRoomRelationDaoImpl::selectUserToRoomRelation(qint64 userId, qint64 roomId)
{
    SQLiteStatementWrapper query(m_context->prepare(user_to_room_relation_dao_sql::kSelectOne));
    query.bindInt64(userId);
    query.bindInt64(roomId);
    return query.nextRow() ? fromRow(&query) : UserToRoomRelation();
}

FlatSet<qint64> UserToRoomRelationDaoImpl::selectRoommateUserIds(qint64 userId)
{
    QList<qint64> userIds;
    {
        SQLiteStatementWrapper query(m_context->prepare(user_to_room_relation_dao_sql::kSelectRoommates));
        query.bindInt64(userId);
        while (query.nextRow()) {
            userIds.append(query.nextInt64());
        }
    }
    // The join finds the user itself only through a room. For a user without rooms the id is added
    // here, so the result contains userId in either case.
    if (userIds.isEmpty()) {
        userIds.append(userId);
    }
    return FlatSet<qint64>(userIds);
}

// The two ids are read in separate statements because the evaluation order of constructor
// arguments is open in C++. The blob can stay among the arguments, as it is the only read left by
// then.
UserToRoomRelation UserToRoomRelationDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    const qint64 userId = row->nextInt64();
    const qint64 roomId = row->nextInt64();
    return UserToRoomRelation(userId, roomId, UserToRoomRelationProperties::fromByteArray(row->nextBlob()));
}

UserToRoomRelationSet UserToRoomRelationDaoImpl::selectRelationSet(SQLiteStatementWrapper* query)
{
    UserToRoomRelationSet relations;
    while (query->nextRow()) {
        relations.insert(fromRow(query));
    }
    return relations;
}

// COUNT delivers one row even for an empty table, so the 0 is only a fallback for a query that
// yields no row.
qint64 UserToRoomRelationDaoImpl::selectUserToRoomRelationCount()
{
    SQLiteStatementWrapper query(m_context->prepare(user_to_room_relation_dao_sql::kSelectCount));
    return query.nextRow() ? query.nextInt64() : 0;
}

} // namespace storage_impl
