// The unread counts the cache holds, against the counts read from the table by the storage it
// wraps, after each kind of change that moves them: read marks in any order, edits, whole rooms
// read, clearings and deletions, moves, memberships, and a clean restart. The counts are held
// per member and room, so a change reaches only the counts it moves: none of them is dropped
// and read from the table again, and the restart restores them all. A room's first read counts
// all of its members at once, those who have not asked among them.
#include "ArgList.h"
#include "ArgReader.h"
#include "LogCapture.h"
#include "StorageCacheTestFixture.h"
#include "storage_cache/TextMessageCache.h"

#include <QCryptographicHash>

#include <functional>

namespace {

constexpr qint64 kMessageCount = 60;
const QList<qint64> kUserIds { 1, 2, 3, 4, 5, 6 };
const QList<qint64> kRoomIds { 10, 20, 30 };

// Users 1-6; room 10 holds users 1-5, room 20 users 1, 2 and 6, room 30 users 3-6. Messages
// 1-60 go round the rooms, every fourth a reply, each read by a few users that depend on its id.
class UnreadCountsTest : public StorageCacheTest {
protected:
    void SetUp() override
    {
        StorageCacheTest::SetUp();
        for (const qint64 userId : kUserIds) {
            m_cache->userDao()->insertOrReplaceUser(testUser(userId, QStringLiteral("user%1").arg(userId)));
        }
        for (const qint64 roomId : kRoomIds) {
            m_cache->roomDao()->insertOrReplaceRoom(testRoom(roomId));
        }
        const QList<std::pair<qint64, qint64>> memberships { { 1, 10 }, { 2, 10 }, { 3, 10 }, { 4, 10 }, { 5, 10 },
            { 1, 20 }, { 2, 20 }, { 6, 20 }, { 3, 30 }, { 4, 30 }, { 5, 30 }, { 6, 30 } };
        for (const auto& [userId, roomId] : memberships) {
            join(userId, roomId);
        }
        for (qint64 id = 1; id <= kMessageCount; ++id) {
            const qint64 roomId = kRoomIds.at(int(id % 3));
            QList<qint64> readers;
            for (const qint64 userId : kUserIds) {
                if ((id * userId) % 5 < 2) {
                    readers.append(userId);
                }
            }
            messages()->insertTextMessage(message(id, 1 + id % 6, roomId, id % 4 == 0 ? id - 3 : 0, readers));
        }
        endTurn();
    }

    TextMessageDao* messages() const { return m_cache->textMessageDao(); }
    const storage_cache_impl::UnreadTextMessagesSummaryCache& counts() const
    {
        return static_cast<storage_cache_impl::TextMessageCache*>(m_cache->textMessageDao())
            ->unreadTextMessagesSummaryCache();
    }

public:
    void join(qint64 userId, qint64 roomId)
    {
        m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(testRelation(userId, roomId));
    }

    static TextMessage message(
        qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentId, const QList<qint64>& readers)
    {
        TextMessageProperties properties;
        for (const qint64 reader : readers) {
            properties.textMessageReadTimestamps().insert(reader, 5);
        }
        return TextMessage(textMessageId, userId, roomId, parentId, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("m%1").arg(textMessageId), properties, textMessageId * 10, textMessageId * 10 + 1);
    }

    // The stored message with another set of readers, as a native read mark or an edit writes it.
    void rewriteReaders(qint64 textMessageId, const std::function<void(TextMessageReadTimestamps*)>& change)
    {
        TextMessage stored = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
        ASSERT_FALSE(stored.isNull()) << textMessageId;
        change(&stored.properties().textMessageReadTimestamps());
        stored.setLastModifiedUtcMillis(stored.lastModifiedUtcMillis() + 1);
        messages()->updateTextMessage(stored);
    }

protected:
    // Every user's counts through the cache equal those the table gives.
    void expectCountsOfTheTable(const char* when)
    {
        SCOPED_TRACE(when);
        for (const qint64 userId : kUserIds) {
            EXPECT_EQ(messages()->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCountByRoomId(),
                m_storage->textMessageDao()->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCountByRoomId())
                << "user " << userId;
        }
    }

    qint64 heldUserCount() const
    {
        qint64 held = 0;
        for (const qint64 userId : kUserIds) {
            held += counts().isHeld(userId) ? 1 : 0;
        }
        return held;
    }
};

struct CountsCase {
    const char* name;
    std::function<void(UnreadCountsTest*, StorageCache*)> change;
    // Users whose counts a change leaves to be read again: those who joined a room.
    qint64 heldAfter = 6;
};

class UnreadCountsCaseTest : public UnreadCountsTest, public ::testing::WithParamInterface<CountsCase> { };

TEST_P(UnreadCountsCaseTest, EqualTheTablesAfterTheChangeAndARestart)
{
    expectCountsOfTheTable("held");
    ASSERT_EQ(heldUserCount(), 6);
    GetParam().change(this, m_cache.get());
    EXPECT_EQ(heldUserCount(), GetParam().heldAfter) << "counts dropped to be read from the table again";
    expectCountsOfTheTable("after the change");

    endTurn();
    restart();
    EXPECT_EQ(heldUserCount(), 6) << "counts not restored";
    expectCountsOfTheTable("after a restart");
    // They go on following what comes.
    for (const qint64 roomId : kRoomIds) {
        messages()->insertTextMessage(message(100 + roomId, 2, roomId, 0, { 2, 6 }));
    }
    messages()->setTextMessagesReadTimestamp(FlatSet<qint64> { 3, 4, 5, 110 }, 3, 9);
    expectCountsOfTheTable("after posts and marks");
}

const CountsCase kChanges[]
    = { CountsCase { "MarksOutOfOrder",
            [](UnreadCountsTest*, StorageCache* cache) {
                TextMessageDao* dao = cache->textMessageDao();
                // Newest first, again, into rooms the reader is not in, and of messages that are not.
                for (const FlatSet<qint64>& ids : { FlatSet<qint64> { 57, 3, 30, 18 }, FlatSet<qint64> { 60, 59, 58 },
                         FlatSet<qint64> { 3, 30, 999 }, FlatSet<qint64> { 2, 5, 8, 11 } }) {
                    dao->setTextMessagesReadTimestamp(ids, 1, 7);
                }
                dao->setTextMessagesReadTimestamp(FlatSet<qint64> { 1, 4, 7, 33 }, 6, 7);
            } },
          CountsCase { "NativeMarksNewestFirst",
              [](UnreadCountsTest* test, StorageCache*) {
                  for (qint64 id = kMessageCount; id >= 20; id -= 3) {
                      test->rewriteReaders(id, [](TextMessageReadTimestamps* readers) { readers->insert(4, 8); });
                  }
              } },
          CountsCase { "EditsUnreadForAllButTheEditor",
              [](UnreadCountsTest* test, StorageCache*) {
                  for (const qint64 id : { 5, 6, 7, 40 }) {
                      test->rewriteReaders(id, [](TextMessageReadTimestamps* readers) { *readers = { { 3, 9 } }; });
                  }
              } },
          CountsCase { "WholeRoomsRead",
              [](UnreadCountsTest*, StorageCache* cache) {
                  cache->textMessageDao()->setAllTextMessagesInRoomRead(10, 3, 9);
                  cache->textMessageDao()->setAllTextMessagesInRoomRead(20, 3, 9); // no member
                  cache->textMessageDao()->setAllTextMessagesInRoomRead(30, 6, 9);
              } },
          CountsCase { "HistoryCleared",
              [](UnreadCountsTest*, StorageCache* cache) {
                  cache->textMessageDao()->deleteTextMessagesByRoomIdAndRange(10, EntityIdRange(5, 40));
              } },
          CountsCase { "RoomMessagesDeleted",
              [](UnreadCountsTest*, StorageCache* cache) { cache->textMessageDao()->deleteTextMessagesByRoomId(20); } },
          CountsCase { "AuthorsMessagesDeleted",
              [](UnreadCountsTest*, StorageCache* cache) { cache->textMessageDao()->deleteTextMessagesByUserId(2); } },
          CountsCase { "MessagesDeletedOneByOneAndTogether",
              [](UnreadCountsTest*, StorageCache* cache) {
                  cache->textMessageDao()->deleteTextMessageByTextMessageId(7);
                  cache->textMessageDao()->deleteTextMessagesByTextMessageIds({ 12, 9, 50, 999 });
              } },
          CountsCase { "MessageMovedToAnotherRoom",
              [](UnreadCountsTest*, StorageCache* cache) {
                  TextMessage moved = cache->textMessageDao()->selectTextMessageByTextMessageId(31);
                  moved = TextMessage(31, moved.userId(), 30, 0, moved.textMessageType(), moved.textMarkupType(),
                      moved.text(), moved.properties(), moved.createdUtcMillis(), moved.lastModifiedUtcMillis() + 1);
                  cache->textMessageDao()->updateTextMessage(moved);
              } },
          CountsCase { "Left",
              [](UnreadCountsTest*, StorageCache* cache) {
                  cache->userToRoomRelationDao()->deleteUserToRoomRelation(1, 10);
                  cache->userToRoomRelationDao()->deleteUserToRoomRelation(6, 30);
              } },
          CountsCase { "Joined",
              [](UnreadCountsTest* test, StorageCache*) {
                  test->join(6, 10);
                  test->join(1, 30);
              },
              4 },
          CountsCase { "LeftAndJoinedAgainWithPostsBetween",
              [](UnreadCountsTest* test, StorageCache* cache) {
                  cache->userToRoomRelationDao()->deleteUserToRoomRelation(2, 20);
                  cache->textMessageDao()->insertTextMessage(TextMessage(70, 1, 20, 0, TextMessageType::Regular,
                      TextMarkupType::TextPlain, QStringLiteral("while away"), TextMessageProperties(), 700, 701));
                  test->join(2, 20);
              },
              5 } };

std::string caseName(const ::testing::TestParamInfo<CountsCase>& test)
{
    return std::string(test.param.name);
}

INSTANTIATE_TEST_SUITE_P(Changes, UnreadCountsCaseTest, ::testing::ValuesIn(kChanges), caseName);

// Counts read a few rows a step meet writes on the last message the step read, the one before it
// and the one after it: each lands in the part read or is found in the table.
class HalfReadRoomTest : public UnreadCountsTest, public ::testing::WithParamInterface<CountsCase> { };

TEST_P(HalfReadRoomTest, CountsTheWritesOnEitherSideOfThePartRead)
{
    m_cache->clearCache();
    for (const qint64 userId : kUserIds) {
        messages()->beginUnreadTextMessagesSummary(userId);
    }
    // Room 10 holds messages 3, 6, 9 and on: the step reads 3 to 12.
    ASSERT_FALSE(messages()->loadUnreadTextMessagesByRoomId(10, 4));
    GetParam().change(this, m_cache.get());
    for (const qint64 roomId : kRoomIds) {
        while (!messages()->loadUnreadTextMessagesByRoomId(roomId, 4)) { }
    }
    EXPECT_EQ(heldUserCount(), 6);
    expectCountsOfTheTable("read in steps");
}

const CountsCase kWritesOnThePartRead[]
    = { CountsCase { "Deleted",
            [](UnreadCountsTest*, StorageCache* cache) {
                cache->textMessageDao()->deleteTextMessagesByTextMessageIds({ 9, 12, 15 });
            } },
          CountsCase { "MarkedRead",
              [](UnreadCountsTest*, StorageCache* cache) {
                  for (const qint64 userId : kUserIds) {
                      cache->textMessageDao()->setTextMessagesReadTimestamp(FlatSet<qint64> { 9, 12, 15 }, userId, 7);
                  }
              } },
          CountsCase { "MarkedReadNatively",
              [](UnreadCountsTest* test, StorageCache*) {
                  for (const qint64 id : { 9, 12, 15 }) {
                      test->rewriteReaders(id, [](TextMessageReadTimestamps* readers) {
                          for (const qint64 userId : kUserIds) {
                              readers->insert(userId, 8);
                          }
                      });
                  }
              } },
          CountsCase { "EditedUnreadForAllButTheEditor",
              [](UnreadCountsTest* test, StorageCache*) {
                  for (const qint64 id : { 9, 12, 15 }) {
                      test->rewriteReaders(id, [](TextMessageReadTimestamps* readers) { *readers = { { 2, 9 } }; });
                  }
              } },
          CountsCase { "MovedAway",
              [](UnreadCountsTest*, StorageCache* cache) {
                  for (const qint64 id : { 9, 12, 15 }) {
                      const TextMessage stored = cache->textMessageDao()->selectTextMessageByTextMessageId(id);
                      cache->textMessageDao()->updateTextMessage(TextMessage(id, stored.userId(), 20, 0,
                          stored.textMessageType(), stored.textMarkupType(), stored.text(), stored.properties(),
                          stored.createdUtcMillis(), stored.lastModifiedUtcMillis() + 1));
                  }
              } },
          CountsCase { "RangeCleared",
              [](UnreadCountsTest*, StorageCache* cache) {
                  cache->textMessageDao()->deleteTextMessagesByRoomIdAndRange(10, EntityIdRange(12, 15));
              } },
          CountsCase { "WholeRoomRead", [](UnreadCountsTest*, StorageCache* cache) {
                          cache->textMessageDao()->setAllTextMessagesInRoomRead(10, 4, 9);
                      } } };

INSTANTIATE_TEST_SUITE_P(Writes, HalfReadRoomTest, ::testing::ValuesIn(kWritesOnThePartRead), caseName);

// One member asks, and the pass over each of its rooms counts every member of the room: those who
// ask later find their counts kept, follow every change as the held ones do, and read only the
// rooms nobody has read for them.
class SharedPassTest : public UnreadCountsTest {
protected:
    // The user's rooms still to read, then read a few rows a step.
    QList<qint64> askAndRead(qint64 userId)
    {
        const QList<qint64> toRead = messages()->beginUnreadTextMessagesSummary(userId);
        for (const qint64 roomId : toRead) {
            while (!messages()->loadUnreadTextMessagesByRoomId(roomId, 4)) { }
        }
        return toRead;
    }
};

TEST_F(SharedPassTest, TheMembersOfTheRoomsReadForOneAreCountedOnceForAll)
{
    m_cache->clearCache();
    EXPECT_EQ(askAndRead(1), (QList<qint64> { 10, 20 }));
    // Rooms 10 and 20 are all of user 2's; user 6 has room 30 besides, user 3 room 30 and not 20.
    EXPECT_EQ(messages()->beginUnreadTextMessagesSummary(2), QList<qint64>());
    EXPECT_TRUE(counts().isHeld(2));
    EXPECT_EQ(askAndRead(6), QList<qint64> { 30 });
    for (const qint64 userId : { 3, 4, 5 }) {
        EXPECT_EQ(messages()->beginUnreadTextMessagesSummary(userId), QList<qint64>()) << "user " << userId;
    }
    EXPECT_EQ(heldUserCount(), 6);
    // Every membership counted once: a count per membership and room, nothing more.
    EXPECT_EQ(counts().countCount(), 12);
    expectCountsOfTheTable("counted once for all");
}

class SharedPassCaseTest : public SharedPassTest, public ::testing::WithParamInterface<CountsCase> { };

TEST_P(SharedPassCaseTest, KeptCountsOfMembersWhoHaveNotAskedFollowTheChange)
{
    m_cache->clearCache();
    askAndRead(1);
    ASSERT_EQ(heldUserCount(), 1);
    GetParam().change(this, m_cache.get());
    for (const qint64 userId : kUserIds) {
        askAndRead(userId);
    }
    EXPECT_EQ(heldUserCount(), 6);
    expectCountsOfTheTable("asked after the change");
}

INSTANTIATE_TEST_SUITE_P(Changes, SharedPassCaseTest, ::testing::ValuesIn(kChanges), caseName);

// A pass for one member meets a write on either side of the part it has read; the members it
// counts without their asking come out as right as the one who asked.
class HalfReadSharedPassTest : public SharedPassTest, public ::testing::WithParamInterface<CountsCase> { };

TEST_P(HalfReadSharedPassTest, CountsTheWritesForEveryMemberOfTheRoom)
{
    m_cache->clearCache();
    ASSERT_EQ(messages()->beginUnreadTextMessagesSummary(3), (QList<qint64> { 10, 30 }));
    ASSERT_FALSE(messages()->loadUnreadTextMessagesByRoomId(10, 4));
    GetParam().change(this, m_cache.get());
    // Asked by another member meanwhile: the pass under way counts it too.
    messages()->beginUnreadTextMessagesSummary(1);
    for (const qint64 userId : kUserIds) {
        askAndRead(userId);
    }
    EXPECT_EQ(heldUserCount(), 6);
    expectCountsOfTheTable("read in steps for one");
}

INSTANTIATE_TEST_SUITE_P(Writes, HalfReadSharedPassTest, ::testing::ValuesIn(kWritesOnThePartRead), caseName);

// What a stop saves of the counts grows with the memberships, not with the messages: a member
// with a hundred times as many unread messages saves as many bytes.
TEST_F(UnreadCountsTest, TheSavedCountsDoNotGrowWithTheMessages)
{
    expectCountsOfTheTable("held");
    const qint64 sizeBefore = counts().toByteArray().size();
    for (qint64 id = kMessageCount + 1; id <= kMessageCount + 6000; ++id) {
        messages()->insertTextMessage(message(id, 1, 10, 0, {}));
        if (id % 500 == 0) {
            endTurn();
        }
    }
    EXPECT_EQ(counts().toByteArray().size(), sizeBefore);
    EXPECT_EQ(messages()->selectUnreadTextMessagesSummary(2).unreadTextMessagesCount(10),
        m_storage->textMessageDao()->selectUnreadTextMessagesSummary(2).unreadTextMessagesCount(10));
    EXPECT_GT(messages()->selectUnreadTextMessagesSummary(2).unreadTextMessagesCount(10), 6000);
    // Twelve memberships: a user id, a room id and a count each, and little besides.
    EXPECT_LT(sizeBefore, 12 * 3 * 9 + 6 * 5 + 3);
}

// The byte form of the counts' section: the form's number, then per held user its id and, in
// ascending room id, each room and its count (0 included).
TEST_F(UnreadCountsTest, TheSectionHoldsEachHeldUsersRoomsAndCounts)
{
    storage_cache_impl::UnreadTextMessagesSummaryCache section(m_storage->textMessageDao(), m_cache.get());
    ArgList expected;
    expected.appendInt16(2);
    expected.appendInt64(7);
    expected.appendInt64List({ 3, 2, 5, 0 });
    ASSERT_TRUE(section.fromByteArray(expected.toByteArray()));
    EXPECT_TRUE(section.isHeld(7));
    EXPECT_EQ(
        section.unreadTextMessagesSummary(7).unreadTextMessagesCountByRoomId(), (QMap<qint64, qint32> { { 3, 2 } }));
    EXPECT_EQ(section.toByteArray(), expected.toByteArray());

    struct Refused {
        const char* name;
        QList<qint64> roomsAndCounts;
    };
    for (const Refused& refused : { Refused { "odd", { 3, 2, 5 } }, Refused { "negative count", { 3, -1 } },
             Refused { "rooms not ascending", { 5, 1, 3, 1 } }, Refused { "room twice", { 3, 1, 3, 1 } } }) {
        SCOPED_TRACE(refused.name);
        ArgList bytes;
        bytes.appendInt16(2);
        bytes.appendInt64(8);
        bytes.appendInt64List(refused.roomsAndCounts);
        LogCapture logs;
        EXPECT_FALSE(section.fromByteArray(bytes.toByteArray()));
        EXPECT_EQ(logs.texts(QtCriticalMsg), QStringList { "Unreadable unread counts of user 8" });
        EXPECT_TRUE(section.isHeld(7)) << "a refused section changed the cache";
    }
}

// A snapshot of an earlier server held every unread id of every member; it restores the rest of
// the snapshot, and the counts are read from the table again when they are asked for.
TEST_F(UnreadCountsTest, ASnapshotWithTheEarlierFormOfUnreadIdsRestoresTheRestAndCountsAgain)
{
    expectCountsOfTheTable("held");
    messages()->selectDiscussionChartByRoomId(10);
    messages()->selectTextMessagePagesChecksum(10, 2);
    ArgList earlierUnread;
    earlierUnread.appendByteArray(UnreadTextMessagesSummary(1, { { 10, { 1, 2, 3 } } }).toByteArray());
    ArgReader current(static_cast<storage_cache_impl::TextMessageCache*>(messages())->toByteArray());
    current.readByteArray();
    ArgList payload;
    payload.appendByteArray(earlierUnread.toByteArray());
    payload.appendByteArray(current.readByteArray());
    payload.appendByteArray(current.readByteArray());
    ASSERT_FALSE(current.hasError());
    ArgList snapshot;
    snapshot.appendInt16(storage_cache_impl::StorageCacheImpl::kSnapshotVersion);
    snapshot.appendByteArray(payload.toByteArray());
    snapshot.appendByteArray(QCryptographicHash::hash(payload.toByteArray(), QCryptographicHash::Sha1));

    LogCapture logs;
    ASSERT_TRUE(impl()->fromByteArray(snapshot.toByteArray()));
    EXPECT_TRUE(logs.texts(QtCriticalMsg).isEmpty());
    EXPECT_EQ(logs.texts(QtInfoMsg),
        QStringList { "The unread counts were saved in an earlier form; they are read from the table again" });
    EXPECT_EQ(heldUserCount(), 0);
    EXPECT_TRUE(impl()->toString().contains(QStringLiteral("m_discussionChartCache.size()=1")));
    EXPECT_TRUE(impl()->toString().contains(QStringLiteral("m_textMessageSummaryChecksumCache.size()=1")));
    expectCountsOfTheTable("read again");
}

} // namespace
