#pragma once

#include "EngineEvent.h"

#include <QObject>
#include <QString>

#include <functional>

class AttachmentDownloadTaskEngine;
class AttachmentEngine;
class AttachmentUploadTaskEngine;
class LocalDataItemEngine;
class RoomEngine;
class ServerPropertyEngine;
class TextMessageEngine;
class UserEngine;
class UserPictureEngine;
class UserSessionSnapshotEngine;
class UserToRoomRelationEngine;

// The business layer over the storage: one sub-engine per entity kind. Every change a
// sub-engine writes is announced once on engineEvent, synchronously, after the write;
// a refused operation writes nothing and announces nothing. Main thread only.
class Engine : public QObject {
    Q_OBJECT

public:
    explicit Engine(QObject* parent);

    // Each pointer is set at construction and lives as long as the engine.
    virtual UserEngine* userEngine() = 0;
    virtual UserPictureEngine* userPictureEngine() = 0;
    virtual RoomEngine* roomEngine() = 0;
    virtual UserToRoomRelationEngine* userToRoomRelationEngine() = 0;
    virtual TextMessageEngine* textMessageEngine() = 0;
    virtual AttachmentEngine* attachmentEngine() = 0;
    virtual AttachmentUploadTaskEngine* attachmentUploadTaskEngine() = 0;
    virtual AttachmentDownloadTaskEngine* attachmentDownloadTaskEngine() = 0;
    virtual LocalDataItemEngine* localDataItemEngine() = 0;
    virtual const QString& databaseFilePathName() const = 0;
    // The storage's change generation: while it stays the same, every read answers the same.
    virtual quint64 changeGeneration() const = 0;
    virtual ServerPropertyEngine* serverPropertyEngine() = 0;
    virtual UserSessionSnapshotEngine* userSessionSnapshotEngine() = 0;
    // Runs engine calls whose writes stand or fall together: when they throw, none of their
    // writes stays. Events they emitted are not taken back.
    virtual void writeAtomically(const std::function<void()>& writes) = 0;

signals:
    // Listeners run inside the emitting operation, before it returns, and may call the
    // engine again; the event is gone once the emission returns.
    void engineEvent(const EngineEvent& event);
};
