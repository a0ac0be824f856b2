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

// The events of the changes written while the engine's signals are blocked (a bulk write that
// spares the clients an event per record). Whatever keeps values derived from engine events
// listens here as well, so that such a write cannot leave it answering from before the change;
// whatever only tells clients does not: the writer tells them once, when it is through.
class UnannouncedEngineEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void engineEvent(const EngineEvent& event);
};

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

    // Never blocked itself; see UnannouncedEngineEvents.
    UnannouncedEngineEvents* unannouncedEvents() { return &m_unannouncedEvents; }
    // For the holders of values derived from engine events: the slot hears every change, told or
    // written with the signals blocked.
    template <typename Receiver, typename Slot> void connectEveryChange(Receiver* receiver, Slot slot)
    {
        connect(this, &Engine::engineEvent, receiver, slot);
        connect(&m_unannouncedEvents, &UnannouncedEngineEvents::engineEvent, receiver, slot);
    }

signals:
    // Listeners run inside the emitting operation, before it returns, and may call the
    // engine again; the event is gone once the emission returns.
    void engineEvent(const EngineEvent& event);

protected:
    // Emits engineEvent, or, while the signals are blocked, the unannounced one.
    void announce(const EngineEvent& event);

private:
    UnannouncedEngineEvents m_unannouncedEvents;
};
