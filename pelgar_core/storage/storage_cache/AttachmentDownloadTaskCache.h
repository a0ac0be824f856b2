#pragma once

#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentTransferTaskMap.h"

namespace storage_cache_impl {

// Every download task in memory from the first operation on; writes go to the database first.
class AttachmentDownloadTaskCache : public AttachmentDownloadTaskDao {
public:
    explicit AttachmentDownloadTaskCache(AttachmentDownloadTaskDao* dao);

    void insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task) override;
    void deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    AttachmentDownloadTask selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentDownloadTask> selectAllAttachmentDownloadTasks() override;

    void clear();
    QString toString() const;

private:
    AttachmentDownloadTaskDao* m_dao = nullptr;
    AttachmentTransferTaskMap<AttachmentDownloadTask> m_tasks;
};

} // namespace storage_cache_impl
