/*
 * Opens one SQLite file and builds the statement cache, the id counter, the shared context and the
 * data-access objects on that single connection. Each layer holds raw pointers to the one below,
 * so construction runs from the database upwards and destruction goes back down to it. It also
 * offers a change counter for noticing that stored data may have moved on, and a way to group
 * writes so that they are kept or undone together.
 */
#include "StorageImpl.h"

#include "AttachmentDaoImpl.h"
#include "AttachmentDownloadTaskDaoImpl.h"
#include "AttachmentUploadTaskDaoImpl.h"
#include "DaoContext.h"
#include "DataLayerException.h"
#include "IdCounter.h"
#include "LocalDataItemDaoImpl.h"
#include "RoomDaoImpl.h"
#include "SQLiteDatabase.h"
#include "ServerPropertyDaoImpl.h"
#include "StatementCache.h"
#include "TextMessageDaoImpl.h"
#include "TransactionAutomator.h"
#include "UserDaoImpl.h"
#include "UserPictureDaoImpl.h"
#include "UserSessionSnapshotDaoImpl.h"
#include "UserToRoomRelationDaoImpl.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

StorageImpl::StorageImpl(const QString& databaseFilePathName, QObject* parent)
    : Storage(parent)
{
    const QCoreApplication* application = QCoreApplication::instance();
    // The class is checked by name, so this code needs no link to the Qt Widgets library. Without
    // an application object the answer is false.
    m_isWidgetsApplication = application != nullptr && application->inherits("QApplication");
    if (databaseFilePathName.isEmpty()) {
        throw DataLayerException(
            QStringLiteral("StorageImpl::StorageImpl:31"), QStringLiteral("The databaseFilePathName is empty."));
    }
    m_databaseFilePathName = databaseFilePathName;
    const QString folder = QFileInfo(databaseFilePathName).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw DataLayerException(
            QStringLiteral("StorageImpl::StorageImpl:37"), QStringLiteral("Cannot create folder: ") + folder);
    }
    m_database = std::make_unique<SQLiteDatabase>(databaseFilePathName);
    // SQLite applies this setting per connection and ignores it inside a transaction, so it runs
    // on each opening, before the first write.
    m_database->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (m_isWidgetsApplication) {
        m_database->exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    }
    // A throwaway statement gives access to the raw connection handle, which the SQLite calls
    // below need.
    sqlite3_stmt* statement = m_database->prepareStmt(QStringLiteral("SELECT 1"));
    m_connection = sqlite3_db_handle(statement);
    sqlite3_finalize(statement);
    // SQLite keeps one rollback hook per connection, so registering another elsewhere would stop
    // this count. The hook holds the address of the member, which therefore has to live as long as
    // the connection.
    sqlite3_rollback_hook(
        m_connection, [](void* count) { ++*static_cast<quint64*>(count); }, &m_rollbackCount);
    m_statementCache = std::make_unique<storage_impl::StatementCache>(m_database.get());
    m_idCounter = std::make_unique<storage_impl::IdCounter>(m_statementCache.get());
    m_daoContext = std::make_unique<storage_impl::DaoContext>(m_statementCache.get(), m_idCounter.get());
    storage_impl::DaoContext* context = m_daoContext.get();
    m_userDao = std::make_unique<storage_impl::UserDaoImpl>(context);
    m_userPictureDao = std::make_unique<storage_impl::UserPictureDaoImpl>(context);
    m_roomDao = std::make_unique<storage_impl::RoomDaoImpl>(context);
    m_userToRoomRelationDao = std::make_unique<storage_impl::UserToRoomRelationDaoImpl>(context);
    m_textMessageDao = std::make_unique<storage_impl::TextMessageDaoImpl>(context);
    m_attachmentDao = std::make_unique<storage_impl::AttachmentDaoImpl>(context);
    m_attachmentUploadTaskDao = std::make_unique<storage_impl::AttachmentUploadTaskDaoImpl>(context);
    m_attachmentDownloadTaskDao = std::make_unique<storage_impl::AttachmentDownloadTaskDaoImpl>(context);
    m_localDataItemDao = std::make_unique<storage_impl::LocalDataItemDaoImpl>(context);
    m_serverPropertyDao = std::make_unique<storage_impl::ServerPropertyDaoImpl>(context);
    m_userSessionSnapshotDao = std::make_unique<storage_impl::UserSessionSnapshotDaoImpl>(context);
}

StorageImpl::~StorageImpl()
{
    // The objects that hold pointers to the cache and the context go first; while the cache is
    // still alive, nothing they refer to has been finalized.
    m_idCounter.reset();
    m_daoContext.reset();
    m_userDao.reset();
    m_userPictureDao.reset();
    m_roomDao.reset();
    m_userToRoomRelationDao.reset();
    m_textMessageDao.reset();
    m_attachmentDao.reset();
    m_attachmentUploadTaskDao.reset();
    m_attachmentDownloadTaskDao.reset();
    m_localDataItemDao.reset();
    m_serverPropertyDao.reset();
    m_userSessionSnapshotDao.reset();
    // Commits the turn's transaction, then finalizes the statements so the file can close.
    m_statementCache.reset();
    // The log can be copied back into the database file only after the commit above. A failure is
    // logged, because an exception must not leave a destructor.
    if (m_isWidgetsApplication && m_database) {
        try {
            m_database->exec(QStringLiteral("PRAGMA wal_checkpoint(3)"));
        } catch (const DataLayerException& e) {
            qCritical() << e.toString();
        }
    }
    m_database.reset();
}

UserDao* StorageImpl::userDao()
{
    return m_userDao.get();
}

UserPictureDao* StorageImpl::userPictureDao()
{
    return m_userPictureDao.get();
}

RoomDao* StorageImpl::roomDao()
{
    return m_roomDao.get();
}

UserToRoomRelationDao* StorageImpl::userToRoomRelationDao()
{
    return m_userToRoomRelationDao.get();
}

TextMessageDao* StorageImpl::textMessageDao()
{
    return m_textMessageDao.get();
}

AttachmentDao* StorageImpl::attachmentDao()
{
    return m_attachmentDao.get();
}

AttachmentUploadTaskDao* StorageImpl::attachmentUploadTaskDao()
{
    return m_attachmentUploadTaskDao.get();
}

AttachmentDownloadTaskDao* StorageImpl::attachmentDownloadTaskDao()
{
    return m_attachmentDownloadTaskDao.get();
}

LocalDataItemDao* StorageImpl::localDataItemDao()
{
    return m_localDataItemDao.get();
}

ServerPropertyDao* StorageImpl::serverPropertyDao()
{
    return m_serverPropertyDao.get();
}

UserSessionSnapshotDao* StorageImpl::userSessionSnapshotDao()
{
    return m_userSessionSnapshotDao.get();
}

const QString& StorageImpl::databaseFilePathName() const
{
    return m_databaseFilePathName;
}

// The value is comparable only within the life of this object, because SQLite counts from the
// opening of the connection. Five changed rows and one rollback give 6.
quint64 StorageImpl::changeGeneration() const
{
    // Counts the rows of triggers too.
    return quint64(sqlite3_total_changes64(m_connection)) + m_rollbackCount;
}

void StorageImpl::writeAtomically(const std::function<void()>& writes)
{
    // Opened first, so that releasing the savepoint commits nothing by itself.
    m_statementCache->transactionAutomator()->beginTransactionIfNeeded();
    // Calls may nest: SQLite resolves a repeated savepoint name to the innermost one, so an inner
    // failure undoes only the inner writes.
    m_database->exec(QStringLiteral("SAVEPOINT atomic_writes"));
    try {
        writes();
    } catch (...) {
        // After some failures SQLite has ended the whole transaction itself: nothing is left to undo.
        if (sqlite3_get_autocommit(m_connection) == 0) {
            try {
                // ROLLBACK TO undoes the writes but leaves the savepoint open, hence the RELEASE
                // after it. Earlier writes of the same transaction stay.
                m_database->exec(QStringLiteral("ROLLBACK TO atomic_writes"));
                m_database->exec(QStringLiteral("RELEASE atomic_writes"));
            } catch (const DataLayerException& e) {
                qCritical() << "Cannot undo writes that belong together:" << e.toString();
            }
        }
        // The caller gets the exception from the writes, even when undoing them failed as well.
        throw;
    }
    m_database->exec(QStringLiteral("RELEASE atomic_writes"));
}
