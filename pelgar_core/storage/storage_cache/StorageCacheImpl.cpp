/*
 * Puts caches in front of the wrapped storage's DAOs and hands them out as the DAOs, so that
 * callers' reads and writes pass through them. The constructor takes the storage over, builds the
 * caches, links membership changes to the text message cache and then consumes the stored
 * snapshot. The destructor writes a new snapshot while everything is still alive, then takes down
 * the caches and finally the storage. A snapshot carries the text message cache's bytes between a
 * version number and a checksum, and bytes that fail either test are ignored, since the caches can
 * fill from the tables.
 */
#include "StorageCacheImpl.h"

#include "ArgList.h"
#include "ArgReader.h"
#include "AttachmentCache.h"
#include "AttachmentDownloadTaskCache.h"
#include "AttachmentUploadTaskCache.h"
#include "DataLayerException.h"
#include "LocalDataItem.h"
#include "LocalDataItemCache.h"
#include "RoomCache.h"
#include "ServerPropertyCache.h"
#include "StringUtil.h"
#include "TextMessageCache.h"
#include "UserCache.h"
#include "UserPictureCache.h"
#include "UserToRoomRelationCache.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QStringList>

#include <exception>

namespace storage_cache_impl {

StorageCacheImpl::StorageCacheImpl(Storage* storage, QObject* parent)
    : StorageCache(parent)
    , m_storage(storage)
{
    m_storage->setParent(this);
    m_userCache = std::make_unique<UserCache>(m_storage->userDao());
    m_userPictureCache = std::make_unique<UserPictureCache>(m_storage->userPictureDao());
    m_roomCache = std::make_unique<RoomCache>(m_storage->roomDao());
    m_userToRoomRelationCache = std::make_unique<UserToRoomRelationCache>(m_storage->userToRoomRelationDao());
    // Gets this object as its storage, not m_storage, so what it asks of other tables goes through
    // the caches. Those created below are still null here, so its constructor must not ask for
    // them.
    m_textMessageCache = std::make_unique<TextMessageCache>(m_storage->textMessageDao(), this);
    m_attachmentCache = std::make_unique<AttachmentCache>(m_storage->attachmentDao());
    m_attachmentUploadTaskCache = std::make_unique<AttachmentUploadTaskCache>(m_storage->attachmentUploadTaskDao());
    m_attachmentDownloadTaskCache
        = std::make_unique<AttachmentDownloadTaskCache>(m_storage->attachmentDownloadTaskDao());
    m_localDataItemCache = std::make_unique<LocalDataItemCache>(m_storage->localDataItemDao());
    m_serverPropertyCache = std::make_unique<ServerPropertyCache>(m_storage->serverPropertyDao());
    // The unread summaries depend on the memberships, which change only through this cache.
    TextMessageCache* textMessageCache = m_textMessageCache.get();
    // The listener holds a raw pointer. The destructor therefore resets the relation cache before
    // the text message cache, so no membership change can reach a deleted one.
    m_userToRoomRelationCache->setMembershipListener([textMessageCache](qint64 userId, qint64 roomId, bool isMember) {
        textMessageCache->onMembershipChanged(userId, roomId, isMember);
    });
    // A failure leaves the constructor; the storage, already a child, is deleted with the
    // QObject base.
    loadFromLocalDataItem();
}

StorageCacheImpl::~StorageCacheImpl()
{
    // The snapshot needs both the caches and the open database, so it comes first. An exception
    // must not leave a destructor, as that would end the process before the database is closed.
    try {
        saveToLocalDataItem();
    } catch (const DataLayerException& e) {
        qCritical().noquote() << "Can't save StorageCacheImpl:" << e.toString();
    } catch (const std::exception& e) {
        qCritical().noquote() << "Can't save StorageCacheImpl:" << e.what();
    }
    // The caches hold DAO pointers obtained from m_storage, so they go before it.
    m_userCache.reset();
    m_userPictureCache.reset();
    m_roomCache.reset();
    m_userToRoomRelationCache.reset();
    m_textMessageCache.reset();
    m_attachmentCache.reset();
    m_attachmentUploadTaskCache.reset();
    m_attachmentDownloadTaskCache.reset();
    m_localDataItemCache.reset();
    m_serverPropertyCache.reset();
    // Commits the open transaction and closes the database.
    delete m_storage;
}

UserDao* StorageCacheImpl::userDao()
{
    return m_userCache.get();
}

UserPictureDao* StorageCacheImpl::userPictureDao()
{
    return m_userPictureCache.get();
}

RoomDao* StorageCacheImpl::roomDao()
{
    return m_roomCache.get();
}

UserToRoomRelationDao* StorageCacheImpl::userToRoomRelationDao()
{
    return m_userToRoomRelationCache.get();
}

TextMessageDao* StorageCacheImpl::textMessageDao()
{
    return m_textMessageCache.get();
}

AttachmentDao* StorageCacheImpl::attachmentDao()
{
    return m_attachmentCache.get();
}

AttachmentUploadTaskDao* StorageCacheImpl::attachmentUploadTaskDao()
{
    return m_attachmentUploadTaskCache.get();
}

AttachmentDownloadTaskDao* StorageCacheImpl::attachmentDownloadTaskDao()
{
    return m_attachmentDownloadTaskCache.get();
}

LocalDataItemDao* StorageCacheImpl::localDataItemDao()
{
    return m_localDataItemCache.get();
}

ServerPropertyDao* StorageCacheImpl::serverPropertyDao()
{
    return m_serverPropertyCache.get();
}

UserSessionSnapshotDao* StorageCacheImpl::userSessionSnapshotDao()
{
    return m_storage->userSessionSnapshotDao();
}

const QString& StorageCacheImpl::databaseFilePathName() const
{
    return m_storage->databaseFilePathName();
}

quint64 StorageCacheImpl::changeGeneration() const
{
    // The sum changes when either part does. With 40 from the storage and one refill it is 41;
    // another clearCache makes it 42 although no row was written, so an answer remembered under 41
    // is not taken as current.
    return m_storage->changeGeneration() + m_refillCount;
}

void StorageCacheImpl::clearCache()
{
    // A restore from the snapshot starts here too.
    ++m_refillCount;
    m_userCache->clear();
    m_roomCache->clear();
    m_userToRoomRelationCache->clear();
    m_textMessageCache->clear();
    m_attachmentCache->clear();
    m_attachmentUploadTaskCache->clear();
    m_attachmentDownloadTaskCache->clear();
    m_serverPropertyCache->clear();
}

void StorageCacheImpl::writeAtomically(const std::function<void()>& writes)
{
    try {
        // Only the wrapped storage knows about transactions; the writes themselves may still come
        // in through the caches of this object.
        m_storage->writeAtomically(writes);
    } catch (...) {
        // The caches wrote through what the table has undone.
        clearCache();
        // The caller must still learn that its writes were undone, whatever type was thrown.
        throw;
    }
}

void StorageCacheImpl::saveCache()
{
    saveToLocalDataItem();
}

QString StorageCacheImpl::toString() const
{
    const QStringList caches = { m_userCache->toString(), m_userPictureCache->toString(), m_roomCache->toString(),
        m_userToRoomRelationCache->toString(), m_textMessageCache->toString(), m_attachmentCache->toString(),
        m_attachmentUploadTaskCache->toString(), m_attachmentDownloadTaskCache->toString(),
        m_localDataItemCache->toString(), m_serverPropertyCache->toString() };
    return REDUV_SHORT_CLASS_NAME(StorageCacheImpl) + QLatin1Char('[') + caches.join(QStringLiteral(", "))
        + QLatin1Char(']');
}

// Consumes the snapshot: the row is read, deleted and only then decoded. A snapshot that can't be
// decoded is therefore met once, not at every start. Should there be several rows, the last one
// counts.
void StorageCacheImpl::loadFromLocalDataItem()
{
    const QList<LocalDataItem> snapshots
        = m_localDataItemCache->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1);
    // Deleted before anything is restored, whatever the outcome; this also drops the
    // triggers, which a snapshot deleted by one of them leaves behind, so that ordinary
    // writes stop paying for them.
    m_localDataItemCache->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    if (snapshots.isEmpty()) {
        return;
    }
    // Not fatal: the decoder leaves the text message data empty, and it is read from the tables
    // again when asked for.
    if (!fromByteArray(snapshots.last().data())) {
        qCritical() << "Can't deserialize StorageCacheImpl, app start may slow down";
    }
}

// Goes from the outside in: version, then the two byte arrays, then the checksum, and only then
// the payload. The caches are emptied first, so restored data never mixes with what was held.
bool StorageCacheImpl::fromByteArray(const QByteArray& bytes)
{
    clearCache();
    ArgReader reader(bytes);
    const qint16 version = reader.readInt16();
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    // Tested before the rest is read, because another version may lay out the following fields
    // differently.
    if (version != kSnapshotVersion) {
        qCritical() << "Wrong serialization version:" << version << ", " << kSnapshotVersion << "expected";
        return false;
    }
    const QByteArray payload = reader.readByteArray();
    const QByteArray checksum = reader.readByteArray();
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    // Catches damaged bytes before any cache decodes them; the payload's own decoder could accept
    // some of them as plausible counts.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != checksum) {
        qCritical() << "Checksum mismatch";
        return false;
    }
    if (!m_textMessageCache->fromByteArray(payload)) {
        // The text message cache fills its members one after another, so a failure at a later one
        // leaves the earlier ones already restored.
        clearCache();
        return false;
    }
    return true;
}

// The layout is an Int16 version, the payload, then the payload's SHA-1 of 20 bytes. fromByteArray
// reads the same order, so a change here or in the payload's layout needs a new kSnapshotVersion.
QByteArray StorageCacheImpl::toByteArray() const
{
    const QByteArray payload = m_textMessageCache->toByteArray();
    ArgList args;
    args.appendInt16(kSnapshotVersion);
    args.appendByteArray(payload);
    args.appendByteArray(QCryptographicHash::hash(payload, QCryptographicHash::Sha1));
    return args.toByteArray();
}

void StorageCacheImpl::saveToLocalDataItem()
{
    // Removes the previous snapshot, so that at most one row is left for the next start. The
    // insert must stay the last write here: a later change to another table would delete the new
    // row through its triggers.
    m_localDataItemCache->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    const QByteArray bytes = toByteArray();
    // Drawn after the delete dropped the triggers, so the counter's update fires none.
    const qint64 localDataItemId = m_localDataItemCache->nextLocalDataItemId();
    m_localDataItemCache->insertOrReplaceLocalDataItem(
        LocalDataItem(localDataItemId, LocalDataItemDataType::StorageCache, bytes));
}

} // namespace storage_cache_impl
