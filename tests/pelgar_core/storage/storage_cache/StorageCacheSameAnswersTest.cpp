// Random sequences of writes, read marks, clears, saves and clean restarts through the
// storage cache; every answer of the cache must equal the answer of the storage it wraps on
// the same file. Writes that the database refuses (names held by another user, missing rows
// of foreign keys) are part of the sequences: a refused write must leave memory as it was.
#include "DataLayerException.h"
#include "GlobalPermissions.h"
#include "IssueStatus.h"
#include "IssueType.h"
#include "LogCapture.h"
#include "StorageCacheTestFixture.h"
#include "UserPictureProperties.h"

#include <QRandomGenerator>

#include <algorithm>
#include <functional>

namespace {

using storage_cache_test::expectSameAnswers;
using storage_cache_test::Universe;

// Few users and rooms make the random steps meet the same ids again and again, which is where a
// cache can go wrong. There are two more names than users, so a drawn name is often held by
// someone else and the write is refused.
constexpr int kUserCount = 6;
constexpr int kRoomCount = 4;
constexpr int kStepCount = 500;
constexpr int kFullComparisonEvery = 25;

// Writes go through m_cache, and the expected answers are asked of m_storage directly. The whole
// sequence follows from the seed given as parameter, so a failing seed repeats; adding, removing
// or reordering a random draw changes the sequences of all seeds from there on.
class StorageCacheSameAnswersTest : public StorageCacheTest, public ::testing::WithParamInterface<quint32> {
protected:
    // Both ends are included. bounded() leaves out its limit, hence the + 1: pick(1, 6) draws 0 to
    // 5 and adds 1. The highest value must not lie below the lowest.
    qint64 pick(qint64 lowest, qint64 highest)
    {
        return lowest + qint64(m_random.bounded(quint64(highest - lowest + 1)));
    }
    // The draw runs from 0 to 99, so chance(30) is true for 0 to 29, 30 times in 100.
    bool chance(int percent) { return int(m_random.bounded(100)) < percent; }

    QString userName() { return QStringLiteral("name%1").arg(pick(1, kUserCount + 2)); }

    // What the full comparison asks about. The id lists go one past the highest id in use, so
    // absent rows are compared too: users 1 to 7 while only 1 to 6 are ever written. The message
    // and attachment lists grow with the run, so this has to be built anew for each comparison.
    Universe universe() const
    {
        Universe universe;
        for (qint64 id = 1; id <= kUserCount + 1; ++id) {
            universe.userIds.append(id);
        }
        for (qint64 name = 1; name <= kUserCount + 2; ++name) {
            universe.userNames.append(QStringLiteral("name%1").arg(name));
        }
        // The steps only write names in small letters, so this one asks how a name that differs
        // just in case is answered.
        universe.userNames.append(QStringLiteral("NAME1"));
        for (qint64 id = 1; id <= kRoomCount + 1; ++id) {
            universe.roomIds.append(id);
        }
        for (qint64 id = 1; id <= m_lastTextMessageId + 1; ++id) {
            universe.textMessageIds.append(id);
        }
        for (qint64 id = 1; id <= m_lastAttachmentId + 1; ++id) {
            universe.attachmentIds.append(id);
        }
        return universe;
    }

    // Draws everything but the id at random. An update made with it may therefore move a message
    // to another room, sender, type or parent, and the cache has to correct both the old place and
    // the new one.
    TextMessage randomMessage(qint64 textMessageId)
    {
        static const QList<TextMessageType> types { TextMessageType::Regular, TextMessageType::Issue,
            TextMessageType::Meeting };
        const qint64 userId = pick(1, kUserCount);
        TextMessageProperties properties;
        for (qint64 reader = 1; reader <= kUserCount; ++reader) {
            if (chance(30)) {
                properties.textMessageReadTimestamps().insert(reader, pick(1, 100000));
            }
        }
        properties.setIssueStatus(chance(50) ? IssueStatus::Backlog : IssueStatus::Done);
        if (chance(40)) {
            properties.setIssueAssignees({ pick(1, kUserCount) });
        }
        // Before the first message there is no id to draw from. Later the parent may be in another
        // room, already deleted or the message itself, because randomStep() raises
        // m_lastTextMessageId before it asks for the new message.
        const qint64 parentTextMessageId = chance(40) && m_lastTextMessageId > 0 ? pick(1, m_lastTextMessageId) : 0;
        // Creation times are random and do not rise with the ids, so an answer ordered by time
        // cannot pass by being ordered by id.
        const qint64 created = pick(1, 10000);
        return TextMessage(textMessageId, userId, pick(1, kRoomCount), parentTextMessageId, types.at(int(pick(0, 2))),
            TextMarkupType::TextPlain, QStringLiteral("text %1").arg(pick(1, 9)), properties, created,
            created + pick(0, 50));
    }

    Attachment randomAttachment(qint64 attachmentId)
    {
        // Read from the storage and not through the cache: a lookup there could load the message
        // and hide how the write copes with one that is not held. qMax keeps the range valid while
        // no message exists yet.
        const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(
            pick(1, qMax<qint64>(1, m_lastTextMessageId)));
        // A missing message makes the foreign key refuse the row.
        const qint64 roomId = textMessage.isNull() ? pick(1, kRoomCount) : textMessage.roomId();
        return Attachment(attachmentId, textMessage.isNull() ? 999 : textMessage.textMessageId(), roomId,
            AttachmentState::ReadyForDownloadFromServerToClient, QStringLiteral("f%1").arg(pick(1, 5)), pick(1, 100),
            QByteArray(20, char(pick(1, 9))), AttachmentProperties(), 10, pick(11, 500));
    }

    // The limit is drawn again at each test of the loop. There is at least one id, since 0 is
    // below any draw, and at most four, with longer lists rarer. Drawing up to one past the last
    // id lets some of them have no row.
    FlatSet<qint64> randomMessageIds()
    {
        QList<qint64> ids;
        for (int i = 0; i < int(pick(1, 4)); ++i) {
            ids.append(pick(1, m_lastTextMessageId + 1));
        }
        return FlatSet<qint64>(ids);
    }

    // One write, read mark or lifecycle step through the cache.
    void randomStep()
    {
        StorageCache* cache = m_cache.get();
        // One of 25 kinds, equally likely; kinds that share a body come up more often. Inserting a
        // message has three of them, so about 12 steps in 100, against 4 for deleting a room.
        const int kind = int(pick(0, 24));
        // A count is told as it was at its mark across writes, read marks, membership changes,
        // bulk deletes and clears; not past the deletion of its user or room, nor the cache's end.
        spendMarks();
        // The marks go before the deletion is tried, because it may throw and skip what follows.
        // For other kinds, new marks are often made right here, just before a write, so that the
        // write has to leave their counts alone.
        if (kind == 2 || kind == 4) {
            m_marks.clear();
        } else if (chance(30)) {
            readUnreadInSteps();
        }
        switch (kind) {
        case 0:
        case 1:
            cache->userDao()->insertOrReplaceUser(
                User(pick(1, kUserCount), userName(), QStringLiteral("h%1").arg(pick(1, 3)), UserStatus::Active,
                    chance(30), UserProperties(), 1, pick(1, 100)));
            break;
        case 2:
            cache->userDao()->deleteUserByUserId(pick(1, kUserCount));
            break;
        case 3:
            cache->roomDao()->insertOrReplaceRoom(
                Room(pick(1, kRoomCount), chance(50) ? RoomType::Public : RoomType::Private,
                    QStringLiteral("room%1").arg(pick(1, 3)), RoomProperties(), 1, pick(1, 100)));
            break;
        case 4:
            cache->roomDao()->deleteRoomByRoomId(pick(1, kRoomCount));
            break;
        case 5:
        case 6:
            cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(pick(1, kUserCount), pick(1, kRoomCount),
                    UserToRoomRelationProperties(chance(50), chance(50), false, false, RoomPermissions())));
            break;
        case 7:
            cache->userToRoomRelationDao()->deleteUserToRoomRelation(pick(1, kUserCount), pick(1, kRoomCount));
            break;
        case 8:
        case 9:
        case 10: {
            const qint64 textMessageId = cache->textMessageDao()->nextTextMessageId();
            // Set before the insert, which may be refused. The id is then used up without a row,
            // and later picks up to m_lastTextMessageId will sometimes name a message that was
            // never stored.
            m_lastTextMessageId = textMessageId;
            cache->textMessageDao()->insertTextMessage(randomMessage(textMessageId));
            break;
        }
        case 11:
        case 12: {
            // Looked up in the storage, so that choosing the message does not load it into the
            // cache before the update.
            const TextMessage stored
                = m_storage->textMessageDao()->selectTextMessageByTextMessageId(pick(1, m_lastTextMessageId + 1));
            // With no stored row the update goes to an id that has not been handed out, which
            // tests what the cache does with an update of nothing.
            TextMessage changed = randomMessage(stored.isNull() ? m_lastTextMessageId + 1 : stored.textMessageId());
            if (!stored.isNull() && chance(50)) {
                // Only the read state and the time: the keys stay.
                changed = stored;
                changed.properties().textMessageReadTimestamps().insert(pick(1, kUserCount), 5);
                changed.setLastModifiedUtcMillis(stored.lastModifiedUtcMillis() + 1);
            }
            cache->textMessageDao()->updateTextMessage(changed);
            break;
        }
        case 13:
            if (chance(50)) {
                cache->textMessageDao()->deleteTextMessageByTextMessageId(pick(1, m_lastTextMessageId + 1));
            } else {
                // Several at once, newest first as a discussion goes, some perhaps not stored.
                QList<qint64> ids = randomMessageIds().list();
                // The ids come out of the set in ascending order, and reversing them puts the
                // highest, and so the newest, first. Replies then tend to go before the messages
                // they answer.
                std::reverse(ids.begin(), ids.end());
                cache->textMessageDao()->deleteTextMessagesByTextMessageIds(ids);
            }
            break;
        case 14: {
            // The six bulk deletes share one kind, so each comes up in about one step of 150. They
            // remove more than a single delete does, and the rest of the sequence needs rows to
            // work on.
            const int which = int(pick(0, 5));
            if (which == 0) {
                cache->textMessageDao()->deleteTextMessagesByUserId(pick(1, kUserCount));
            } else if (which == 1) {
                cache->textMessageDao()->deleteTextMessagesByRoomId(pick(1, kRoomCount));
            } else if (which == 2) {
                // The range may begin at or run past the last id, so it can cover several messages
                // of the room, or none.
                const qint64 first = pick(1, m_lastTextMessageId + 1);
                cache->textMessageDao()->deleteTextMessagesByRoomIdAndRange(
                    pick(1, kRoomCount), EntityIdRange(first, first + pick(0, 3)));
            } else if (which == 3) {
                cache->attachmentDao()->deleteAttachmentsByRoomId(pick(1, kRoomCount));
            } else if (which == 4) {
                cache->attachmentDao()->deleteAttachmentsByTextMessageId(pick(1, m_lastTextMessageId + 1));
            } else {
                cache->attachmentDao()->deleteAttachmentsByUserId(pick(1, kUserCount));
            }
            break;
        }
        case 15:
            cache->textMessageDao()->setTextMessagesReadTimestamp(randomMessageIds(), pick(1, kUserCount), pick(1, 9));
            break;
        case 16:
            cache->textMessageDao()->setAllTextMessagesInRoomRead(pick(1, kRoomCount), pick(1, kUserCount), pick(1, 9));
            break;
        case 17: {
            const qint64 attachmentId = cache->attachmentDao()->nextAttachmentId();
            m_lastAttachmentId = attachmentId;
            cache->attachmentDao()->insertAttachment(randomAttachment(attachmentId));
            break;
        }
        case 18:
            // The attachment is drawn anew, so the update can move it to another message and with
            // it to another room. The id one past the last has no row.
            cache->attachmentDao()->updateAttachment(randomAttachment(pick(1, m_lastAttachmentId + 1)));
            break;
        case 19:
            cache->attachmentDao()->deleteAttachmentByAttachmentId(pick(1, m_lastAttachmentId + 1));
            break;
        case 20: {
            const qint64 attachmentId = pick(1, m_lastAttachmentId + 1);
            if (chance(50)) {
                cache->attachmentUploadTaskDao()->insertOrReplaceAttachmentUploadTask(AttachmentUploadTask(
                    attachmentId, QStringLiteral("/up/%1").arg(pick(1, 3)), AttachmentUploadTaskState::Paused));
            } else {
                cache->attachmentDownloadTaskDao()->insertOrReplaceAttachmentDownloadTask(AttachmentDownloadTask(
                    attachmentId, QStringLiteral("/down/%1").arg(pick(1, 3)), AttachmentDownloadTaskState::Completed));
            }
            if (chance(30)) {
                cache->attachmentUploadTaskDao()->deleteAttachmentUploadTaskByAttachmentId(pick(1, m_lastAttachmentId));
                cache->attachmentDownloadTaskDao()->deleteAttachmentDownloadTaskByAttachmentId(
                    pick(1, m_lastAttachmentId));
            }
            break;
        }
        case 21:
            cache->serverPropertyDao()->insertOrReplaceServerProperty(chance(50)
                    ? ServerProperty::fromBasicGlobalPermissions(GlobalPermissions::allDenied())
                    : ServerProperty::fromPelgarServerId(QByteArray::number(pick(1, 9))));
            if (chance(50)) {
                cache->userPictureDao()->insertOrReplaceUserPicture(
                    UserPicture(pick(1, kUserCount), QByteArray("png"), UserPictureProperties(), 1, pick(1, 9)));
            } else {
                cache->userPictureDao()->deleteUserPictureByUserId(pick(1, kUserCount));
            }
            break;
        case 22:
            randomRead();
            break;
        case 23:
            // Of the steps of this kind 30 in 100 clear the cache, 21 save it (30 of the remaining
            // 70) and 49 end the turn.
            if (chance(30)) {
                cache->clearCache();
            } else if (chance(30)) {
                cache->saveCache();
            } else {
                endTurn();
            }
            break;
        default:
            if (chance(40)) {
                // A mark belongs to the cache that gave it, so none may be left to be asked of the
                // one that follows the restart.
                m_marks.clear();
                restart();
            } else {
                randomRead();
            }
        }
    }

    // A room read into the cache in steps of a few rows, the writes of the next steps meeting
    // it half read; at times the steps go on until it is held.
    void readRoomInSteps(const std::function<bool(qint64, int)>& loadStep, qint64 roomId = 0)
    {
        // Zero means that the caller has no room in mind. Otherwise the given room is taken half
        // of the time, so that waiting counts do get settled while other rooms are read as well.
        roomId = roomId != 0 && chance(50) ? roomId : pick(1, kRoomCount);
        const int rows = int(pick(1, 3));
        const bool toTheEnd = chance(50);
        // The call comes first in the condition, so at least one step is read. If toTheEnd is
        // false the loop stops there, leaving the room half read for the writes to come; otherwise
        // it goes on until the loader reports the room as held.
        while (!loadStep(roomId, rows) && toTheEnd) { }
    }

    // Fills some caches and not others, so that writes meet rooms and users both held and not.
    void randomRead()
    {
        StorageCache* cache = m_cache.get();
        // Three reads, each of a kind drawn anew, so one step can fill caches of different kinds
        // and rooms, or the same one again.
        for (int i = 0; i < 3; ++i) {
            switch (int(pick(0, 9))) {
            case 0:
                cache->textMessageDao()->selectUnreadTextMessagesSummary(pick(1, kUserCount));
                break;
            // The three users are drawn separately and may repeat, so the summaries are also asked
            // for with the same user twice.
            case 8:
                cache->textMessageDao()->selectUnreadTextMessagesSummaries(
                    { pick(1, kUserCount), pick(1, kUserCount), pick(1, kUserCount) });
                break;
            case 1:
                cache->textMessageDao()->selectTextMessagePagesChecksum(pick(1, kRoomCount), int(pick(1, 3)));
                break;
            case 2:
                cache->textMessageDao()->selectDiscussionChartByRoomId(pick(1, kRoomCount));
                break;
            case 3:
                cache->textMessageDao()->selectTextMessageByTextMessageId(pick(1, m_lastTextMessageId + 1));
                break;
            case 4:
                cache->textMessageDao()->selectDistinctUserIdsByRoomId(pick(1, kRoomCount));
                break;
            case 5:
                cache->attachmentDao()->selectAttachmentsByTextMessageId(pick(1, m_lastTextMessageId + 1));
                break;
            case 6:
                readRoomInSteps([cache](qint64 roomId, int rows) {
                    return cache->textMessageDao()->loadTextMessageIdToLastModifiedByRoomId(roomId, rows);
                });
                break;
            case 7:
                readRoomInSteps([cache](qint64 roomId, int rows) {
                    return cache->textMessageDao()->loadDistinctUserIdsByRoomId(roomId, rows);
                });
                break;
            case 9:
                readUnreadInSteps();
                break;
            default:
                cache->attachmentDao()->selectAttachmentPagesChecksum(pick(1, kRoomCount), int(pick(1, 3)));
            }
        }
    }

    // A summary begun, a count asked (told at once or marked), and rooms read a few rows a step
    // for the summaries waiting.
    void readUnreadInSteps()
    {
        // Asks for the unread count of one user in one room while the cache may not know it yet.
        // The cache either tells the count at once or gives a mark, which spendMarks() later
        // trades for the count as it was at this moment.
        TextMessageDao* dao = m_cache->textMessageDao();
        const qint64 userId = pick(1, kUserCount);
        const qint64 roomId = pick(1, kRoomCount);
        if (chance(50)) {
            dao->beginUnreadTextMessagesSummary(pick(1, kUserCount));
        }
        // Taken from the storage before the cache is asked, with no write between the two, so both
        // speak of the same state.
        const int expected
            = m_storage->textMessageDao()->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCount(roomId);
        // No count can be -1, so a probe that claims to know the answer without filling it in
        // fails the comparison.
        int count = -1;
        qint64 mark = 0;
        if (dao->probeUnreadTextMessagesCount(userId, roomId, &count, &mark)) {
            EXPECT_EQ(count, expected) << "unread of " << userId << " in room " << roomId << " known at once";
        } else {
            // The expected count is stored with the mark because the storage moves on. If 3
            // messages are unread now and one is read before the mark is spent, the answer must
            // still be 3.
            m_marks.append(Mark { userId, roomId, mark, expected });
        }
        // Prefers a room that some mark is waiting for, since reading unrelated rooms would leave
        // the marks open for long. Without marks it is 0, which readRoomInSteps() takes as no
        // preference.
        const qint64 markedRoom = m_marks.isEmpty() ? 0 : m_marks.at(int(pick(0, m_marks.size() - 1))).roomId;
        readRoomInSteps(
            [dao](qint64 room, int rows) { return dao->loadUnreadTextMessagesByRoomId(room, rows); }, markedRoom);
        spendMarks();
    }

    // Goes through the open marks. One whose count is now known is compared and removed; one that
    // is not stays for a later call, which is no failure.
    void spendMarks()
    {
        for (qsizetype i = 0; i < m_marks.size(); ++i) {
            const Mark& mark = m_marks.at(i);
            int count = -1;
            if (m_cache->textMessageDao()->unreadTextMessagesCountAtMark(mark.userId, mark.roomId, mark.mark, &count)) {
                EXPECT_EQ(count, mark.expected) << "unread of " << mark.userId << " in room " << mark.roomId;
                // Must come after the comparison, because mark refers into the list and is no
                // longer valid once its element is gone. Stepping i back makes the loop look at
                // the same place again: with the element at 1 removed, the next one has moved to
                // 1. At 0 this gives -1 for a moment, so the index has to be signed.
                m_marks.removeAt(i--);
            }
        }
    }

    // A question left open: whom and where it is about, the mark the cache gave for it, and the
    // count the storage had at that time.
    struct Mark {
        qint64 userId = 0;
        qint64 roomId = 0;
        qint64 mark = 0;
        int expected = 0;
    };
    QList<Mark> m_marks;
    QRandomGenerator m_random { GetParam() };
    // The highest message id handed out so far, not the number of messages. It is not lowered by
    // deletes or by a restart, so picks up to it also reach rows that are gone.
    qint64 m_lastTextMessageId = 0;
    qint64 m_lastAttachmentId = 0;
};

// Runs the random steps and compares everything after each 25th, 20 times in 500 steps. Comparing
// after every step would be slow, and would read so much through the cache that few writes would
// meet rooms not held.
TEST_P(StorageCacheSameAnswersTest, EveryAnswerEqualsTheStoragesAcrossWritesAndRestarts)
{
    // The write paths' refusals and the membership load's progress are logged; not checked here.
    LogCapture logs;
    int refused = 0;
    for (int step = 1; step <= kStepCount; ++step) {
        try {
            randomStep();
        } catch (const DataLayerException&) {
            // A refusal ends its step at the throwing call, and the run goes on. Whether the
            // refused write left a trace in memory shows in the next comparison.
            ++refused;
        }
        if (step % kFullComparisonEvery == 0) {
            // Names the step in failure messages. The difference may have arisen in any of the 25
            // steps before it.
            SCOPED_TRACE(QStringLiteral("step %1").arg(step).toStdString());
            spendMarks();
            expectSameAnswers(m_cache.get(), m_storage, universe());
            // Also true for a wrong count found by a mark since the last comparison. Going on
            // would mostly repeat the same difference, so the run ends at the first one.
            if (HasFailure()) {
                return;
            }
        }
    }
    // The sequences reach both the accepted and the refused paths.
    EXPECT_GT(refused, 0);
    EXPECT_GT(m_storage->textMessageDao()->selectTextMessageCount() + m_lastTextMessageId, 0);
    // One last restart whatever the sequence was, so that each seed also checks the answers given
    // after a fresh start.
    restart();
    expectSameAnswers(m_cache.get(), m_storage, universe());
}

// Each seed is a test of its own with its own 500 steps. A seed found to fail can be added here to
// keep its sequence.
INSTANTIATE_TEST_SUITE_P(Seeds, StorageCacheSameAnswersTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

} // namespace
