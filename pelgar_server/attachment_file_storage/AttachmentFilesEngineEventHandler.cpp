/*
 * Keeps the attachment files in step with the engine's data. The constructor subscribes to the
 * engine's changes, and one switch then picks the deleted attachment ids out of an event and has
 * the store remove the file of each. Events of other kinds pass through without effect.
 */
#include "AttachmentFilesEngineEventHandler.h"

#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentFileStorageImpl.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "Engine.h"
#include "RoomDeletedEngineEvent.h"
#include "UserDeletedEngineEvent.h"

#include <QDebug>

namespace attachment_file_storage_impl {

// The store is also the QObject parent, so the handler is destroyed with it. The store's engine
// must already be set here.
EngineEventHandler::EngineEventHandler(AttachmentFileStorageImpl* store)
    : QObject(store)
    , m_store(store)
{
    store->engine()->connectEveryChange(this, &EngineEventHandler::handle);
}

void EngineEventHandler::handle(const EngineEvent& event)
{
    // The static_casts below check nothing at run time: each case must cast to the event class
    // that carries its type.
    switch (event.type().value()) {
    case EngineEventType::UserDeleted:
        for (const qint64 attachmentId : static_cast<const UserDeletedEngineEvent&>(event).deletedAttachmentIds()) {
            m_store->deleteAttachmentFile(attachmentId);
            qDebug() << "Attachment file deleted for attachmentId:" << attachmentId;
        }
        break;
    case EngineEventType::RoomDeleted:
        for (const qint64 attachmentId : static_cast<const RoomDeletedEngineEvent&>(event).deletedAttachmentIds()) {
            m_store->deleteAttachmentFile(attachmentId);
        }
        break;
    case EngineEventType::ChatHistoryCleared:
        for (const qint64 attachmentId :
            static_cast<const ChatHistoryClearedEngineEvent&>(event).deletedAttachmentIds()) {
            m_store->deleteAttachmentFile(attachmentId);
        }
        break;
    case EngineEventType::AttachmentDeleted:
        m_store->deleteAttachmentFile(static_cast<const AttachmentDeletedEngineEvent&>(event).attachmentId());
        break;
    default:
        break;
    }
}

} // namespace attachment_file_storage_impl
