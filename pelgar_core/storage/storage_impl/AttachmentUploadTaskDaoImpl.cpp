/*
 * Keeps at most one upload task per attachment in the ATTACHMENT_UPLOAD_TASK table. It supplies
 * the SQL texts and the task type, while AttachmentTransferTaskTable runs the statements, so a
 * change to binding or row reading there affects downloads as well. The constructor creates the
 * table before any other method can use it.
 */
#include "AttachmentUploadTaskDaoImpl.h"

#include "AttachmentTransferTaskTable.h"
#include "AttachmentUploadTask.h"

namespace storage_impl {

namespace attachment_upload_task_dao_sql {
// The shared fromRow reads SELECT * by position as id, path and state, so the columns must keep
// this order.
constexpr char kCreateTable[]
    = "CREATE TABLE IF NOT EXISTS ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, "
      "STATE INTEGER NOT NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID))";
constexpr char kInsertOrReplace[]
    = "INSERT OR REPLACE INTO ATTACHMENT_UPLOAD_TASK (ATTACHMENT_ID, FILE_PATH_NAME, STATE ) VALUES (?, ?, ?)";
constexpr char kDeleteByAttachmentId[] = "DELETE FROM ATTACHMENT_UPLOAD_TASK WHERE ATTACHMENT_ID = ?";
constexpr char kSelectByAttachmentId[] = "SELECT * FROM ATTACHMENT_UPLOAD_TASK WHERE ATTACHMENT_ID = ?";
// Has no ORDER BY, so callers cannot count on an order of the tasks.
constexpr char kSelectAll[] = "SELECT * FROM ATTACHMENT_UPLOAD_TASK";
// The order must match the fields of AttachmentTransferTaskSql, as the compiler cannot tell one
// text from another.
constexpr AttachmentTransferTaskSql kTexts
    = { kCreateTable, kInsertOrReplace, kDeleteByAttachmentId, kSelectByAttachmentId, kSelectAll };
using Table = AttachmentTransferTaskTable<AttachmentUploadTask>;
} // namespace attachment_upload_task_dao_sql

AttachmentUploadTaskDaoImpl::AttachmentUploadTaskDaoImpl(DaoContext* context)
    : m_context(context)
{
    attachment_upload_task_dao_sql::Table::create(m_context, attachment_upload_task_dao_sql::kTexts);
}

void AttachmentUploadTaskDaoImpl::insertOrReplaceAttachmentUploadTask(const AttachmentUploadTask& task)
{
    attachment_upload_task_dao_sql::Table::insertOrReplace(m_context, attachment_upload_task_dao_sql::kTexts, task);
}

// Deletes by key; an attachment without an upload task leaves the table unchanged.
void AttachmentUploadTaskDaoImpl::deleteAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    attachment_upload_task_dao_sql::Table::remove(m_context, attachment_upload_task_dao_sql::kTexts, attachmentId);
}

AttachmentUploadTask AttachmentUploadTaskDaoImpl::selectAttachmentUploadTaskByAttachmentId(qint64 attachmentId)
{
    return attachment_upload_task_dao_sql::Table::select(
        m_context, attachment_upload_task_dao_sql::kTexts, attachmentId);
}

QList<AttachmentUploadTask> AttachmentUploadTaskDaoImpl::selectAllAttachmentUploadTasks()
{
    return attachment_upload_task_dao_sql::Table::selectAll(m_context, attachment_upload_task_dao_sql::kTexts);
}

} // namespace storage_impl
