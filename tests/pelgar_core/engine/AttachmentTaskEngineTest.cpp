/*
 * Checks the engines for upload and download tasks with one set of typed tests, then the download
 * engine's sweep of stale completed tasks. Each typed test runs once per kind and reaches its
 * engine through the static functions of UploadTasks or DownloadTasks, which map common names to
 * the engine's own. Outcomes are read from the recorded events, the critical log and the tasks the
 * engine returns. The sweep tests build on the same fixture but write tasks straight to storage,
 * since they need combinations of state, file and attachment that the engine would not create.
 */
#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskCreatedEngineEvent.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentDownloadTaskDeletedEngineEvent.h"
#include "AttachmentDownloadTaskEngine.h"
#include "AttachmentDownloadTaskUpdatedEngineEvent.h"
#include "AttachmentTestFixture.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskCreatedEngineEvent.h"
#include "AttachmentUploadTaskDeletedEngineEvent.h"
#include "AttachmentUploadTaskEngine.h"
#include "AttachmentUploadTaskUpdatedEngineEvent.h"
#include "FileUtil.h"
#include "LogCapture.h"
#include "storage_impl/DaoContext.h"

#include <QFile>
#include <QTimer>

namespace {

// The upload and the download task engines differ only in their names and types.
struct UploadTasks {
    using Task = AttachmentUploadTask;
    using State = AttachmentUploadTaskState;
    using CreatedEvent = AttachmentUploadTaskCreatedEngineEvent;
    using UpdatedEvent = AttachmentUploadTaskUpdatedEngineEvent;
    using DeletedEvent = AttachmentUploadTaskDeletedEngineEvent;
    // Starts the log messages of this engine, which name() completes, as in "AttachmentUploadTask
    // not found by attachmentId= 2".
    static constexpr const char* kName = "AttachmentUploadTask";
    static AttachmentUploadTaskEngine* of(Engine* engine) { return engine->attachmentUploadTaskEngine(); }
    static void create(Engine* engine, const Task& task) { of(engine)->createAttachmentUploadTask(task); }
    static void update(Engine* engine, const Task& task) { of(engine)->updateAttachmentUploadTask(task); }
    static void remove(Engine* engine, qint64 id) { of(engine)->deleteAttachmentUploadTask(id); }
    static Task byId(Engine* engine, qint64 id) { return of(engine)->attachmentUploadTaskByAttachmentId(id); }
    static QList<Task> all(Engine* engine) { return of(engine)->allAttachmentUploadTasks(); }
    // The bulk deletion has the same name in both engines, so only of() makes the difference here.
    static void removeByIds(Engine* engine, const FlatSet<qint64>& ids) { of(engine)->deleteTasksByAttachmentIds(ids); }
};

// Has to offer the same member names and signatures as UploadTasks, because the typed tests are
// compiled against both; a function added to one is needed in the other once a test uses it.
struct DownloadTasks {
    using Task = AttachmentDownloadTask;
    using State = AttachmentDownloadTaskState;
    using CreatedEvent = AttachmentDownloadTaskCreatedEngineEvent;
    using UpdatedEvent = AttachmentDownloadTaskUpdatedEngineEvent;
    using DeletedEvent = AttachmentDownloadTaskDeletedEngineEvent;
    static constexpr const char* kName = "AttachmentDownloadTask";
    static AttachmentDownloadTaskEngine* of(Engine* engine) { return engine->attachmentDownloadTaskEngine(); }
    static void create(Engine* engine, const Task& task) { of(engine)->createAttachmentDownloadTask(task); }
    static void update(Engine* engine, const Task& task) { of(engine)->updateAttachmentDownloadTask(task); }
    static void remove(Engine* engine, qint64 id) { of(engine)->deleteAttachmentDownloadTask(id); }
    static Task byId(Engine* engine, qint64 id) { return of(engine)->attachmentDownloadTaskByAttachmentId(id); }
    static QList<Task> all(Engine* engine) { return of(engine)->allAttachmentDownloadTasks(); }
    static void removeByIds(Engine* engine, const FlatSet<qint64>& ids) { of(engine)->deleteTasksByAttachmentIds(ids); }
};

// Attachments 1 to 6 of message 10.
template <typename Tasks> class AttachmentTaskEngineTest : public AttachmentTest {
protected:
    using Task = typename Tasks::Task;

    void SetUp() override
    {
        AttachmentTest::SetUp();
        // The engines refuse a task without its attachment, so these come first. Id 9 stays free
        // as the missing attachment.
        for (qint64 attachmentId = 1; attachmentId <= 6; ++attachmentId) {
            addAttachment(testAttachment(attachmentId, 10, 2));
        }
        endTurn();
    }

    // Tasks start out paused, so that a later change to Active is visible; equal arguments give
    // equal texts, which lets tests rebuild the expected events.
    static Task task(qint64 attachmentId, const QString& path = QStringLiteral("/tmp/file"))
    {
        return Task(attachmentId, path, Tasks::State::Paused);
    }

    // Asks the engine rather than the DAO and keeps the order of its answer, which the bulk
    // deletion and sweep tests compare as well.
    QStringList storedIds() const
    {
        QStringList ids;
        for (const Task& stored : Tasks::all(m_engine.get())) {
            ids.append(QString::number(stored.attachmentId()));
        }
        return ids;
    }

    QString name(const char* rest) const { return QString::fromLatin1(Tasks::kName) + QString::fromLatin1(rest); }
};

using TaskKinds = ::testing::Types<UploadTasks, DownloadTasks>;
// Must stand after the fixture template and before the first TYPED_TEST. Since the fixture depends
// on the type parameter, the test bodies reach inherited members through "this->".
TYPED_TEST_SUITE(AttachmentTaskEngineTest, TaskKinds);

// Two refusals with separate reasons: attachment 9 does not exist, and attachment 1 already has a
// task when the second creation arrives.
TYPED_TEST(AttachmentTaskEngineTest, CreationNeedsTheAttachmentAndNoTaskOfItYet)
{
    LogCapture log;
    Engine* engine = this->m_engine.get();
    TypeParam::create(engine, this->task(9));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Attachment not found by attachmentId= 9" });
    EXPECT_EQ(this->m_events->count(), 0);

    TypeParam::create(engine, this->task(1));
    // The other path shows whose data survives: the first task must keep "/tmp/file" rather than
    // be replaced.
    TypeParam::create(engine, this->task(1, QStringLiteral("/other")));
    EXPECT_EQ(this->m_events->texts(),
        QStringList { typename TypeParam::CreatedEvent(this->task(1), this->stored(1)).toString() });
    // The log already holds the message about attachment 9, so only the last entry belongs to the
    // duplicate.
    EXPECT_EQ(log.texts(QtCriticalMsg).last(),
        this->name(" is already created for this attachment: ") + this->stored(1).toString());
    EXPECT_EQ(TypeParam::byId(engine, 1).filePathName(), QStringLiteral("/tmp/file"));
    this->endTurn();
}

TYPED_TEST(AttachmentTaskEngineTest, AnUpdateIsAnnouncedEvenWithoutAChange)
{
    LogCapture log;
    Engine* engine = this->m_engine.get();
    TypeParam::create(engine, this->task(1));
    // Drops the creation event, so that the list below holds updates alone.
    this->m_events->clear();
    const typename TypeParam::Task active(1, QStringLiteral("/tmp/file"), TypeParam::State::Active);

    TypeParam::update(engine, this->task(1));
    TypeParam::update(engine, active);
    // Attachment 2 exists but has no task. The update is refused and must not insert one, which
    // the last check confirms.
    TypeParam::update(engine, this->task(2));

    // The new task comes first and the old one second. The first update therefore shows the same
    // task twice, the second the active task after the paused one.
    EXPECT_EQ(this->m_events->texts(),
        (QStringList { typename TypeParam::UpdatedEvent(this->task(1), this->task(1)).toString(),
            typename TypeParam::UpdatedEvent(active, this->task(1)).toString() }));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { this->name(" not found by attachmentId= 2") });
    EXPECT_EQ(TypeParam::byId(engine, 1).state(), TypeParam::State::Active);
    EXPECT_TRUE(TypeParam::byId(engine, 2).isNull());
}

TYPED_TEST(AttachmentTaskEngineTest, DeletionAnnouncesTheTaskAsItWasStored)
{
    LogCapture log;
    Engine* engine = this->m_engine.get();
    TypeParam::create(engine, this->task(3));
    this->m_events->clear();

    TypeParam::remove(engine, 3);
    // The repeated deletion finds no task, so it adds a critical message but no second event.
    TypeParam::remove(engine, 3);

    EXPECT_EQ(this->m_events->texts(), QStringList { typename TypeParam::DeletedEvent(this->task(3)).toString() });
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { this->name(" not found by attachmentId= 3") });
    EXPECT_TRUE(this->storedIds().isEmpty());
}

TYPED_TEST(AttachmentTaskEngineTest, BulkDeletionRemovesExactlyTheListedTasks)
{
    Engine* engine = this->m_engine.get();
    for (qint64 attachmentId = 1; attachmentId <= 6; ++attachmentId) {
        TypeParam::create(engine, this->task(attachmentId));
    }
    this->m_events->clear();

    // An empty set must delete nothing; it must not be taken as a missing filter that matches all
    // tasks.
    TypeParam::removeByIds(engine, {});
    EXPECT_EQ(this->m_events->count(), 0);
    // Id 9 has no task and brings no event. The other two are announced in ascending order, 2
    // before 5, although 5 is listed first.
    TypeParam::removeByIds(engine, { 5, 2, 9 });

    EXPECT_EQ(this->m_events->texts(),
        (QStringList { typename TypeParam::DeletedEvent(this->task(2)).toString(),
            typename TypeParam::DeletedEvent(this->task(5)).toString() }));
    EXPECT_EQ(this->storedIds(), (QStringList { "1", "3", "4", "6" }));
    this->endTurn();
}

// Download tasks 1 to 6 of attachments of five bytes: 1 active and 2 paused without a file;
// completed ones: 3 without a file, 4 with a matching file, 5 with a longer file and 6 with
// a matching file whose attachment is gone.
class StaleDownloadTaskTest : public AttachmentTaskEngineTest<DownloadTasks> {
protected:
    void SetUp() override
    {
        AttachmentTaskEngineTest::SetUp();
        const QString folder = test_support::makeScratchDir(QStringLiteral("downloads"));
        // The position decides the id: entry 0 belongs to task 1, entry 5 to task 6. Empty bytes
        // stand for a file that is not written at all.
        const QList<std::pair<AttachmentDownloadTaskState, QByteArray>> tasks = {
            { AttachmentDownloadTaskState::Active, QByteArray() },
            { AttachmentDownloadTaskState::Paused, QByteArray() },
            { AttachmentDownloadTaskState::Completed, QByteArray() },
            { AttachmentDownloadTaskState::Completed, "12345" },
            { AttachmentDownloadTaskState::Completed, "123456" },
            { AttachmentDownloadTaskState::Completed, "12345" },
        };
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const QString path = folder + QStringLiteral("/file%1").arg(i + 1);
            if (!tasks.at(i).second.isEmpty()) {
                ASSERT_TRUE(FileUtil::writeAll(path, tasks.at(i).second));
            }
            // Paths are kept even where no file exists, so that file number n is found at index n
            // - 1.
            m_filePaths.append(path);
            // Written through the DAO, which records no creation events; the sweep tests can then
            // count deletion events from zero.
            m_storage->attachmentDownloadTaskDao()->insertOrReplaceAttachmentDownloadTask(
                AttachmentDownloadTask(i + 1, path, tasks.at(i).first));
        }
        endTurn();
        // A task can outlive its attachment only where the database does not enforce its keys.
        m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // With the keys enforced, task 6 could not stay behind without its attachment.
        m_storage->attachmentDao()->deleteAttachmentByAttachmentId(6);
        endTurn();
        m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    }

    QStringList m_filePaths;
};

// A completed task counts as stale if its file is missing (3), has another size than the
// attachment (5, six bytes instead of five) or has lost its attachment (6). Tasks 1 and 2 have no
// file either, but stay because they are not completed.
TEST_F(StaleDownloadTaskTest, TheSweepRemovesOnlyStaleCompletedTasksAndLeavesTheFiles)
{
    LogCapture log;
    m_engine->attachmentDownloadTaskEngine()->removeStaleCompletedDownloadTasks();

    EXPECT_EQ(storedIds(), (QStringList { "1", "2", "4" }));
    QStringList deleted;
    for (qsizetype i = 0; i < m_events->count(); ++i) {
        deleted.append(QString::number(
            m_events->at<AttachmentDownloadTaskDeletedEngineEvent>(i)->deletedAttachmentDownloadTask().attachmentId()));
    }
    EXPECT_EQ(deleted, (QStringList { "3", "5", "6" }));
    // The lookup for task 6 logs the missing attachment, and the task is removed all the same.
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Attachment not found by attachmentId=6." });
    // Files 5 and 6 remain although their tasks are gone: the sweep removes records, not content.
    // File 3 never existed, so it is not checked.
    for (const int fileNumber : { 4, 5, 6 }) {
        EXPECT_TRUE(QFile::exists(m_filePaths.at(fileNumber - 1)));
    }
    EXPECT_FALSE(stored(4).isNull());
    endTurn();
}

TEST_F(StaleDownloadTaskTest, TheSweepRunsHourlyFromAnHourAfterStart)
{
    // The timer is found as a child object of the engine. A second timer anywhere below the engine
    // would make this search ambiguous, hence the check for exactly one.
    const QList<QTimer*> timers = m_engine->attachmentDownloadTaskEngine()->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    QTimer* sweepTimer = timers.first();
    // In milliseconds: 60 * 60 * 1000 = 3600000. It has to be read before start(0) below, which
    // replaces the interval.
    EXPECT_EQ(sweepTimer->interval(), 3600000);
    EXPECT_TRUE(sweepTimer->isActive());
    EXPECT_FALSE(sweepTimer->isSingleShot());
    // Lets pending events run, to show that starting the engine does not trigger a sweep by
    // itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_events->count(), 0);

    // Brought forward, the timer runs the sweep.
    sweepTimer->start(0);
    // The timer fires from the event loop, so the test has to wait for it. Three events are the
    // deletions of tasks 3, 5 and 6; a further run finds nothing stale and adds none.
    ASSERT_TRUE(runUntil([this] { return m_events->count() == 3; }));
    EXPECT_EQ(storedIds(), (QStringList { "1", "2", "4" }));
}

} // namespace
