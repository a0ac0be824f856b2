/*
 * Keeps at most one picture per user in the SQLite table USER_PICTURE, keyed by the user id. Whole
 * pictures are written and read with their image bytes, while the last-modified and checksum
 * queries fetch only ids and times and leave the image data alone. The checksum condenses the
 * state of a group of users' pictures into one hash, so two states can be compared without loading
 * images. It rests on the stored modification times, so a write that changes the image has to
 * change the time as well to show up there.
 */
#include "UserPictureDaoImpl.h"

#include "DaoContext.h"
#include "JoinIdsWithCommas.h"
#include "SQLiteStatementWrapper.h"
#include "UserPicture.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace storage_impl {

namespace user_picture_dao_sql {
// The column order matters to fromRow, which reads a SELECT * row by position.
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS USER_PICTURE (USER_ID INTEGER PRIMARY KEY, IMAGE_DATA BLOB, PROPERTIES BLOB, "
      "CREATED_UTC_MILLIS INTEGER NOT NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL, FOREIGN KEY (USER_ID) "
      "REFERENCES USER (USER_ID))";
constexpr char kInsertOrReplace[] = "INSERT OR REPLACE INTO USER_PICTURE (USER_ID, IMAGE_DATA, PROPERTIES, "
                                    "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?)";
constexpr char kDeleteByUserId[] = "DELETE FROM USER_PICTURE WHERE USER_ID = ?";
constexpr char kSelectByUserId[] = "SELECT * FROM USER_PICTURE WHERE USER_ID = ?";
constexpr char kSelectLastModifiedByUserId[] = "SELECT LAST_MODIFIED_UTC_MILLIS FROM USER_PICTURE WHERE USER_ID = ?";
constexpr char kSelectCount[] = "SELECT COUNT (*) FROM USER_PICTURE";
} // namespace user_picture_dao_sql

UserPictureDaoImpl::UserPictureDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->execute(QString::fromLatin1(user_picture_dao_sql::kCreateTable));
}

void UserPictureDaoImpl::insertOrReplaceUserPicture(const UserPicture& userPicture)
{
    SQLiteStatementWrapper insert(m_context->prepare(user_picture_dao_sql::kInsertOrReplace));
    insert.bindInt64(userPicture.userId());
    insert.bindBlob(userPicture.imageData());
    insert.bindBlob(userPicture.properties().toByteArray());
    insert.bindInt64(userPicture.createdUtcMillis());
    insert.bindInt64(userPicture.lastModifiedUtcMillis());
    insert.exec();
}

void UserPictureDaoImpl::deleteUserPictureByUserId(qint64 userId)
{
    SQLiteStatementWrapper remove(m_context->prepare(user_picture_dao_sql::kDeleteByUserId));
    remove.bindInt64(userId);
    remove.exec();
}

UserPicture UserPictureDaoImpl::selectUserPictureByUserId(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(user_picture_dao_sql::kSelectByUserId));
    query.bindInt64(userId);
    return query.nextRow() ? fromRow(&query) : UserPicture();
}

// Hashes the user id and modification time of the pictures found, 16 bytes per row. ORDER BY makes
// the result independent of the order of userIds, and IN matches a repeated id only once. Users
// without a picture add nothing: if only user 5 has one, the lists 5 and 9, 5 give the same
// checksum.
QByteArray UserPictureDaoImpl::selectUserPicturesChecksumByUserIds(const QList<qint64>& userIds)
{
    const QString sql = QStringLiteral("SELECT USER_ID, LAST_MODIFIED_UTC_MILLIS FROM USER_PICTURE WHERE USER_ID IN (")
        + joinIdsWithCommas(userIds) + QStringLiteral(") ORDER BY USER_ID ASC");
    // The number of ids varies, so they are part of the SQL text and the statement is built
    // directly on the database instead of from one of the fixed constants.
    SQLiteStatementWrapper query(sql, m_context->database());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    while (query.nextRow()) {
        for (int column = 0; column < 2; ++column) {
            // A fixed byte order gives the same checksum on every platform: 258 goes in as the
            // bytes 02 01 followed by six zeros.
            const qint64 littleEndian = qToLittleEndian(query.nextInt64());
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(&littleEndian), sizeof(littleEndian)));
        }
    }
    return hash.result();
}

// Returns -1 when the user has no picture, which keeps that case apart from a stored time of 0.
qint64 UserPictureDaoImpl::selectUserPictureLastModifiedByUserId(qint64 userId)
{
    SQLiteStatementWrapper query(m_context->prepare(user_picture_dao_sql::kSelectLastModifiedByUserId));
    query.bindInt64(userId);
    return query.nextRow() ? query.nextInt64() : -1;
}

qint64 UserPictureDaoImpl::selectUserPictureCount()
{
    SQLiteStatementWrapper query(m_context->prepare(user_picture_dao_sql::kSelectCount));
    return query.nextRow() ? query.nextInt64() : 0;
}

UserPicture UserPictureDaoImpl::fromRow(SQLiteStatementWrapper* row)
{
    const qint64 userId = row->nextInt64();
    const QByteArray imageData = row->nextBlob();
    // The record has no fields yet: the stored bytes carry nothing to read.
    row->nextBlob();
    // The discarded nextBlob above moves past PROPERTIES, the third column. Without it this line
    // would read that blob instead of the creation time.
    const qint64 createdUtcMillis = row->nextInt64();
    const qint64 lastModifiedUtcMillis = row->nextInt64();
    return UserPicture(userId, imageData, UserPictureProperties(), createdUtcMillis, lastModifiedUtcMillis);
}

} // namespace storage_impl
