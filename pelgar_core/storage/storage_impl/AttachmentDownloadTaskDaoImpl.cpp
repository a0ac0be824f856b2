/*
 * Keeps at most one download task per attachment in the ATTACHMENT_DOWNLOAD_TASK table. The SQL
 * texts stand here, gathered in kTexts, and each method hands them with the context to
 * AttachmentTransferTaskTable, which binds the values and reads the rows. The constructor creates
 * the table, which the other methods need.
 */
#include "AttachmentDownloadTaskDaoImpl.h"

#include "AttachmentDownloadTask.h"
#include "AttachmentTransferTaskTable.h"

namespace storage_impl {

namespace attachment_download_task_dao_sql {
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, "
      "STATE INTEGER NOT NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID))";
// ATTACHMENT_ID is the primary key, so a second task for the same attachment takes the place of
// the first.
constexpr char kInsertOrReplace[]
    = "INSERT OR REPLACE INTO ATTACHMENT_DOWNLOAD_TASK (ATTACHMENT_ID, FILE_PATH_NAME, STATE ) VALUES (?, ?, ?)";
constexpr char kDeleteByAttachmentId[] = "DELETE FROM ATTACHMENT_DOWNLOAD_TASK WHERE ATTACHMENT_ID = ?";
constexpr char kSelectByAttachmentId[] = "SELECT * FROM ATTACHMENT_DOWNLOAD_TASK WHERE ATTACHMENT_ID = ?";
constexpr char kSelectAll[] = "SELECT * FROM ATTACHMENT_DOWNLOAD_TASK";
// Filled by position in the field order of AttachmentTransferTaskSql. The fields share one type,
// so two swapped texts would still compile and run the wrong statement.
constexpr AttachmentTransferTaskSql kTexts
    = { kCreateTable, kInsertOrReplace, kDeleteByAttachmentId, kSelectByAttachmentId, kSelectAll };
using Table = AttachmentTransferTaskTable<AttachmentDownloadTask>;
} // namespace attachment_download_task_dao_sql

AttachmentDownloadTaskDaoImpl::AttachmentDownloadTaskDaoImpl(DaoContext* context)
    : m_context(context)
{
    attachment_download_task_dao_sql::Table::create(m_context, attachment_download_task_dao_sql::kTexts);
}

void AttachmentDownloadTaskDaoImpl::insertOrReplaceAttachmentDownloadTask(const AttachmentDownloadTask& task)
{
    attachment_download_task_dao_sql::Table::insertOrReplace(m_context, attachment_download_task_dao_sql::kTexts, task);
}

void AttachmentDownloadTaskDaoImpl::deleteAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    attachment_download_task_dao_sql::Table::remove(m_context, attachment_download_task_dao_sql::kTexts, attachmentId);
}

// Without a row for the attachment the result is a default-constructed task.
AttachmentDownloadTask AttachmentDownloadTaskDaoImpl::selectAttachmentDownloadTaskByAttachmentId(qint64 attachmentId)
{
    return attachment_download_task_dao_sql::Table::select(
        m_context, attachment_download_task_dao_sql::kTexts, attachmentId);
}

QList<AttachmentDownloadTask> AttachmentDownloadTaskDaoImpl::selectAllAttachmentDownloadTasks()
{
    return attachment_download_task_dao_sql::Table::selectAll(m_context, attachment_download_task_dao_sql::kTexts);
}

} // namespace storage_impl
