#pragma once

#include "Storage.h"

#include <memory>

class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {
class AttachmentDaoImpl;
class AttachmentDownloadTaskDaoImpl;
class AttachmentUploadTaskDaoImpl;
class DaoContext;
class IdCounter;
class LocalDataItemDaoImpl;
class RoomDaoImpl;
class ServerPropertyDaoImpl;
class StatementCache;
class TextMessageDaoImpl;
class UserDaoImpl;
class UserPictureDaoImpl;
class UserSessionSnapshotDaoImpl;
class UserToRoomRelationDaoImpl;
} // namespace storage_impl

// The SQLite storage: one database file with foreign keys enforced, every table created
// when missing, and the writes of each event-loop turn committed as one transaction.
class StorageImpl : public Storage {
    Q_OBJECT

public:
    // Creates the file's folder and the file when missing. Throws DataLayerException.
    StorageImpl(const QString& databaseFilePathName, QObject* parent);
    // Commits an open transaction and closes the file; never throws.
    ~StorageImpl() override;

    UserDao* userDao() override;
    UserPictureDao* userPictureDao() override;
    RoomDao* roomDao() override;
    UserToRoomRelationDao* userToRoomRelationDao() override;
    TextMessageDao* textMessageDao() override;
    AttachmentDao* attachmentDao() override;
    AttachmentUploadTaskDao* attachmentUploadTaskDao() override;
    AttachmentDownloadTaskDao* attachmentDownloadTaskDao() override;
    LocalDataItemDao* localDataItemDao() override;
    ServerPropertyDao* serverPropertyDao() override;
    UserSessionSnapshotDao* userSessionSnapshotDao() override;
    const QString& databaseFilePathName() const override;
    quint64 changeGeneration() const override;
    // A savepoint inside the turn's transaction.
    void writeAtomically(const std::function<void()>& writes) override;

    // The core under the data-access objects, for tests and tools.
    storage_impl::StatementCache* statementCache() const { return m_statementCache.get(); }
    storage_impl::DaoContext* daoContext() const { return m_daoContext.get(); }

private:
    QString m_databaseFilePathName;
    // Rolled-back rows take their old values back without counting as changes.
    quint64 m_rollbackCount = 0;
    sqlite3* m_connection = nullptr;
    std::unique_ptr<SQLiteDatabase> m_database;
    // Widgets applications (desktop tools) use a write-ahead log; the server keeps the
    // default rollback journal.
    bool m_isWidgetsApplication = false;
    std::unique_ptr<storage_impl::StatementCache> m_statementCache;
    std::unique_ptr<storage_impl::IdCounter> m_idCounter;
    std::unique_ptr<storage_impl::DaoContext> m_daoContext;
    std::unique_ptr<storage_impl::UserDaoImpl> m_userDao;
    std::unique_ptr<storage_impl::UserPictureDaoImpl> m_userPictureDao;
    std::unique_ptr<storage_impl::RoomDaoImpl> m_roomDao;
    std::unique_ptr<storage_impl::UserToRoomRelationDaoImpl> m_userToRoomRelationDao;
    std::unique_ptr<storage_impl::TextMessageDaoImpl> m_textMessageDao;
    std::unique_ptr<storage_impl::AttachmentDaoImpl> m_attachmentDao;
    std::unique_ptr<storage_impl::AttachmentUploadTaskDaoImpl> m_attachmentUploadTaskDao;
    std::unique_ptr<storage_impl::AttachmentDownloadTaskDaoImpl> m_attachmentDownloadTaskDao;
    std::unique_ptr<storage_impl::LocalDataItemDaoImpl> m_localDataItemDao;
    std::unique_ptr<storage_impl::ServerPropertyDaoImpl> m_serverPropertyDao;
    std::unique_ptr<storage_impl::UserSessionSnapshotDaoImpl> m_userSessionSnapshotDao;
};
