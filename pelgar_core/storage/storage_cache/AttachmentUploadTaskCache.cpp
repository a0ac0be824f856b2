/*
 * Answers reads of upload tasks from a map by attachment id, filled by one read of the whole
 * table, and makes each write in the DAO and then in the map.
 */
#include "AttachmentUploadTaskCache.h"

namespace storage_cache_impl {

// The lambda keeps the raw pointer for later loads, so dao must outlive this object.
AttachmentUploadTaskCache::AttachmentUploadTaskCache(AttachmentUploadTaskDao* dao)
    : m_dao(dao)
    , m_tasks([dao] { return dao->selectAllAttachmentUploadTasks(); })
{
}

void AttachmentUploadTaskCache::insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task)
{
    m_dao->insertOrReplaceAttachmentUploadTask(task);
    m_tasks.put(task);
}

void AttachmentUploadTaskCache::deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    m_dao->deleteAttachmentUploadTaskByAttachmentId(attachmentId);
    m_tasks.remove(attachmentId);
}

AttachmentUploadTask AttachmentUploadTaskCache::selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    // An id without a task gives a default-constructed one, as QMap::value does.
    return m_tasks.value(attachmentId);
}

QList<AttachmentUploadTask> AttachmentUploadTaskCache::selectAllAttachmentUploadTasks()
{
    return m_tasks.values();
}

void AttachmentUploadTaskCache::clear()
{
    m_tasks.clear();
}

QString AttachmentUploadTaskCache::toString() const
{
    return m_tasks.toString(REDUV_SHORT_CLASS_NAME(AttachmentUploadTaskCache));
}

} // namespace storage_cache_impl
