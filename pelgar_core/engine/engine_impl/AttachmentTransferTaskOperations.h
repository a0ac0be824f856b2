#pragma once

#include "Attachment.h"
#include "AttachmentDao.h"
#include "LogRateLimiter.h"
#include "Storage.h"

#include <QDebug>

namespace engine_impl {

// The steps that the upload and the download task engines share. Kind names the task
// record, the sub-engine, its data access, events and log texts. The steps reach the
// sub-engine's own operations through its virtual table and emit on its signal.
template <typename Kind> class AttachmentTransferTaskOperations {
public:
    using Task = typename Kind::Task;
    using SubEngine = typename Kind::SubEngine;

    AttachmentTransferTaskOperations(Storage* storage, SubEngine* subEngine)
        : m_storage(storage)
        , m_subEngine(subEngine)
    {
    }

    void create(const Task& task) const
    {
        const Attachment attachment = m_storage->attachmentDao()->selectAttachmentByAttachmentId(task.attachmentId());
        if (attachment.isNull()) {
            REDUV_LIMITED_CRITICAL() << "Attachment not found by attachmentId=" << task.attachmentId();
            return;
        }
        if (!(dao()->*Kind::kSelect)(task.attachmentId()).isNull()) {
            REDUV_LIMITED_CRITICAL().noquote() << Kind::kAlreadyCreatedText << attachment.toString();
            return;
        }
        (dao()->*Kind::kInsertOrReplace)(task);
        emit m_subEngine->engineEvent(typename Kind::CreatedEvent(task, attachment));
    }

    // An unchanged task is written and announced all the same.
    void update(const Task& task) const
    {
        const Task storedTask = (m_subEngine->*Kind::kTaskByAttachmentId)(task.attachmentId());
        if (storedTask.isNull()) {
            REDUV_LIMITED_CRITICAL() << Kind::kNotFoundText << task.attachmentId();
            return;
        }
        (dao()->*Kind::kInsertOrReplace)(task);
        emit m_subEngine->engineEvent(typename Kind::UpdatedEvent(task, storedTask));
    }

    void remove(qint64 attachmentId) const
    {
        const Task storedTask = (dao()->*Kind::kSelect)(attachmentId);
        if (storedTask.isNull()) {
            REDUV_LIMITED_CRITICAL() << Kind::kNotFoundText << attachmentId;
            return;
        }
        (dao()->*Kind::kDelete)(attachmentId);
        emit m_subEngine->engineEvent(typename Kind::DeletedEvent(storedTask));
    }

    void removeByAttachmentIds(const FlatSet<qint64>& attachmentIds) const
    {
        if (attachmentIds.isEmpty()) {
            return;
        }
        for (const Task& task : (m_subEngine->*Kind::kAllTasks)()) {
            if (attachmentIds.contains(task.attachmentId())) {
                (m_subEngine->*Kind::kDeleteTask)(task.attachmentId());
            }
        }
    }

private:
    auto dao() const { return (m_storage->*Kind::kDao)(); }

    Storage* m_storage;
    SubEngine* m_subEngine;
};

} // namespace engine_impl
