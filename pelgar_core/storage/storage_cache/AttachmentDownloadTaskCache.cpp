/*
 * Serves download tasks from a map by attachment id, which the lambda fills from the DAO, and
 * repeats each successful DAO write in that map.
 */
#include "AttachmentDownloadTaskCache.h"

namespace storage_cache_impl {

AttachmentDownloadTaskCache::AttachmentDownloadTaskCache(AttachmentDownloadTaskDao* dao)
    : m_dao(dao)
    , m_tasks([dao] { return dao->selectAllAttachmentDownloadTasks(); })
{
}

void AttachmentDownloadTaskCache::insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    // If this throws, the map is not touched and still matches the table. When nothing is loaded
    // yet, put first reads the whole table, this row included.
    m_dao->insertOrReplaceAttachmentDownloadTask(task);
    m_tasks.put(task);
}

void AttachmentDownloadTaskCache::deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    m_dao->deleteAttachmentDownloadTaskByAttachmentId(attachmentId);
    m_tasks.remove(attachmentId);
}

AttachmentDownloadTask AttachmentDownloadTaskCache::selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    return m_tasks.value(attachmentId);
}

QList<AttachmentDownloadTask> AttachmentDownloadTaskCache::selectAllAttachmentDownloadTasks()
{
    return m_tasks.values();
}

void AttachmentDownloadTaskCache::clear()
{
    // The next operation, even a write, loads the table again.
    m_tasks.clear();
}

QString AttachmentDownloadTaskCache::toString() const
{
    return m_tasks.toString(REDUV_SHORT_CLASS_NAME(AttachmentDownloadTaskCache));
}

} // namespace storage_cache_impl
