/*
 * Checks how upload and download tasks are stored, read back and deleted, with one task at most
 * per attachment. The fixture lays down a user, a room, a message and the attachments with raw
 * SQL, because a task row is refused unless its attachment exists. Tests then write through the
 * two DAOs or straight into the tables, and compare tasks as short text. Where a stored row itself
 * is inspected with raw(), endTurn() is called first.
 */
#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskDao.h"
#include "DataLayerException.h"
#include "StorageTestFixture.h"

namespace {

class AttachmentTaskDaoTest : public StorageTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because m_storage is used right after it. The inserts go
        // parent before child (user, room, message, attachments), so the rows a child refers to
        // are already there.
        StorageTest::SetUp();
        // Attachments 1 to 3 of one message.
        m_storage->daoContext()->execute("INSERT INTO USER VALUES (1, 'u', '', 0, 0, x'', 0, 0);"
                                         "INSERT INTO ROOM VALUES (1, 1, '', x'', 0, 0);"
                                         "INSERT INTO TEXT_MESSAGE VALUES (1, 1, 1, 0, 0, 1, x'', x'', 0, 0);"
                                         "INSERT INTO ATTACHMENT VALUES (1, 1, 1, 8, 'a', 1, x'', x'', 0, 0);"
                                         "INSERT INTO ATTACHMENT VALUES (2, 1, 1, 8, 'b', 1, x'', x'', 0, 0);"
                                         "INSERT INTO ATTACHMENT VALUES (3, 1, 1, 8, 'c', 1, x'', x'', 0, 0);");
    }

    AttachmentUploadTaskDao* uploads() const { return m_storage->attachmentUploadTaskDao(); }
    AttachmentDownloadTaskDao* downloads() const { return m_storage->attachmentDownloadTaskDao(); }

    // Serves both task types because they share the same accessor names. The state is shown as its
    // number, so a paused upload of attachment 1 reads "1|/tmp/ä|2". The arg() calls are chained,
    // so a test path must not contain a place marker such as %3, which the state would fill.
    template <typename Task> static QString text(const Task& task)
    {
        return task.isNull() ? QStringLiteral("null")
                             : QStringLiteral("%1|%2|%3")
                                   .arg(task.attachmentId())
                                   .arg(task.filePathName())
                                   .arg(int(task.state().value()));
    }

    template <typename Task> static QStringList texts(const QList<Task>& tasks)
    {
        QStringList list;
        for (const Task& task : tasks) {
            list.append(text(task));
        }
        return list;
    }
};

TEST_F(AttachmentTaskDaoTest, UploadTasksAreKeyedByTheirAttachment)
{
    EXPECT_TRUE(uploads()->selectAllAttachmentUploadTasks().isEmpty());
    // The second write has the same attachment id as the first and must replace it: path and state
    // both change, and no second row appears. The third write has an empty path.
    uploads()->insertOrReplaceAttachmentUploadTask(
        AttachmentUploadTask(1, "/tmp/a", AttachmentUploadTaskState::Active));
    uploads()->insertOrReplaceAttachmentUploadTask(
        AttachmentUploadTask(1, "/tmp/ä", AttachmentUploadTaskState::Paused));
    uploads()->insertOrReplaceAttachmentUploadTask(AttachmentUploadTask(2, "", AttachmentUploadTaskState::Active));
    endTurn();
    // typeof shows that the empty path is stored as empty text and not as NULL. Active is stored
    // as 1 and Paused as 2.
    EXPECT_EQ(raw("SELECT ATTACHMENT_ID, FILE_PATH_NAME, typeof(FILE_PATH_NAME), STATE FROM ATTACHMENT_UPLOAD_TASK "
                  "ORDER BY ATTACHMENT_ID"),
        (QStringList { "1|/tmp/ä|text|2", "2||text|1" }));
    EXPECT_EQ(text(uploads()->selectAttachmentUploadTaskByAttachmentId(1)), QStringLiteral("1|/tmp/ä|2"));
    EXPECT_EQ(text(uploads()->selectAttachmentUploadTaskByAttachmentId(2)), QStringLiteral("2||1"));
    // Attachment 3 exists but has no task, which gives a null task and not an exception.
    EXPECT_TRUE(uploads()->selectAttachmentUploadTaskByAttachmentId(3).isNull());
    QStringList all = texts(uploads()->selectAllAttachmentUploadTasks());
    // Sorted before the comparison, so the test does not depend on the order in which the DAO
    // returns the tasks.
    all.sort();
    EXPECT_EQ(all, (QStringList { "1|/tmp/ä|2", "2||1" }));

    uploads()->deleteAttachmentUploadTaskByAttachmentId(1);
    // Deleting the task of an attachment that has none must pass quietly and leave the task of
    // attachment 2 alone.
    uploads()->deleteAttachmentUploadTaskByAttachmentId(3);
    EXPECT_EQ(texts(uploads()->selectAllAttachmentUploadTasks()), QStringList { "2||1" });
}

TEST_F(AttachmentTaskDaoTest, DownloadTasksKeepTheirCompletedState)
{
    downloads()->insertOrReplaceAttachmentDownloadTask(
        AttachmentDownloadTask(3, "/d/c", AttachmentDownloadTaskState::Completed));
    // A completed task can be overwritten by a paused one: the last write wins, so attachment 3
    // reads back as "3|/d/c2|2".
    downloads()->insertOrReplaceAttachmentDownloadTask(
        AttachmentDownloadTask(3, "/d/c2", AttachmentDownloadTaskState::Paused));
    downloads()->insertOrReplaceAttachmentDownloadTask(
        AttachmentDownloadTask(2, "/d/b", AttachmentDownloadTaskState::Completed));
    EXPECT_EQ(text(downloads()->selectAttachmentDownloadTaskByAttachmentId(3)), QStringLiteral("3|/d/c2|2"));
    EXPECT_EQ(text(downloads()->selectAttachmentDownloadTaskByAttachmentId(2)), QStringLiteral("2|/d/b|3"));
    EXPECT_TRUE(downloads()->selectAttachmentDownloadTaskByAttachmentId(1).isNull());
    downloads()->deleteAttachmentDownloadTaskByAttachmentId(3);
    EXPECT_EQ(texts(downloads()->selectAllAttachmentDownloadTasks()), QStringList { "2|/d/b|3" });
    // The upload table is another table.
    EXPECT_TRUE(uploads()->selectAllAttachmentUploadTasks().isEmpty());
}

TEST_F(AttachmentTaskDaoTest, StoredStatesOutsideTheEnumerationReadAsActive)
{
    // Written as SQL because the DAOs take enumeration values, while these rows need arbitrary
    // numbers. State 3 goes into both tables on purpose: downloads know it as Completed, uploads
    // have no such state and fall back to Active.
    m_storage->daoContext()->execute("INSERT INTO ATTACHMENT_UPLOAD_TASK VALUES (1, 'u1', 0);"
                                     "INSERT INTO ATTACHMENT_UPLOAD_TASK VALUES (2, 'u2', 7);"
                                     "INSERT INTO ATTACHMENT_UPLOAD_TASK VALUES (3, 'u3', 3);"
                                     "INSERT INTO ATTACHMENT_DOWNLOAD_TASK VALUES (1, 'd1', 0);"
                                     "INSERT INTO ATTACHMENT_DOWNLOAD_TASK VALUES (2, 'd2', 7);"
                                     "INSERT INTO ATTACHMENT_DOWNLOAD_TASK VALUES (3, 'd3', 3);");
    for (const qint64 id : { 1, 2, 3 }) {
        EXPECT_EQ(uploads()->selectAttachmentUploadTaskByAttachmentId(id).state(), AttachmentUploadTaskState::Active)
            << id;
    }
    EXPECT_EQ(downloads()->selectAttachmentDownloadTaskByAttachmentId(1).state(), AttachmentDownloadTaskState::Active);
    EXPECT_EQ(downloads()->selectAttachmentDownloadTaskByAttachmentId(2).state(), AttachmentDownloadTaskState::Active);
    EXPECT_EQ(
        downloads()->selectAttachmentDownloadTaskByAttachmentId(3).state(), AttachmentDownloadTaskState::Completed);
}

// The reference is enforced from both sides: a task cannot be written for an attachment that does
// not exist, and an attachment cannot be deleted while a task refers to it. A task therefore has
// to be deleted before its attachment.
TEST_F(AttachmentTaskDaoTest, TasksNeedTheirAttachment)
{
    EXPECT_THROW(
        uploads()->insertOrReplaceAttachmentUploadTask(AttachmentUploadTask(9, "x", AttachmentUploadTaskState::Active)),
        DataLayerException);
    EXPECT_THROW(downloads()->insertOrReplaceAttachmentDownloadTask(
                     AttachmentDownloadTask(9, "x", AttachmentDownloadTaskState::Active)),
        DataLayerException);
    downloads()->insertOrReplaceAttachmentDownloadTask(
        AttachmentDownloadTask(1, "x", AttachmentDownloadTaskState::Active));
    EXPECT_THROW(
        m_storage->daoContext()->execute("DELETE FROM ATTACHMENT WHERE ATTACHMENT_ID = 1"), DataLayerException);
}

} // namespace
