/*
 * Binds the shared transfer-task steps to upload tasks and offers them as the upload sub-engine.
 * The writing methods build a short-lived AttachmentTransferTaskOperations over the storage and
 * this object, which checks, writes through the upload task DAO and then emits engineEvent on this
 * object. The two reading methods go straight to the DAO and emit nothing. A refused create,
 * update or delete is only logged: the caller gets no result and no event follows.
 */
#include "AttachmentUploadTaskEngineImpl.h"

#include "AttachmentTransferTaskOperations.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskCreatedEngineEvent.h"
#include "AttachmentUploadTaskDao.h"
#include "AttachmentUploadTaskDeletedEngineEvent.h"
#include "AttachmentUploadTaskUpdatedEngineEvent.h"
#include "EngineImpl.h"

namespace engine_impl {

// Compile-time table for the template. The events must be constructible from the arguments the
// template passes, for example UpdatedEvent from the new task and then the stored one.
struct AttachmentUploadTaskKind {
    using Task = AttachmentUploadTask;
    using SubEngine = AttachmentUploadTaskEngineImpl;
    using CreatedEvent = AttachmentUploadTaskCreatedEngineEvent;
    using UpdatedEvent = AttachmentUploadTaskUpdatedEngineEvent;
    using DeletedEvent = AttachmentUploadTaskDeletedEngineEvent;
    static constexpr auto kDao = &Storage::attachmentUploadTaskDao;
    static constexpr auto kInsertOrReplace = &AttachmentUploadTaskDao::insertOrReplaceAttachmentUploadTask;
    static constexpr auto kSelect = &AttachmentUploadTaskDao::selectAttachmentUploadTaskByAttachmentId;
    static constexpr auto kDelete = &AttachmentUploadTaskDao::deleteAttachmentUploadTaskByAttachmentId;
    // Pointers to the base class's virtual methods, so a call through them still lands in the
    // overrides below.
    static constexpr auto kTaskByAttachmentId = &AttachmentUploadTaskEngine::attachmentUploadTaskByAttachmentId;
    static constexpr auto kAllTasks = &AttachmentUploadTaskEngine::allAttachmentUploadTasks;
    static constexpr auto kDeleteTask = &AttachmentUploadTaskEngine::deleteAttachmentUploadTask;
    static constexpr const char* kAlreadyCreatedText = "AttachmentUploadTask is already created for this attachment:";
    static constexpr const char* kNotFoundText = "AttachmentUploadTask not found by attachmentId=";
};

AttachmentUploadTaskEngineImpl::AttachmentUploadTaskEngineImpl(Storage* storage, EngineImpl* engine)
    : AttachmentUploadTaskEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

void AttachmentUploadTaskEngineImpl::createAttachmentUploadTask(const AttachmentUploadTask& task)
{
    AttachmentTransferTaskOperations<AttachmentUploadTaskKind>(m_storage, this).create(task);
}

void AttachmentUploadTaskEngineImpl::updateAttachmentUploadTask(const AttachmentUploadTask& task)
{
    AttachmentTransferTaskOperations<AttachmentUploadTaskKind>(m_storage, this).update(task);
}

void AttachmentUploadTaskEngineImpl::deleteAttachmentUploadTask(qint64 attachmentId)
{
    AttachmentTransferTaskOperations<AttachmentUploadTaskKind>(m_storage, this).remove(attachmentId);
}

// Goes over the stored tasks rather than the ids, so an id without an upload task is passed over
// without a log line, and each match is deleted by deleteAttachmentUploadTask with its own event.
void AttachmentUploadTaskEngineImpl::deleteTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds)
{
    AttachmentTransferTaskOperations<AttachmentUploadTaskKind>(m_storage, this).removeByAttachmentIds(attachmentIds);
}

AttachmentUploadTask AttachmentUploadTaskEngineImpl::attachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    return m_storage->attachmentUploadTaskDao()->selectAttachmentUploadTaskByAttachmentId(attachmentId);
}

QList<AttachmentUploadTask> AttachmentUploadTaskEngineImpl::allAttachmentUploadTasks()
{
    return m_storage->attachmentUploadTaskDao()->selectAllAttachmentUploadTasks();
}

} // namespace engine_impl
