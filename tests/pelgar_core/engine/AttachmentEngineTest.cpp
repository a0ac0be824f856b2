/*
 * Drives AttachmentEngine over a store seeded with three attachments and checks what its calls
 * leave behind in the stored records, the engine events and the log. A table of cases shares one
 * parameterised body: the case makes its change through the engine, then the body compares events,
 * stored keys and critical messages. The tests after the table cover what the short keys leave
 * out, such as timestamps, states, transfer tasks and the ids the engine draws. SetUp leaves no
 * recorded events, so a test sees just those of its own calls.
 */
#include "AttachmentEngine.h"
#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentSet.h"
#include "AttachmentTestFixture.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskDao.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"
#include "LogCapture.h"
#include "RoomDeletedEngineEvent.h"
#include "UserDeletedEngineEvent.h"

#include <QDateTime>
#include <QSet>

#include <functional>
#include <ostream>
#include <utility>

namespace {

// Attachment 1 of message 10 with an upload and a download task, 2 of message 11, 3 of 20.
class AttachmentEngineTest : public AttachmentTest {
protected:
    void SetUp() override
    {
        // The base part goes first, because the seeding below already uses m_storage.
        AttachmentTest::SetUp();
        // Their ids are drawn as the engine draws them.
        for (const auto& [textMessageId, roomId] : { std::pair { 10, 2 }, std::pair { 11, 2 }, std::pair { 20, 3 } }) {
            // The three draws give 1, 2 and 3, and the tests rely on those numbers; the next id
            // the engine draws is then 4.
            addAttachment(testAttachment(m_storage->attachmentDao()->nextAttachmentId(), textMessageId, roomId));
        }
        // Attachment 1 alone gets transfer tasks, one of each kind, so the cases can tell a
        // deletion with tasks (1) from one without (3).
        m_storage->attachmentUploadTaskDao()->insertOrReplaceAttachmentUploadTask(
            AttachmentUploadTask(1, QStringLiteral("/up/1"), AttachmentUploadTaskState::Active));
        m_storage->attachmentDownloadTaskDao()->insertOrReplaceAttachmentDownloadTask(
            AttachmentDownloadTask(1, QStringLiteral("/down/1"), AttachmentDownloadTaskState::Paused));
        endTurn();
    }

    AttachmentEngine* attachments() const { return m_engine->attachmentEngine(); }

    // Lists the stored attachments as id@message/room, so attachment 1 of message 10 in room 2
    // reads "1@10/2". Ids without a record yield no entry, which makes a deletion show up as a
    // shorter list.
    QStringList storedKeys() const
    {
        QStringList keys;
        for (const Attachment& attachment : attachments()->attachmentsByAttachmentIds(FlatSet<qint64>(idsUpTo9()))) {
            keys.append(keysOf(attachment));
        }
        return keys;
    }

    // The tests store ids 1 to 4 and use 9 as the missing one. A test that stores an id above 9
    // must extend this list, or storedKeys() would not show it.
    static QList<qint64> idsUpTo9() { return { 1, 2, 3, 4, 5, 6, 7, 8, 9 }; }

    // True only if both tasks exist, so a false result does not prove that both are gone; a test
    // that needs this has to look at the two tables as well.
    bool hasTasks(qint64 attachmentId) const
    {
        return !m_storage->attachmentUploadTaskDao()->selectAttachmentUploadTaskByAttachmentId(attachmentId).isNull()
            && !m_storage->attachmentDownloadTaskDao()
                    ->selectAttachmentDownloadTaskByAttachmentId(attachmentId)
                    .isNull();
    }
};

// One row of the table: a change and the complete outcome expected of it. A refused change has no
// events, the initial keys and a critical message.
struct AttachmentChangeCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of characters
    // GoogleTest accepts there: letters, digits and underscores.
    const char* name;
    // Runs inside the test body, after SetUp, so it can read stored records first, as
    // UpdateUnchanged does with attachment 1.
    std::function<void(AttachmentEngine*)> change;
    // The whole list in the order of the announcements; an extra event fails the case just as a
    // missing one does.
    QStringList events;
    QStringList storedKeys;
    // Empty means that no critical message may appear at all; otherwise exactly this one is
    // expected, spelled to the last space.
    QString criticalLog;
};

// GoogleTest finds this overload through the namespace of its argument and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const AttachmentChangeCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class AttachmentChangeTest : public AttachmentEngineTest,
                             public ::testing::WithParamInterface<AttachmentChangeCase> { };

TEST_P(AttachmentChangeTest, WritesAndAnnouncesOrRefuses)
{
    // The capture has to exist before the change runs, or the refusal's message would be missed.
    LogCapture log;
    GetParam().change(attachments());
    EXPECT_EQ(eventSummaries(), GetParam().events);
    EXPECT_EQ(storedKeys(), GetParam().storedKeys);
    EXPECT_EQ(log.texts(QtCriticalMsg),
        GetParam().criticalLog.isEmpty() ? QStringList() : QStringList { GetParam().criticalLog });
    endTurn();
}

// The keys SetUp leaves behind. Refused cases expect them unchanged, which shows that nothing was
// written before the refusal.
const QStringList kInitialKeys = { "1@10/2", "2@11/2", "3@20/3" };

// Changes the file name and moves the last-modified time on by one, for instance from 600 to 601;
// the keys stay the same, so the event summary reads alike on both sides of "from".
Attachment renamed(const Attachment& attachment)
{
    return Attachment(attachment.attachmentId(), attachment.textMessageId(), attachment.roomId(),
        attachment.attachmentState(), QStringLiteral("renamed.txt"), attachment.fileSize(), attachment.fileChecksum(),
        attachment.properties(), attachment.createdUtcMillis(), attachment.lastModifiedUtcMillis() + 1);
}

// The room given with an attachment must be the room of its message. Message 20 is in room 3, so
// updating attachment 1 to (20, 3) is announced as "updated 1@20/3 from 1@10/2", while (20, 2) is
// refused. Moving takes no room argument and ends in the same state as the accepted update,
// because the room follows from the message.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentChangeTest,
    ::testing::Values(
        AttachmentChangeCase { "CreateNew", [](AttachmentEngine* e) { e->createAttachment(testAttachment(4, 20, 3)); },
            { "created 4@20/3" }, { "1@10/2", "2@11/2", "3@20/3", "4@20/3" }, {} },
        AttachmentChangeCase { "CreateExistingId",
            [](AttachmentEngine* e) { e->createAttachment(testAttachment(2, 10, 2)); }, {}, kInitialKeys,
            "Attachment already exists with attachmentId= 2" },
        AttachmentChangeCase { "CreateInAnotherRoomThanItsMessage",
            [](AttachmentEngine* e) { e->createAttachment(testAttachment(4, 10, 3)); }, {}, kInitialKeys,
            "attachment.roomId() != textMessage.roomId()" },
        AttachmentChangeCase { "CreateForAMissingMessage",
            [](AttachmentEngine* e) { e->createAttachment(testAttachment(4, 99, 2)); }, {}, kInitialKeys,
            "TextMessage not found by textMessageId=99." },
        // Written and announced even when nothing differs.
        AttachmentChangeCase { "UpdateUnchanged",
            [](AttachmentEngine* e) { e->updateAttachment(e->attachmentByAttachmentId(1)); },
            { "updated 1@10/2 from 1@10/2" }, kInitialKeys, {} },
        AttachmentChangeCase { "UpdateMissing",
            [](AttachmentEngine* e) { e->updateAttachment(testAttachment(9, 10, 2)); }, {}, kInitialKeys,
            "Attachment not found by attachmentId= 9" },
        AttachmentChangeCase { "UpdateToAnotherMessageOfTheRoom",
            [](AttachmentEngine* e) { e->updateAttachment(testAttachment(1, 11, 2)); },
            { "updated 1@11/2 from 1@10/2" }, { "1@11/2", "2@11/2", "3@20/3" }, {} },
        AttachmentChangeCase { "UpdateToAMessageOfAnotherRoom",
            [](AttachmentEngine* e) { e->updateAttachment(testAttachment(1, 20, 3)); },
            { "updated 1@20/3 from 1@10/2" }, { "1@20/3", "2@11/2", "3@20/3" }, {} },
        // A refused key change keeps the stored record.
        AttachmentChangeCase { "UpdateToAMessageOfAnotherRoomThanGiven",
            [](AttachmentEngine* e) { e->updateAttachment(testAttachment(1, 20, 2)); }, {}, kInitialKeys,
            "attachment.roomId() != textMessage.roomId()" },
        AttachmentChangeCase { "UpdateToAMissingMessage",
            [](AttachmentEngine* e) { e->updateAttachment(testAttachment(1, 99, 2)); }, {}, kInitialKeys,
            "TextMessage not found by textMessageId=99." },
        AttachmentChangeCase { "InsertOrUpdate",
            [](AttachmentEngine* e) {
                // One call with both outcomes: id 4 has no record and is created, id 2 has one and
                // is updated.
                e->insertOrUpdateAttachments({ testAttachment(4, 11, 2), renamed(e->attachmentByAttachmentId(2)) });
            },
            { "created 4@11/2", "updated 2@11/2 from 2@11/2" }, { "1@10/2", "2@11/2", "3@20/3", "4@11/2" }, {} },
        AttachmentChangeCase { "DeleteWithTasks", [](AttachmentEngine* e) { e->deleteAttachment(1); },
            { "deleted 1@10" }, { "2@11/2", "3@20/3" }, {} },
        AttachmentChangeCase { "DeleteWithoutTasks", [](AttachmentEngine* e) { e->deleteAttachment(3); },
            { "deleted 3@20" }, { "1@10/2", "2@11/2" }, {} },
        AttachmentChangeCase { "DeleteMissing", [](AttachmentEngine* e) { e->deleteAttachment(9); }, {}, kInitialKeys,
            "Attachment not found by attachmentId= 9" },
        AttachmentChangeCase { "DeleteByRoomAndRange",
            [](AttachmentEngine* e) {
                // Gives room 2 a second attachment inside the range. Of its attachments 1, 2 and
                // 4, the range from 2 to 9 spares 1; attachment 3 lies within the range but stays
                // because it belongs to room 3.
                e->createAttachment(testAttachment(4, 10, 2));
                e->deleteAttachmentsByRoomIdAndRange(2, EntityIdRange(2, 9));
            },
            { "created 4@10/2", "deleted 2@11", "deleted 4@10" }, { "1@10/2", "3@20/3" }, {} },
        AttachmentChangeCase { "DeleteByRoomAndEmptyRange",
            [](AttachmentEngine* e) { e->deleteAttachmentsByRoomIdAndRange(3, EntityIdRange(4, 9)); }, {}, kInitialKeys,
            {} },
        AttachmentChangeCase { "MoveToAMessageOfAnotherRoom",
            [](AttachmentEngine* e) { e->moveAttachmentToTextMessage(1, 20); }, { "updated 1@20/3 from 1@10/2" },
            { "1@20/3", "2@11/2", "3@20/3" }, {} },
        AttachmentChangeCase { "MoveMissing", [](AttachmentEngine* e) { e->moveAttachmentToTextMessage(9, 20); }, {},
            kInitialKeys, "Attachment not found by attachmentId=9." },
        AttachmentChangeCase { "MoveToAMissingMessage",
            [](AttachmentEngine* e) { e->moveAttachmentToTextMessage(1, 99); }, {}, kInitialKeys,
            "TextMessage not found by textMessageId=99." }),
    [](const ::testing::TestParamInfo<AttachmentChangeCase>& paramInfo) { return std::string(paramInfo.param.name); });

// The caller gives only the message, file name and size. The id 4 follows the three drawn in
// SetUp, and room 3 is that of message 20.
TEST_F(AttachmentEngineTest, ANewAttachmentOfAMessageStartsInitialAndIsCreatedNow)
{
    // Read before the call, so the creation time can be equal within the same millisecond but not
    // earlier.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Attachment created = attachments()->createAttachmentForTextMessage(20, QStringLiteral("photo.jpg"), 1234);
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(keysOf(created), QStringLiteral("4@20/3"));
    EXPECT_EQ(created.attachmentState(), AttachmentState::Initial);
    EXPECT_EQ(created.fileName(), QStringLiteral("photo.jpg"));
    EXPECT_EQ(created.fileSize(), 1234);
    EXPECT_TRUE(created.fileChecksum().isEmpty());
    EXPECT_FALSE(created.properties().hasThumbnail());
    EXPECT_GE(created.createdUtcMillis(), before);
    EXPECT_EQ(created.lastModifiedUtcMillis(), created.createdUtcMillis());
    // Returned value, stored record and event must agree in full, so the texts are compared rather
    // than the keys.
    EXPECT_EQ(stored(4).toString(), created.toString());
    EXPECT_EQ(eventSummaries(), QStringList { "created 4@20/3" });
    EXPECT_EQ(m_events->at<AttachmentCreatedEngineEvent>(0)->attachment().toString(), created.toString());
}

// A null attachment tells the caller of the failure. The message here has a space before 99 and no
// full stop, unlike the one createAttachment() logs for a missing message, so the two expected
// texts are not interchangeable.
TEST_F(AttachmentEngineTest, NoAttachmentForAMissingMessage)
{
    LogCapture log;
    EXPECT_TRUE(attachments()->createAttachmentForTextMessage(99, QStringLiteral("a"), 1).isNull());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "TextMessage not found by textMessageId= 99" });
    EXPECT_EQ(attachments()->attachmentCount(), 3);
    EXPECT_EQ(m_events->count(), 0);
}

TEST_F(AttachmentEngineTest, ANewStateMovesTheLastModifiedTimeOnAndKeepsTheCreationTime)
{
    LogCapture log;
    // The seeded attachment is already in this state. Setting it again is skipped without an
    // event, whereas updateAttachment() announces even an unchanged record.
    attachments()->setAttachmentState(1, AttachmentState::ReadyForDownloadFromServerToClient);
    EXPECT_TRUE(log.contains(QStringLiteral("Nothing to do")));
    EXPECT_EQ(m_events->count(), 0);

    attachments()->setAttachmentState(1, AttachmentState::ChecksumVerificationOnServerSideFailed);
    ASSERT_EQ(eventSummaries(), QStringList { "updated 1@10/2 from 1@10/2" });
    const auto* event = m_events->at<AttachmentUpdatedEngineEvent>(0);
    EXPECT_EQ(event->attachment().attachmentState(), AttachmentState::ChecksumVerificationOnServerSideFailed);
    // The event carries the old and the new record, so the step in time can be checked without
    // knowing the clock.
    EXPECT_GT(event->attachment().lastModifiedUtcMillis(), event->oldAttachment().lastModifiedUtcMillis());
    EXPECT_EQ(event->attachment().createdUtcMillis(), 500);
    EXPECT_EQ(stored(1).attachmentState(), AttachmentState::ChecksumVerificationOnServerSideFailed);

    // A missing id is logged only; the count stays at the one event of the real change above.
    attachments()->setAttachmentState(9, AttachmentState::Initial);
    EXPECT_TRUE(log.contains(QStringLiteral("Attachment not found by attachmentId= 9")));
    EXPECT_EQ(m_events->count(), 1);
}

// Two state changes within one millisecond still give clients two distinct versions.
TEST_F(AttachmentEngineTest, EveryChangeGetsANewLastModifiedTime)
{
    // The stored time lies a minute ahead of the clock. An engine that simply took the current
    // time would step back by about 60000 ms and fail, so the new time has to be derived from the
    // stored one as well.
    addAttachment(Attachment(4, 10, 2, AttachmentState::Initial, QStringLiteral("f"), 1, QByteArray(),
        AttachmentProperties(), 500, QDateTime::currentMSecsSinceEpoch() + 60000));
    attachments()->setAttachmentState(4, AttachmentState::UploadFromClientToServerInProgress);
    // Starts from the time the state change has just written, so this second change must go beyond
    // that one too.
    attachments()->moveAttachmentToTextMessage(4, 11);
    ASSERT_EQ(m_events->count(), 2);
    const auto* stateChange = m_events->at<AttachmentUpdatedEngineEvent>(0);
    const auto* move = m_events->at<AttachmentUpdatedEngineEvent>(1);
    EXPECT_GT(stateChange->attachment().lastModifiedUtcMillis(), stateChange->oldAttachment().lastModifiedUtcMillis());
    EXPECT_GT(move->attachment().lastModifiedUtcMillis(), move->oldAttachment().lastModifiedUtcMillis());
}

// The file store deletes the content of every attachment a deletion event names; a record
// that changes its message keeps its id, and with it its content and transfer tasks.
TEST_F(AttachmentEngineTest, AKeyChangingUpdateKeepsTheContentOfTheAttachment)
{
    // Plays the part of the file store: an id leaves the set as soon as a deletion event names it.
    QSet<qint64> withContent = { 1, 2, 3 };
    QObject::connect(m_engine.get(), &Engine::engineEvent, [&withContent](const EngineEvent& event) {
        // The type value decides which cast is valid. A single deletion names one id, while
        // deleting a user or a room or clearing a history carries a list of ids.
        switch (event.type().value()) {
        case EngineEventType::AttachmentDeleted:
            withContent.remove(static_cast<const AttachmentDeletedEngineEvent&>(event).attachmentId());
            break;
        case EngineEventType::UserDeleted:
            for (const qint64 id : static_cast<const UserDeletedEngineEvent&>(event).deletedAttachmentIds()) {
                withContent.remove(id);
            }
            break;
        case EngineEventType::RoomDeleted:
            for (const qint64 id : static_cast<const RoomDeletedEngineEvent&>(event).deletedAttachmentIds()) {
                withContent.remove(id);
            }
            break;
        case EngineEventType::ChatHistoryCleared:
            for (const qint64 id : static_cast<const ChatHistoryClearedEngineEvent&>(event).deletedAttachmentIds()) {
                withContent.remove(id);
            }
            break;
        default:
            break;
        }
    });
    // Changes message, room, name and time at once, so the comparison with the stored record below
    // covers more than the keys.
    const Attachment moved = renamed(testAttachment(1, 20, 3));
    attachments()->updateAttachment(moved);
    // Takes the other path to a key change: id 2 exists and moves from message 11 to 20, which
    // must not turn into a deletion followed by a creation.
    attachments()->insertOrUpdateAttachments({ testAttachment(2, 20, 3) });
    endTurn();

    EXPECT_EQ(eventSummaries(), (QStringList { "updated 1@20/3 from 1@10/2", "updated 2@20/3 from 2@11/2" }));
    EXPECT_EQ(withContent, (QSet<qint64> { 1, 2, 3 }));
    EXPECT_EQ(stored(1).toString(), moved.toString());
    EXPECT_TRUE(hasTasks(1));
}

TEST_F(AttachmentEngineTest, DeletionTakesTheTransferTasksAlongWithoutTaskEvents)
{
    attachments()->deleteAttachment(1);
    EXPECT_FALSE(hasTasks(1));
    // hasTasks() is already false when one of the tasks is gone, so both tables are checked for
    // being empty.
    EXPECT_TRUE(m_storage->attachmentUploadTaskDao()->selectAllAttachmentUploadTasks().isEmpty());
    EXPECT_TRUE(m_storage->attachmentDownloadTaskDao()->selectAllAttachmentDownloadTasks().isEmpty());
    // The full list of events: the two vanished tasks must not add deletion events of their own.
    EXPECT_EQ(m_events->texts(), QStringList { "AttachmentDeletedEngineEvent[]" });
    endTurn();
}

TEST_F(AttachmentEngineTest, QueriesAnswerFromTheStoredAttachments)
{
    EXPECT_EQ(keysOf(attachments()->attachmentByAttachmentId(2)), QStringLiteral("2@11/2"));
    EXPECT_TRUE(attachments()->attachmentByAttachmentId(9).isNull());
    EXPECT_EQ(attachments()->attachmentsByTextMessageId(20).attachmentIds(), FlatSet<qint64> { 3 });
    // Unknown ids such as 9 are left out of the result instead of failing the query.
    EXPECT_EQ(attachments()->attachmentsByAttachmentIds({ 2, 3, 9 }).attachmentIds(), (FlatSet<qint64> { 2, 3 }));
    const EntityIdToLastModifiedMap room2 = attachments()->attachmentIdToLastModifiedByRoomId(2);
    EXPECT_EQ(room2, (EntityIdToLastModifiedMap { { 1, 600 }, { 2, 600 } }));
    // Both ends of a range belong to it, so 2 to 2 still selects attachment 2.
    EXPECT_EQ(attachments()->attachmentIdToLastModifiedByRoomIdAndRange(2, EntityIdRange(2, 2)).entityIds(),
        FlatSet<qint64> { 2 });
    // With a page size of 1, the two attachments of room 2 fill two pages, and the second starts
    // at id 2.
    const EntityPageList pages = attachments()->attachmentPagesByRoomId(2, 1);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages.at(1).firstEntityId(), 2);
    EXPECT_EQ(attachments()->attachmentPagesChecksum(2, 1), pages.checksum());
    EXPECT_EQ(attachments()->attachmentCount(), 3);
    // Reading announces nothing, not even for the ids that were not found.
    EXPECT_EQ(m_events->count(), 0);
}

} // namespace
