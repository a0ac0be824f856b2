#pragma once

#include "AttachmentTransferTaskMap.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskDao.h"

namespace storage_cache_impl {

// Every upload task in memory from the first operation on; writes go to the database first.
class AttachmentUploadTaskCache : public AttachmentUploadTaskDao {
public:
    explicit AttachmentUploadTaskCache(AttachmentUploadTaskDao* dao);

    void insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task) override;
    void deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    AttachmentUploadTask selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId) override;
    QList<AttachmentUploadTask> selectAllAttachmentUploadTasks() override;

    void clear();
    QString toString() const;

private:
    AttachmentUploadTaskDao* m_dao = nullptr;
    AttachmentTransferTaskMap<AttachmentUploadTask> m_tasks;
};

} // namespace storage_cache_impl
