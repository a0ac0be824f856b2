#pragma once

#include "StorageCache.h"

#include <memory>

namespace storage_cache_impl {

class AttachmentCache;
class AttachmentDownloadTaskCache;
class AttachmentUploadTaskCache;
class LocalDataItemCache;
class RoomCache;
class ServerPropertyCache;
class TextMessageCache;
class UserCache;
class UserPictureCache;
class UserToRoomRelationCache;

// The storage cache: one cache per table (stored sessions pass through), and the snapshot of
// the text message cache, written at a clean stop and consumed at the next start. While the
// snapshot row exists, triggers on every other table delete it at the first change.
class StorageCacheImpl : public StorageCache {
    Q_OBJECT

public:
    static constexpr qint16 kSnapshotVersion = 1;

    // Takes the storage as its child and restores the snapshot.
    StorageCacheImpl(Storage* storage, QObject* parent);
    // Writes the snapshot, then deletes the caches and the storage; never throws (a failed
    // snapshot is logged and the database is still closed).
    ~StorageCacheImpl() override;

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
    void clearCache() override;
    void saveCache() override;
    void writeAtomically(const std::function<void()>& writes) override;
    QString toString() const override;

    void loadFromLocalDataItem();
    // False, logged, with every cache empty, for bytes that are not a snapshot of this
    // version or whose checksum does not match.
    bool fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;
    void saveToLocalDataItem();

    // The wrapped storage, for tests that compare answers.
    Storage* storage() const { return m_storage; }

private:
    Storage* m_storage = nullptr;
    // Emptied or restored caches may answer otherwise than before, even with no row changed.
    quint64 m_refillCount = 0;
    std::unique_ptr<UserCache> m_userCache;
    std::unique_ptr<UserPictureCache> m_userPictureCache;
    std::unique_ptr<RoomCache> m_roomCache;
    std::unique_ptr<UserToRoomRelationCache> m_userToRoomRelationCache;
    std::unique_ptr<TextMessageCache> m_textMessageCache;
    std::unique_ptr<AttachmentCache> m_attachmentCache;
    std::unique_ptr<AttachmentUploadTaskCache> m_attachmentUploadTaskCache;
    std::unique_ptr<AttachmentDownloadTaskCache> m_attachmentDownloadTaskCache;
    std::unique_ptr<LocalDataItemCache> m_localDataItemCache;
    std::unique_ptr<ServerPropertyCache> m_serverPropertyCache;
};

} // namespace storage_cache_impl
