#pragma once

#include "DaoContext.h"
#include "SQLiteStatementWrapper.h"

#include <QList>

namespace storage_impl {

// The fixed SQL texts of one transfer task table; each points to a constant of static lifetime.
struct AttachmentTransferTaskSql {
    const char* createTable;
    const char* insertOrReplace;
    const char* deleteByAttachmentId;
    const char* selectByAttachmentId;
    const char* selectAll;
};

// The operations shared by the upload and download task tables, which differ only in their
// texts and in the task record (with its state enumeration).
template <typename Task> class AttachmentTransferTaskTable {
public:
    static void create(DaoContext* context, const AttachmentTransferTaskSql& sql)
    {
        context->execute(QString::fromLatin1(sql.createTable));
    }

    static void insertOrReplace(DaoContext* context, const AttachmentTransferTaskSql& sql, const Task& task)
    {
        SQLiteStatementWrapper insert(context->prepare(sql.insertOrReplace));
        insert.bindInt64(task.attachmentId());
        insert.bindText(task.filePathName());
        insert.bindInt(int(task.state().value()));
        insert.exec();
    }

    static void remove(DaoContext* context, const AttachmentTransferTaskSql& sql, qint64 attachmentId)
    {
        SQLiteStatementWrapper remove(context->prepare(sql.deleteByAttachmentId));
        remove.bindInt64(attachmentId);
        remove.exec();
    }

    static Task select(DaoContext* context, const AttachmentTransferTaskSql& sql, qint64 attachmentId)
    {
        SQLiteStatementWrapper query(context->prepare(sql.selectByAttachmentId));
        query.bindInt64(attachmentId);
        return query.nextRow() ? fromRow(&query) : Task();
    }

    static QList<Task> selectAll(DaoContext* context, const AttachmentTransferTaskSql& sql)
    {
        SQLiteStatementWrapper query(context->prepare(sql.selectAll));
        QList<Task> tasks;
        while (query.nextRow()) {
            tasks.append(fromRow(&query));
        }
        return tasks;
    }

private:
    static Task fromRow(SQLiteStatementWrapper* row)
    {
        using State = decltype(Task().state());
        const qint64 attachmentId = row->nextInt64();
        const QString filePathName = row->nextText();
        return Task(attachmentId, filePathName, State::fromInt(row->nextInt()));
    }
};

} // namespace storage_impl
