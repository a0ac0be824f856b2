/*
 * Builds the sub-engines over one shared storage and hands them out through the Engine interface.
 * A sub-engine's change travels one path: it emits its own engineEvent, the connection made by
 * connected calls emitEngineEvent, and that passes the event to announce. Questions about the
 * database as a whole, and atomic writes, go straight to the storage.
 */
#include "EngineImpl.h"

#include "AttachmentDownloadTaskEngineImpl.h"
#include "AttachmentEngineImpl.h"
#include "AttachmentUploadTaskEngineImpl.h"
#include "LocalDataItemEngineImpl.h"
#include "RoomEngineImpl.h"
#include "ServerPropertyEngineImpl.h"
#include "Storage.h"
#include "TextMessageEngineImpl.h"
#include "UserEngineImpl.h"
#include "UserPictureEngineImpl.h"
#include "UserSessionSnapshotEngineImpl.h"
#include "UserToRoomRelationEngineImpl.h"

namespace engine_impl {

// Needs the concrete type, as the signal is looked up through SubEngineImpl itself. Returns its
// argument, so that making, connecting and storing a sub-engine fit in one statement.
template <typename SubEngineImpl> SubEngineImpl* EngineImpl::connected(SubEngineImpl* subEngine)
{
    connect(subEngine, &SubEngineImpl::engineEvent, this, &EngineImpl::emitEngineEvent);
    return subEngine;
}

EngineImpl::EngineImpl(Storage* storage, QObject* parent)
    : Engine(parent)
    , m_storage(storage)
{
    // The storage is the first child, so it is deleted (and the database closed) first.
    m_storage->setParent(this);
    // The sub-engines get this engine while its later members are still unset, so their
    // constructors may keep the pointer but must not ask it for another sub-engine.
    // RoomEngineImpl, for one, does so only in its operations.
    m_userEngine = connected(new UserEngineImpl(m_storage, this));
    m_userPictureEngine = connected(new UserPictureEngineImpl(m_storage, this));
    m_roomEngine = connected(new RoomEngineImpl(m_storage, this));
    m_userToRoomRelationEngine = connected(new UserToRoomRelationEngineImpl(m_storage, this));
    m_textMessageEngine = connected(new TextMessageEngineImpl(m_storage, this));
    m_attachmentEngine = connected(new AttachmentEngineImpl(m_storage, this));
    m_attachmentUploadTaskEngine = connected(new AttachmentUploadTaskEngineImpl(m_storage, this));
    m_attachmentDownloadTaskEngine = connected(new AttachmentDownloadTaskEngineImpl(m_storage, this));
    m_localDataItemEngine = connected(new LocalDataItemEngineImpl(m_storage, this));
    m_serverPropertyEngine = connected(new ServerPropertyEngineImpl(m_storage, this));
    m_userSessionSnapshotEngine = connected(new UserSessionSnapshotEngineImpl(m_storage, this));
}

// The getters return the base type; the conversion needs the full class, hence the Impl headers
// above.
UserEngine* EngineImpl::userEngine()
{
    return m_userEngine;
}

UserPictureEngine* EngineImpl::userPictureEngine()
{
    return m_userPictureEngine;
}

RoomEngine* EngineImpl::roomEngine()
{
    return m_roomEngine;
}

UserToRoomRelationEngine* EngineImpl::userToRoomRelationEngine()
{
    return m_userToRoomRelationEngine;
}

TextMessageEngine* EngineImpl::textMessageEngine()
{
    return m_textMessageEngine;
}

AttachmentEngine* EngineImpl::attachmentEngine()
{
    return m_attachmentEngine;
}

AttachmentUploadTaskEngine* EngineImpl::attachmentUploadTaskEngine()
{
    return m_attachmentUploadTaskEngine;
}

AttachmentDownloadTaskEngine* EngineImpl::attachmentDownloadTaskEngine()
{
    return m_attachmentDownloadTaskEngine;
}

LocalDataItemEngine* EngineImpl::localDataItemEngine()
{
    return m_localDataItemEngine;
}

const QString& EngineImpl::databaseFilePathName() const
{
    return m_storage->databaseFilePathName();
}

quint64 EngineImpl::changeGeneration() const
{
    return m_storage->changeGeneration();
}

void EngineImpl::writeAtomically(const std::function<void()>& writes)
{
    m_storage->writeAtomically(writes);
}

ServerPropertyEngine* EngineImpl::serverPropertyEngine()
{
    return m_serverPropertyEngine;
}

UserSessionSnapshotEngine* EngineImpl::userSessionSnapshotEngine()
{
    return m_userSessionSnapshotEngine;
}

// The one slot behind the sub-engines' signals, so their events leave through the same announce
// call.
void EngineImpl::emitEngineEvent(const EngineEvent& event)
{
    announce(event);
}

} // namespace engine_impl
