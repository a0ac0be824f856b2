/*
 * Keeps the stored records of attachment downloads and regularly clears out completed ones that no
 * longer match a file on disk. Creating, updating and deleting go through the
 * AttachmentTransferTaskOperations template, which learns the download-specific DAO methods,
 * events and log texts from a traits struct, while lookups ask the DAO directly. A timer started
 * in the constructor runs the sweep, which removes stale tasks through the same delete method that
 * outside callers use.
 */
#include "AttachmentDownloadTaskEngineImpl.h"

#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskCreatedEngineEvent.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentDownloadTaskDeletedEngineEvent.h"
#include "AttachmentDownloadTaskUpdatedEngineEvent.h"
#include "AttachmentEngine.h"
#include "AttachmentTransferTaskOperations.h"
#include "EngineErrors.h"
#include "EngineImpl.h"
#include "LogRateLimiter.h"

#include <QFileInfo>
#include <QTimer>

namespace engine_impl {

// Traits handed to AttachmentTransferTaskOperations at compile time. Each auto member holds a
// pointer to a member function, so overloading one of the named DAO or engine methods makes its
// line ambiguous and stops the build.
struct AttachmentDownloadTaskKind {
    using Task = AttachmentDownloadTask;
    using SubEngine = AttachmentDownloadTaskEngineImpl;
    using CreatedEvent = AttachmentDownloadTaskCreatedEngineEvent;
    using UpdatedEvent = AttachmentDownloadTaskUpdatedEngineEvent;
    using DeletedEvent = AttachmentDownloadTaskDeletedEngineEvent;
    static constexpr auto kDao = &Storage::attachmentDownloadTaskDao;
    static constexpr auto kInsertOrReplace = &AttachmentDownloadTaskDao::insertOrReplaceAttachmentDownloadTask;
    static constexpr auto kSelect = &AttachmentDownloadTaskDao::selectAttachmentDownloadTaskByAttachmentId;
    static constexpr auto kDelete = &AttachmentDownloadTaskDao::deleteAttachmentDownloadTaskByAttachmentId;
    // These point at the abstract engine interface, yet a call through them is still virtual and
    // lands in the overrides below.
    static constexpr auto kTaskByAttachmentId = &AttachmentDownloadTaskEngine::attachmentDownloadTaskByAttachmentId;
    static constexpr auto kAllTasks = &AttachmentDownloadTaskEngine::allAttachmentDownloadTasks;
    static constexpr auto kDeleteTask = &AttachmentDownloadTaskEngine::deleteAttachmentDownloadTask;
    static constexpr const char* kAlreadyCreatedText = "AttachmentDownloadTask is already created for this attachment:";
    static constexpr const char* kNotFoundText = "AttachmentDownloadTask not found by attachmentId=";
};

AttachmentDownloadTaskEngineImpl::AttachmentDownloadTaskEngineImpl(Storage* storage, EngineImpl* engine)
    : AttachmentDownloadTaskEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
    , m_sweepTimer(new QTimer(this))
{
    // The timer is a child of this object, so no sweep can fire after the engine is destroyed.
    connect(m_sweepTimer, &QTimer::timeout, this, &AttachmentDownloadTaskEngineImpl::removeStaleCompletedDownloadTasks);
    m_sweepTimer->setInterval(kSweepIntervalMs);
    m_sweepTimer->start();
}

void AttachmentDownloadTaskEngineImpl::createAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    AttachmentTransferTaskOperations<AttachmentDownloadTaskKind>(m_storage, this).create(task);
}

void AttachmentDownloadTaskEngineImpl::updateAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    AttachmentTransferTaskOperations<AttachmentDownloadTaskKind>(m_storage, this).update(task);
}

void AttachmentDownloadTaskEngineImpl::deleteAttachmentDownloadTask(qint64 attachmentId)
{
    AttachmentTransferTaskOperations<AttachmentDownloadTaskKind>(m_storage, this).remove(attachmentId);
}

void AttachmentDownloadTaskEngineImpl::deleteTasksByAttachmentIds(const FlatSet<qint64>& attachmentIds)
{
    AttachmentTransferTaskOperations<AttachmentDownloadTaskKind>(m_storage, this).removeByAttachmentIds(attachmentIds);
}

AttachmentDownloadTask AttachmentDownloadTaskEngineImpl::attachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    return m_storage->attachmentDownloadTaskDao()->selectAttachmentDownloadTaskByAttachmentId(attachmentId);
}

QList<AttachmentDownloadTask> AttachmentDownloadTaskEngineImpl::allAttachmentDownloadTasks()
{
    return m_storage->attachmentDownloadTaskDao()->selectAllAttachmentDownloadTasks();
}

void AttachmentDownloadTaskEngineImpl::removeStaleCompletedDownloadTasks()
{
    // Every task is judged before the first is deleted, so whatever a deletion sets off cannot
    // change which tasks this sweep picks.
    QList<qint64> staleAttachmentIds;
    for (const AttachmentDownloadTask& task : allAttachmentDownloadTasks()) {
        if (isStale(task)) {
            staleAttachmentIds.append(task.attachmentId());
        }
    }
    for (const qint64 attachmentId : std::as_const(staleAttachmentIds)) {
        deleteAttachmentDownloadTask(attachmentId);
    }
}

// Unfinished tasks are never stale, whatever is on disk. For a completed one the size decides, not
// the content: with an attachment of 1000 bytes, a file of 1000 keeps its task and a file of 400
// loses it.
bool AttachmentDownloadTaskEngineImpl::isStale(const AttachmentDownloadTask& task)
{
    if (task.state() != AttachmentDownloadTaskState::Completed) {
        return false;
    }
    const QFileInfo file(task.filePathName());
    // False for a missing path and for a directory alike.
    if (!file.isFile()) {
        return true;
    }
    const Attachment attachment = m_engine->attachmentEngine()->attachmentByAttachmentId(task.attachmentId());
    // Without its attachment there is no size to compare with, so the task goes even though the
    // file exists.
    if (attachment.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::attachmentNotFound(task.attachmentId());
        return true;
    }
    return file.size() != attachment.fileSize();
}

} // namespace engine_impl
