/*
 * Declares the engine that ties the sub-engines to one storage. Callers reach them through the
 * Engine interface as base types, while the sub-engines hold a pointer back to this class and can
 * use it to call one another, as the room engine does when it deletes upload tasks. The storage
 * and the sub-engines are QObject children, so their life ends with this object.
 */
#pragma once

#include "Engine.h"

class Storage;

namespace engine_impl {

// Forward declarations are enough for the pointers below; the .cpp includes the full classes.
class AttachmentDownloadTaskEngineImpl;
class AttachmentEngineImpl;
class AttachmentUploadTaskEngineImpl;
class LocalDataItemEngineImpl;
class RoomEngineImpl;
class ServerPropertyEngineImpl;
class TextMessageEngineImpl;
class UserEngineImpl;
class UserPictureEngineImpl;
class UserSessionSnapshotEngineImpl;
class UserToRoomRelationEngineImpl;

// The engine over a storage it adopts as its first child; the sub-engines follow as
// children in creation order, and every event they emit is re-emitted as it is.
class EngineImpl : public Engine {
    Q_OBJECT

public:
    // Touches no data: only the sub-engines are made and connected.
    EngineImpl(Storage* storage, QObject* parent);

    UserEngine* userEngine() override;
    UserPictureEngine* userPictureEngine() override;
    RoomEngine* roomEngine() override;
    UserToRoomRelationEngine* userToRoomRelationEngine() override;
    TextMessageEngine* textMessageEngine() override;
    AttachmentEngine* attachmentEngine() override;
    AttachmentUploadTaskEngine* attachmentUploadTaskEngine() override;
    AttachmentDownloadTaskEngine* attachmentDownloadTaskEngine() override;
    LocalDataItemEngine* localDataItemEngine() override;
    const QString& databaseFilePathName() const override;
    quint64 changeGeneration() const override;
    void writeAtomically(const std::function<void()>& writes) override;
    ServerPropertyEngine* serverPropertyEngine() override;
    UserSessionSnapshotEngine* userSessionSnapshotEngine() override;

private slots:
    void emitEngineEvent(const EngineEvent& event);

private:
    // Defined in the .cpp, which is enough because only the constructor there uses it.
    template <typename SubEngineImpl> SubEngineImpl* connected(SubEngineImpl* subEngine);

    // Plain pointers, as the QObject parent owns the objects; they are set once, in the
    // constructor.
    Storage* m_storage;
    UserEngineImpl* m_userEngine;
    UserPictureEngineImpl* m_userPictureEngine;
    RoomEngineImpl* m_roomEngine;
    UserToRoomRelationEngineImpl* m_userToRoomRelationEngine;
    TextMessageEngineImpl* m_textMessageEngine;
    AttachmentEngineImpl* m_attachmentEngine;
    AttachmentUploadTaskEngineImpl* m_attachmentUploadTaskEngine;
    AttachmentDownloadTaskEngineImpl* m_attachmentDownloadTaskEngine;
    LocalDataItemEngineImpl* m_localDataItemEngine;
    ServerPropertyEngineImpl* m_serverPropertyEngine;
    UserSessionSnapshotEngineImpl* m_userSessionSnapshotEngine;
};

} // namespace engine_impl
