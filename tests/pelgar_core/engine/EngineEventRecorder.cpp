/*
 * Records engine events so that tests can inspect them after the emitting call has returned. Each
 * constructor connects a listener that stores a copy of the event, made in its concrete class by a
 * switch on the event type. The stored copies are then read as text or by index, and stay until
 * they are cleared or the recorder is destroyed. The destructor cuts the connection, because the
 * listener writes into the recorder itself.
 */
#include "EngineEventRecorder.h"

#include "AttachmentCreatedEngineEvent.h"
#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentDownloadTaskCreatedEngineEvent.h"
#include "AttachmentDownloadTaskDeletedEngineEvent.h"
#include "AttachmentDownloadTaskUpdatedEngineEvent.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "AttachmentUploadTaskCreatedEngineEvent.h"
#include "AttachmentUploadTaskDeletedEngineEvent.h"
#include "AttachmentUploadTaskUpdatedEngineEvent.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "Engine.h"
#include "LocalDataItemCreatedEngineEvent.h"
#include "LocalDataItemDeletedEngineEvent.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomUpdatedEngineEvent.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesMarkedAsReadEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "UserCreatedEngineEvent.h"
#include "UserDeletedEngineEvent.h"
#include "UserPictureChangedEngineEvent.h"
#include "UserPictureDeletedEngineEvent.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationDeletedEngineEvent.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"
#include "UserUpdatedEngineEvent.h"

namespace {

// The cast to the concrete class comes before the copy, so the copy constructor of that class runs
// and the fields of the derived event are kept. The cast is not checked at run time, so the caller
// must have matched the type value to the class.
template <typename Event> std::shared_ptr<const EngineEvent> copyAs(const EngineEvent& event)
{
    return std::make_shared<Event>(static_cast<const Event&>(event));
}

// A copy of the whole event, as a listener that keeps it would make.
std::shared_ptr<const EngineEvent> copyOfEngineEvent(const EngineEvent& event)
{
    // A new event class needs its own case here. Without one its events are stored as plain base
    // objects, and asking the recorder for them by class fails the test, because the dynamic cast
    // finds no derived object.
    switch (event.type().value()) {
    case EngineEventType::UserCreated:
        return copyAs<UserCreatedEngineEvent>(event);
    case EngineEventType::UserUpdated:
        return copyAs<UserUpdatedEngineEvent>(event);
    case EngineEventType::UserDeleted:
        return copyAs<UserDeletedEngineEvent>(event);
    case EngineEventType::UserPictureChanged:
        return copyAs<UserPictureChangedEngineEvent>(event);
    case EngineEventType::UserPictureDeleted:
        return copyAs<UserPictureDeletedEngineEvent>(event);
    case EngineEventType::RoomCreated:
        return copyAs<RoomCreatedEngineEvent>(event);
    case EngineEventType::RoomUpdated:
        return copyAs<RoomUpdatedEngineEvent>(event);
    case EngineEventType::RoomDeleted:
        return copyAs<RoomDeletedEngineEvent>(event);
    case EngineEventType::ChatHistoryCleared:
        return copyAs<ChatHistoryClearedEngineEvent>(event);
    case EngineEventType::UserToRoomRelationCreated:
        return copyAs<UserToRoomRelationCreatedEngineEvent>(event);
    case EngineEventType::UserToRoomRelationUpdated:
        return copyAs<UserToRoomRelationUpdatedEngineEvent>(event);
    case EngineEventType::UserToRoomRelationDeleted:
        return copyAs<UserToRoomRelationDeletedEngineEvent>(event);
    case EngineEventType::TextMessagesCreated:
        return copyAs<TextMessagesCreatedEngineEvent>(event);
    case EngineEventType::TextMessagesUpdated:
        return copyAs<TextMessagesUpdatedEngineEvent>(event);
    case EngineEventType::TextMessageDeleted:
        return copyAs<TextMessageDeletedEngineEvent>(event);
    case EngineEventType::TextMessagesMarkedAsRead:
        return copyAs<TextMessagesMarkedAsReadEngineEvent>(event);
    case EngineEventType::AttachmentCreated:
        return copyAs<AttachmentCreatedEngineEvent>(event);
    case EngineEventType::AttachmentUpdated:
        return copyAs<AttachmentUpdatedEngineEvent>(event);
    case EngineEventType::AttachmentDeleted:
        return copyAs<AttachmentDeletedEngineEvent>(event);
    case EngineEventType::AttachmentUploadTaskCreated:
        return copyAs<AttachmentUploadTaskCreatedEngineEvent>(event);
    case EngineEventType::AttachmentUploadTaskUpdated:
        return copyAs<AttachmentUploadTaskUpdatedEngineEvent>(event);
    case EngineEventType::AttachmentUploadTaskDeleted:
        return copyAs<AttachmentUploadTaskDeletedEngineEvent>(event);
    case EngineEventType::AttachmentDownloadTaskCreated:
        return copyAs<AttachmentDownloadTaskCreatedEngineEvent>(event);
    case EngineEventType::AttachmentDownloadTaskUpdated:
        return copyAs<AttachmentDownloadTaskUpdatedEngineEvent>(event);
    case EngineEventType::AttachmentDownloadTaskDeleted:
        return copyAs<AttachmentDownloadTaskDeletedEngineEvent>(event);
    case EngineEventType::LocalDataItemCreated:
        return copyAs<LocalDataItemCreatedEngineEvent>(event);
    case EngineEventType::LocalDataItemDeleted:
        return copyAs<LocalDataItemDeletedEngineEvent>(event);
    case EngineEventType::ServerPropertyChanged:
        return copyAs<ServerPropertyChangedEngineEvent>(event);
    default:
        // Copies only the base part: the type survives, but any fields of a derived class are
        // lost.
        return std::make_shared<EngineEvent>(event);
    }
}

} // namespace

EngineEventRecorder::EngineEventRecorder(Engine* engine)
{
    // The lambda is connected without a context object, so it runs directly inside the emission,
    // while the event reference is still valid. It captures this, which is why the recorder must
    // not be copied or moved and must disconnect before it goes away.
    m_connection = QObject::connect(
        engine, &Engine::engineEvent, [this](const EngineEvent& event) { m_events.append(copyOfEngineEvent(event)); });
}

EngineEventRecorder::EngineEventRecorder(UnannouncedEngineEvents* unannounced)
{
    // Takes the same copies from the other source. A recorder listens to one source only, so a
    // test that wants both needs two recorders.
    m_connection = QObject::connect(unannounced, &UnannouncedEngineEvents::engineEvent,
        [this](const EngineEvent& event) { m_events.append(copyOfEngineEvent(event)); });
}

EngineEventRecorder::~EngineEventRecorder()
{
    // The recorder is not a QObject, so Qt does not drop the connection by itself when it dies.
    // Without this line a later event would be appended to a destroyed list.
    QObject::disconnect(m_connection);
}

QStringList EngineEventRecorder::texts() const
{
    // The list is built anew from the stored copies on each call, so the caller's strings do not
    // change when more events arrive.
    QStringList texts;
    for (const std::shared_ptr<const EngineEvent>& event : m_events) {
        texts.append(event->toString());
    }
    return texts;
}

QStringList EngineEventRecorder::takeTexts()
{
    const QStringList recorded = texts();
    // This frees the copies as well, so pointers and references obtained earlier by index must not
    // be used afterwards.
    m_events.clear();
    return recorded;
}
