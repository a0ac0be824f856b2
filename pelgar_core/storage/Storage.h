#pragma once

#include <QObject>
#include <QString>

#include <functional>

class AttachmentDao;
class AttachmentDownloadTaskDao;
class AttachmentUploadTaskDao;
class LocalDataItemDao;
class RoomDao;
class ServerPropertyDao;
class TextMessageDao;
class UserDao;
class UserPictureDao;
class UserSessionSnapshotDao;
class UserToRoomRelationDao;

// The persistent data of the server, one data-access object per table. The objects handed
// out stay owned by the storage and live as long as it does. Main thread only.
class Storage : public QObject {
    Q_OBJECT

public:
    explicit Storage(QObject* parent);

    virtual UserDao* userDao() = 0;
    virtual UserPictureDao* userPictureDao() = 0;
    virtual RoomDao* roomDao() = 0;
    virtual UserToRoomRelationDao* userToRoomRelationDao() = 0;
    virtual TextMessageDao* textMessageDao() = 0;
    virtual AttachmentDao* attachmentDao() = 0;
    virtual AttachmentUploadTaskDao* attachmentUploadTaskDao() = 0;
    virtual AttachmentDownloadTaskDao* attachmentDownloadTaskDao() = 0;
    virtual LocalDataItemDao* localDataItemDao() = 0;
    virtual ServerPropertyDao* serverPropertyDao() = 0;
    virtual UserSessionSnapshotDao* userSessionSnapshotDao() = 0;
    virtual const QString& databaseFilePathName() const = 0;
    // Differs from every earlier value once anything a read answers may have changed: at each
    // row written, each rollback and each cache cleared or restored. Answers kept by callers
    // are current only while it stays the same.
    virtual quint64 changeGeneration() const = 0;
    // Only a caching storage has anything to clear or save.
    virtual void clearCache();
    virtual void saveCache();
    // Runs writes that belong together, all kept or none: when they throw, whatever they wrote
    // is undone (and a cache forgets what it held) before the exception goes on. They stay
    // part of the turn's transaction.
    virtual void writeAtomically(const std::function<void()>& writes);
};
