// What each cache holds, seen through changes made behind its back by another connection:
// a held answer stays as it was, an answer read from the table shows the change.
#include "GlobalPermissions.h"
#include "IssueStatus.h"
#include "LogCapture.h"
#include "StorageCacheTestFixture.h"
#include "UserPictureProperties.h"
#include "storage_cache/AttachmentHash.h"
#include "storage_cache/TextMessageCache.h"

#include <QRandomGenerator>

namespace {

using storage_cache_test::expectSameAnswers;
using storage_cache_test::Universe;

// Users 1-3 and rooms 10 and 20; users 1 and 2 are members of room 10.
class StorageCacheBehaviourTest : public StorageCacheTest {
protected:
    void SetUp() override
    {
        StorageCacheTest::SetUp();
        for (const qint64 userId : { 1, 2, 3 }) {
            m_cache->userDao()->insertOrReplaceUser(testUser(userId, QStringLiteral("user%1").arg(userId)));
        }
        for (const qint64 roomId : { 10, 20 }) {
            m_cache->roomDao()->insertOrReplaceRoom(testRoom(roomId));
        }
        join(1, 10);
        join(2, 10);
        endTurn();
    }

    TextMessageDao* messages() const { return m_cache->textMessageDao(); }
    storage_cache_impl::TextMessageCache* messageCache() const
    {
        return static_cast<storage_cache_impl::TextMessageCache*>(m_cache->textMessageDao());
    }

    void join(qint64 userId, qint64 roomId)
    {
        m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(testRelation(userId, roomId));
    }

    static TextMessage message(qint64 textMessageId, qint64 userId, qint64 roomId,
        const TextMessageType& type = TextMessageType::Regular, const QList<qint64>& readers = {})
    {
        TextMessageProperties properties;
        for (const qint64 reader : readers) {
            properties.textMessageReadTimestamps().insert(reader, 5);
        }
        return TextMessage(textMessageId, userId, roomId, 0, type, TextMarkupType::TextPlain,
            QStringLiteral("m%1").arg(textMessageId), properties, textMessageId * 10, textMessageId * 10 + 1);
    }

    // A row written by another connection, which no cache hears of.
    void insertBehindTheBack(const TextMessage& textMessage)
    {
        endTurn();
        rawExec(QStringLiteral("INSERT INTO TEXT_MESSAGE VALUES (%1, %2, %3, 0, %4, 1, x'', x'%5', 1, 2)")
                    .arg(textMessage.textMessageId())
                    .arg(textMessage.userId())
                    .arg(textMessage.roomId())
                    .arg(int(textMessage.textMessageType().value()))
                    .arg(QString::fromLatin1(textMessage.properties().toByteArray().toHex())));
    }

    // Per room, how many messages the user has not read: what the cache holds of them.
    QMap<qint64, qint32> unread(qint64 userId) const
    {
        return messages()->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCountByRoomId();
    }

    Universe universe() const
    {
        Universe universe;
        universe.userIds = { 1, 2, 3 };
        universe.roomIds = { 10, 20 };
        universe.textMessageIds = { 1, 2, 3, 4, 5 };
        return universe;
    }
};

TEST_F(StorageCacheBehaviourTest, RefusedMessageWritesAreLoggedAndChangeNothing)
{
    messages()->insertTextMessage(message(1, 1, 10));
    LogCapture logs;
    TextMessage again = message(1, 2, 20);
    messages()->insertTextMessage(again);
    messages()->updateTextMessage(message(7, 1, 10));
    messages()->deleteTextMessageByTextMessageId(7);
    EXPECT_EQ(logs.texts(QtCriticalMsg),
        (QStringList { "TextMessage already exists in database.", "TextMessage not found in database.",
            "TextMessage not found in database." }));
    EXPECT_EQ(m_storage->textMessageDao()->selectTextMessageByTextMessageId(1), message(1, 1, 10));
    EXPECT_EQ(m_storage->textMessageDao()->selectTextMessageCount(), 1);
}

TEST_F(StorageCacheBehaviourTest, AnUpdateTheTableStoresDifferentlyIsLoggedAndStillReachesEveryMember)
{
    messages()->insertTextMessage(message(1, 1, 10));
    messages()->selectTextMessageByTextMessageId(1);
    messages()->selectTextMessageIdToLastModifiedByRoomId(10);
    // A lone surrogate cannot be stored as UTF-8: the row differs from the message given.
    TextMessage changed = message(1, 1, 10);
    changed.setText(QString(QChar(0xD800)));
    changed.setLastModifiedUtcMillis(999);
    LogCapture logs;
    messages()->updateTextMessage(changed);
    EXPECT_EQ(logs.texts(QtCriticalMsg), QStringList { "Could not update TextMessage in database." });
    const TextMessage stored = m_storage->textMessageDao()->selectTextMessageByTextMessageId(1);
    ASSERT_NE(stored, changed);
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(1), stored);
    EXPECT_EQ(messages()->selectTextMessageIdToLastModifiedByRoomId(10), (EntityIdToLastModifiedMap { { 1, 999 } }));
}

TEST_F(StorageCacheBehaviourTest, ReadMarksDropOnlyTheMarkedMessagesAndKeepMapsAndChecksums)
{
    // Message 3 was read by user 1 before: marking room 10 read for user 1 leaves it alone.
    for (const qint64 id : { 1, 2, 3, 4 }) {
        messages()->insertTextMessage(
            message(id, 1, 10, TextMessageType::Regular, id == 3 ? QList<qint64> { 1 } : QList<qint64> {}));
    }
    messages()->insertTextMessage(message(5, 2, 20));
    messages()->selectTextMessagesByTextMessageIds(FlatSet<qint64> { 1, 2, 3, 4, 5 });
    const QByteArray checksum = messages()->selectTextMessagePagesChecksum(10, 1);
    // A held message answers as it was read; a dropped one is read again and shows the change.
    endTurn();
    rawExec(QStringLiteral("UPDATE TEXT_MESSAGE SET TEXT_MESSAGE_TEXT = x'7a'"));

    messages()->setTextMessagesReadTimestamp(FlatSet<qint64> { 1 }, 2, 50);
    EXPECT_EQ(messageCache()->heldTextMessageCount(), 4);
    EXPECT_EQ(messages()->setAllTextMessagesInRoomRead(10, 1, 60).list(), (QList<qint64> { 1, 2, 4 }));
    EXPECT_EQ(messageCache()->heldTextMessageCount(), 2);

    struct Expected {
        qint64 id;
        QString text;
        TextMessageReadTimestamps readTimes;
    };
    const QList<Expected> expected {
        { 1, QStringLiteral("z"), { { 1, 60 }, { 2, 50 } } },
        { 2, QStringLiteral("z"), { { 1, 60 } } },
        { 3, QStringLiteral("m3"), { { 1, 5 } } },
        { 4, QStringLiteral("z"), { { 1, 60 } } },
        { 5, QStringLiteral("m5"), {} },
    };
    for (const Expected& e : expected) {
        const TextMessage read = messages()->selectTextMessageByTextMessageId(e.id);
        EXPECT_EQ(read.text(), e.text) << "message " << e.id;
        EXPECT_EQ(read.properties().textMessageReadTimestamps(), e.readTimes) << "message " << e.id;
    }
    EXPECT_EQ(messages()->selectTextMessagePagesChecksum(10, 1), checksum);
    EXPECT_TRUE(messageCache()->toString().contains(QStringLiteral("m_textMessageSummaryChecksumCache.size()=1")));
}

TEST_F(StorageCacheBehaviourTest, UnreadSummariesFollowMessagesReadMarksAndMemberships)
{
    messages()->insertTextMessage(message(1, 1, 10, TextMessageType::Regular, { 1 }));
    EXPECT_TRUE(unread(1).isEmpty());
    EXPECT_EQ(unread(2), (QMap<qint64, qint32> { { 10, 1 } })); // 1
    EXPECT_TRUE(unread(3).isEmpty());
    // Read by its author, unread for the other held member; user 3 is no member.
    messages()->insertTextMessage(message(2, 1, 10, TextMessageType::Regular, { 1 }));
    EXPECT_TRUE(unread(1).isEmpty());
    EXPECT_EQ(unread(2), (QMap<qint64, qint32> { { 10, 2 } })); // 1, 2
    EXPECT_TRUE(unread(3).isEmpty());

    // Joining shows the room's older unread messages; leaving drops them.
    join(3, 10);
    EXPECT_EQ(unread(3), (QMap<qint64, qint32> { { 10, 2 } })); // 1, 2
    m_cache->userToRoomRelationDao()->deleteUserToRoomRelation(2, 10);
    EXPECT_TRUE(unread(2).isEmpty());
    messages()->setTextMessagesReadTimestamp(FlatSet<qint64> { 2 }, 3, 9);
    EXPECT_EQ(unread(3), (QMap<qint64, qint32> { { 10, 1 } })); // 1
    messages()->setAllTextMessagesInRoomRead(10, 3, 9);
    EXPECT_TRUE(unread(3).isEmpty());
    expectSameAnswers(m_cache.get(), m_storage, universe());
}

// First summaries read a few rows a step, each room once for every summary waiting for it:
// posts, deletes and read marks meanwhile land in the part read or in the part still to read,
// and a count asked in between is told as it was when asked.
TEST_F(StorageCacheBehaviourTest, FirstSummariesReadInStepsCountTheWritesMeanwhile)
{
    join(1, 20);
    join(3, 20);
    for (qint64 id = 1; id <= 6; ++id) {
        messages()->insertTextMessage(
            message(id, 3, 10, TextMessageType::Regular, id == 2 ? QList<qint64> { 1 } : QList<qint64>()));
    }
    messages()->insertTextMessage(message(7, 3, 20));
    messages()->insertTextMessage(message(8, 1, 20, TextMessageType::Regular, { 1 }));
    endTurn();
    restart();
    const auto& summaries = messageCache()->unreadTextMessagesSummaryCache();
    EXPECT_EQ(summaries.size(), 0);

    EXPECT_EQ(messages()->beginUnreadTextMessagesSummary(1), (QList<qint64> { 10, 20 }));
    EXPECT_EQ(messages()->beginUnreadTextMessagesSummary(2), (QList<qint64> { 10 }));
    EXPECT_FALSE(messages()->loadUnreadTextMessagesByRoomId(10, 2)); // 1 and 2, for users 1 and 2
    // Begun during the room's pass: waits for one of its own.
    EXPECT_EQ(messages()->beginUnreadTextMessagesSummary(3), (QList<qint64> { 20 }));

    messages()->insertTextMessage(message(9, 2, 10)); // past the part read
    messages()->setTextMessagesReadTimestamp(FlatSet<qint64> { 1, 5 }, 2, 9); // one in it, one past it
    messages()->deleteTextMessageByTextMessageId(3); // not read yet
    int count = -1;
    qint64 mark = 0;
    EXPECT_FALSE(messages()->probeUnreadTextMessagesCount(1, 10, &count, &mark));
    const int countWhenAsked
        = m_storage->textMessageDao()->selectUnreadTextMessagesSummary(1).unreadTextMessagesCount(10);
    EXPECT_EQ(countWhenAsked, 5); // 1, 4, 5, 6, 9
    messages()->insertTextMessage(message(10, 2, 10));
    messages()->setTextMessagesReadTimestamp(FlatSet<qint64> { 4, 1 }, 1, 9);
    messages()->setAllTextMessagesInRoomRead(20, 1, 9); // a room not read yet
    EXPECT_FALSE(messages()->unreadTextMessagesCountAtMark(1, 10, mark, &count));

    while (!messages()->loadUnreadTextMessagesByRoomId(10, 2)) { }
    EXPECT_TRUE(messages()->unreadTextMessagesCountAtMark(1, 10, mark, &count));
    EXPECT_EQ(count, countWhenAsked);
    EXPECT_EQ(summaries.size(), 1); // user 2; users 1 and 3 wait for room 20
    EXPECT_TRUE(messages()->probeUnreadTextMessagesCount(1, 10, &count, &mark));
    EXPECT_EQ(count, 4); // 5, 6, 9, 10
    while (!messages()->loadUnreadTextMessagesByRoomId(20, 1)) { }
    EXPECT_EQ(summaries.beganCount(), 0);
    EXPECT_EQ(summaries.size(), 3);
    EXPECT_EQ(unread(1), (QMap<qint64, qint32> { { 10, 4 } })); // 5, 6, 9, 10
    EXPECT_EQ(unread(2), (QMap<qint64, qint32> { { 10, 5 } })); // 2, 4, 6, 9, 10
    EXPECT_EQ(unread(3), (QMap<qint64, qint32> { { 20, 2 } })); // 7, 8
    expectSameAnswers(m_cache.get(), m_storage, universe());
}

// A count marked while its room is being read is told as it was when asked, whatever moves
// the reader's unread messages before the room is read: a membership or a bulk delete too.
struct MarkedCountCase {
    const char* name;
    // post: a message the change may write meanwhile.
    std::function<void(StorageCache*, const TextMessage& post)> change;
};

class MarkedCountTest : public StorageCacheBehaviourTest, public ::testing::WithParamInterface<MarkedCountCase> { };

TEST_P(MarkedCountTest, IsToldAsItWasWhenAsked)
{
    join(1, 20);
    for (qint64 id = 1; id <= 6; ++id) {
        messages()->insertTextMessage(message(
            id, id % 2 == 0 ? 2 : 3, 10, TextMessageType::Regular, id == 2 ? QList<qint64> { 1 } : QList<qint64>()));
    }
    messages()->insertTextMessage(message(7, 3, 20));
    endTurn();
    restart();

    int count = -1;
    qint64 mark = 0;
    ASSERT_FALSE(messages()->probeUnreadTextMessagesCount(1, 10, &count, &mark));
    EXPECT_FALSE(messages()->loadUnreadTextMessagesByRoomId(10, 2)); // half read
    messages()->insertTextMessage(message(8, 2, 10));
    GetParam().change(m_cache.get(), message(9, 2, 10));

    bool isTold = false;
    for (int step = 0; step < 20 && !isTold; ++step) {
        isTold = messages()->unreadTextMessagesCountAtMark(1, 10, mark, &count);
        if (!isTold) {
            messages()->loadUnreadTextMessagesByRoomId(10, 2);
        }
    }
    ASSERT_TRUE(isTold);
    EXPECT_EQ(count, 5); // 1, 3, 4, 5, 6
    expectSameAnswers(m_cache.get(), m_storage, universe());
}

INSTANTIATE_TEST_SUITE_P(Changes, MarkedCountTest,
    ::testing::Values(MarkedCountCase { "Left",
                          [](StorageCache* cache, const TextMessage&) {
                              cache->userToRoomRelationDao()->deleteUserToRoomRelation(1, 10);
                          } },
        MarkedCountCase { "LeftAndJoinedAgain",
            [](StorageCache* cache, const TextMessage& post) {
                cache->userToRoomRelationDao()->deleteUserToRoomRelation(1, 10);
                cache->textMessageDao()->insertTextMessage(post);
                cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(testRelation(1, 10));
            } },
        MarkedCountCase { "RoomMessagesDeleted",
            [](StorageCache* cache, const TextMessage&) { cache->textMessageDao()->deleteTextMessagesByRoomId(10); } },
        MarkedCountCase { "RangeDeleted",
            [](StorageCache* cache, const TextMessage&) {
                cache->textMessageDao()->deleteTextMessagesByRoomIdAndRange(10, EntityIdRange(3, 4));
            } },
        MarkedCountCase { "AuthorsMessagesDeleted",
            [](StorageCache* cache, const TextMessage&) { cache->textMessageDao()->deleteTextMessagesByUserId(2); } }),
    [](const ::testing::TestParamInfo<MarkedCountCase>& test) { return std::string(test.param.name); });

TEST_F(StorageCacheBehaviourTest, IssueChartsAreHeldUntilAnIssueIsWritten)
{
    const IssueChartQuery allRooms({}, {}, {}, {}, {}, {}, false);
    const IssueChartQuery listedRooms({}, FlatSet<qint64> { 10, 20 }, {}, {}, {}, {}, false);
    messages()->insertTextMessage(message(1, 1, 10, TextMessageType::Issue));
    EXPECT_EQ(messages()->selectIssueSummaries(allRooms).userIds().list(), QList<qint64> { 1 });
    insertBehindTheBack(message(2, 2, 20, TextMessageType::Issue));
    // One entry for the two forms of the same query, held.
    EXPECT_EQ(messages()->selectIssueSummaries(listedRooms).userIds().list(), QList<qint64> { 1 });
    EXPECT_TRUE(messageCache()->toString().contains(QStringLiteral("m_issueChartCache.size()=1")));
    messages()->insertTextMessage(message(3, 1, 10, TextMessageType::Meeting));
    EXPECT_EQ(messages()->selectIssueSummaries(allRooms).userIds().list(), QList<qint64> { 1 });
    // A new room gives the room-less query a new key.
    m_cache->roomDao()->insertOrReplaceRoom(testRoom(30));
    EXPECT_EQ(messages()->selectIssueSummaries(allRooms).userIds().list(), (QList<qint64> { 1, 2 }));

    insertBehindTheBack(message(4, 3, 20, TextMessageType::Issue));
    TextMessage noLongerAnIssue = message(1, 1, 10, TextMessageType::Regular);
    messages()->updateTextMessage(noLongerAnIssue);
    EXPECT_EQ(messages()->selectIssueSummaries(listedRooms).userIds().list(), (QList<qint64> { 2, 3 }));
}

TEST_F(StorageCacheBehaviourTest, MessageAttachmentsAreAskedOnceUntilOneOfThemIsWritten)
{
    messages()->insertTextMessage(message(1, 1, 10));
    messages()->insertTextMessage(message(2, 1, 10));
    AttachmentDao* attachments = m_cache->attachmentDao();
    auto attachment = [](qint64 attachmentId, qint64 textMessageId) {
        return Attachment(attachmentId, textMessageId, 10, AttachmentState::Initial, QStringLiteral("f"), 1,
            QByteArray(20, 'x'), AttachmentProperties(), 1, attachmentId);
    };
    EXPECT_TRUE(attachments->selectAttachmentsByTextMessageId(1).isEmpty());
    attachments->insertAttachment(attachment(5, 2));
    EXPECT_EQ(attachments->selectAttachmentsByTextMessageId(2).size(), 1);
    endTurn();
    rawExec(QStringLiteral("INSERT INTO ATTACHMENT VALUES (6, 1, 10, 1, 'g', 1, x'00', x'', 1, 2)"));
    EXPECT_TRUE(attachments->selectAttachmentsByTextMessageId(1).isEmpty());
    // Moving attachment 5 to message 1 drops both messages' entries.
    attachments->updateAttachment(attachment(5, 1));
    EXPECT_EQ(attachments->selectAttachmentsByTextMessageId(1).attachmentIds().list(), (QList<qint64> { 5, 6 }));
    EXPECT_TRUE(attachments->selectAttachmentsByTextMessageId(2).isEmpty());

    LogCapture logs;
    attachments->updateAttachment(attachment(9, 1));
    EXPECT_EQ(logs.texts(QtCriticalMsg), QStringList { "Attachment not found by attachmentId 9" });
    attachments->deleteAttachmentsByTextMessageId(42);
    EXPECT_TRUE(m_cache->toString().contains(QStringLiteral(
        "AttachmentCache[m_attachmentHash=AttachmentHash[m_hash.size()=0, m_textMessageIdToAttachmentIdsMap.size()=0], "
        "m_attachmentIdToLastModifiedCache.size()=0, m_attachmentSummaryChecksumCache.size()=0]")));
}

// A message of more attachments than the cache holds (stored before their count was bounded) is
// read from the table each time, whole, and pushes out nothing held; its count is read without
// its rows, a held message's from what is held.
TEST_F(StorageCacheBehaviourTest, AMessageOfMoreAttachmentsThanTheCacheHoldsIsReadWholeAndHoldsNothingBack)
{
    messages()->insertTextMessage(message(1, 1, 10));
    messages()->insertTextMessage(message(2, 1, 10));
    endTurn();
    const qint64 many = storage_cache_impl::AttachmentHash::kCapacity + 1;
    rawExec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "INSERT INTO ATTACHMENT SELECT i, 1, 10, 1, 'f', 1, x'00', x'', 1, 2 FROM n")
                .arg(many));
    rawExec(QStringLiteral("INSERT INTO ATTACHMENT VALUES (%1, 2, 10, 1, 'g', 1, x'00', x'', 1, 2)").arg(many + 1));
    AttachmentDao* attachments = m_cache->attachmentDao();
    EXPECT_EQ(attachments->selectAttachmentsByTextMessageId(2).size(), 1);
    EXPECT_EQ(attachments->selectAttachmentsByTextMessageId(1).size(), many);
    EXPECT_TRUE(m_cache->toString().contains(
        QStringLiteral("AttachmentHash[m_hash.size()=1, m_textMessageIdToAttachmentIdsMap.size()=1]")))
        << m_cache->toString().toStdString();
    rawExec(QStringLiteral("INSERT INTO ATTACHMENT VALUES (%1, 1, 10, 1, 'h', 1, x'00', x'', 1, 2)").arg(many + 2));
    rawExec(QStringLiteral("INSERT INTO ATTACHMENT VALUES (%1, 2, 10, 1, 'h', 1, x'00', x'', 1, 2)").arg(many + 3));
    EXPECT_EQ(attachments->selectAttachmentsByTextMessageId(1).size(), many + 1);
    EXPECT_EQ(attachments->selectAttachmentCountsByTextMessageIds(FlatSet<qint64>({ 1, 2, 3 })),
        (QHash<qint64, qint64> { { 1, many + 1 }, { 2, 1 } }));
}

TEST_F(StorageCacheBehaviourTest, ServerPropertiesAreHeldUntilAnyPropertyIsWritten)
{
    ServerPropertyDao* properties = m_cache->serverPropertyDao();
    EXPECT_TRUE(properties->selectServerPropertyByType(ServerPropertyType::PelgarServerId).isNull());
    endTurn();
    rawExec(QStringLiteral("INSERT INTO SERVER_PROPERTY VALUES (11, x'0102')"));
    EXPECT_TRUE(properties->selectServerPropertyByType(ServerPropertyType::PelgarServerId).isNull());
    properties->insertOrReplaceServerProperty(
        ServerProperty::fromBasicGlobalPermissions(GlobalPermissions::allDenied()));
    EXPECT_EQ(properties->selectServerPropertyByType(ServerPropertyType::PelgarServerId).toPelgarServerId(),
        QByteArray("\x01\x02"));
}

TEST_F(StorageCacheBehaviourTest, PicturesAndLocalDataItemsAlwaysReachTheTable)
{
    m_cache->userPictureDao()->insertOrReplaceUserPicture(UserPicture(1, "png", UserPictureProperties(), 1, 2));
    m_cache->localDataItemDao()->insertOrReplaceLocalDataItem(
        LocalDataItem(1, LocalDataItemDataType::TextMessagesReadTimestamps, "a"));
    EXPECT_EQ(m_cache->userPictureDao()->selectUserPictureLastModifiedByUserId(1), 2);
    endTurn();
    rawExec(QStringLiteral(
        "UPDATE USER_PICTURE SET LAST_MODIFIED_UTC_MILLIS = 3; UPDATE LOCAL_DATA_ITEM SET DATA = x'62'"));
    EXPECT_EQ(m_cache->userPictureDao()->selectUserPictureLastModifiedByUserId(1), 3);
    EXPECT_EQ(m_cache->localDataItemDao()->selectLocalDataItemByLocalDataItemId(1).data(), QByteArray("b"));
}

// Users in one to seven rooms of every size, overlapping at random: the roommates the cache merges
// from its rooms' members are those the database finds, for everyone in a room.
TEST_F(StorageCacheBehaviourTest, RoommatesMergedFromTheRoomsAreThoseTheDatabaseFinds)
{
    QRandomGenerator random(11);
    const QList<qint64> roomIds { 31, 32, 33, 34, 35, 36, 37 };
    for (const qint64 roomId : roomIds) {
        m_cache->roomDao()->insertOrReplaceRoom(testRoom(roomId));
    }
    for (qint64 userId = 100; userId < 160; ++userId) {
        m_cache->userDao()->insertOrReplaceUser(testUser(userId, QStringLiteral("user%1").arg(userId)));
        // The first rooms are large, the last ones small; user 100 is in all of them.
        for (qsizetype i = 0; i < roomIds.size(); ++i) {
            if (userId == 100 || random.bounded(roomIds.size() + 1) > i) {
                join(userId, roomIds.at(i));
            }
        }
    }
    endTurn();
    for (qint64 userId = 100; userId < 160; ++userId) {
        if (!m_cache->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).isEmpty()) {
            EXPECT_EQ(m_cache->userToRoomRelationDao()->selectRoommateUserIds(userId),
                m_storage->userToRoomRelationDao()->selectRoommateUserIds(userId))
                << userId;
        }
    }
}

TEST_F(StorageCacheBehaviourTest, RoommatesOfAUserWithoutRoomsAreNobodyAndFollowMemberships)
{
    UserToRoomRelationDao* relations = m_cache->userToRoomRelationDao();
    EXPECT_TRUE(relations->selectRoommateUserIds(3).isEmpty());
    EXPECT_EQ(m_storage->userToRoomRelationDao()->selectRoommateUserIds(3).list(), QList<qint64> { 3 });
    EXPECT_EQ(relations->selectRoommateUserIds(1).list(), (QList<qint64> { 1, 2 }));
    join(3, 10);
    EXPECT_EQ(relations->selectRoommateUserIds(1).list(), (QList<qint64> { 1, 2, 3 }));
    relations->deleteUserToRoomRelation(1, 10);
    relations->deleteUserToRoomRelation(2, 10);
    EXPECT_TRUE(relations->selectUserToRoomRelationsByRoomId(20).isEmpty());
    EXPECT_EQ(relations->selectRoommateUserIds(3).list(), QList<qint64> { 3 });
    EXPECT_EQ(relations->selectUserToRoomRelationsByRoomIds({ 10, 10 }).size(), 1);
}

// The whole set is made again after writes, only when asked for: each answer follows every write
// before it, and a set taken earlier keeps what it held.
TEST_F(StorageCacheBehaviourTest, TheWholeMembershipSetFollowsEveryWriteBeforeItAndEarlierCopiesStay)
{
    UserToRoomRelationDao* relations = m_cache->userToRoomRelationDao();
    const UserToRoomRelationSet first = relations->selectAllUserToRoomRelations();
    join(3, 20);
    join(3, 10);
    relations->deleteUserToRoomRelation(1, 10);
    relations->deleteUserToRoomRelation(1, 20);
    const UserToRoomRelationSet second = relations->selectAllUserToRoomRelations();
    relations->insertOrReplaceUserToRoomRelation(
        UserToRoomRelation(2, 10, UserToRoomRelationProperties().withModerator(true)));
    relations->deleteUserToRoomRelation(3, 20);
    EXPECT_EQ(first.toString(), UserToRoomRelationSet({ testRelation(1, 10), testRelation(2, 10) }).toString());
    EXPECT_EQ(second.toString(),
        UserToRoomRelationSet({ testRelation(2, 10), testRelation(3, 10), testRelation(3, 20) }).toString());
    EXPECT_TRUE(relations->selectUserToRoomRelation(2, 10).properties().isModerator());
    EXPECT_TRUE(relations->selectUserToRoomRelation(1, 10).isNull());
    expectSameAnswers(m_cache.get(), m_storage, universe());
    EXPECT_TRUE(m_cache->toString().contains(QStringLiteral("m_all.size()=2")));
}

// A post in a room whose authors or maps are not held reads none of the room's other messages:
// they are read when asked for, and then show what the table has.
TEST_F(StorageCacheBehaviourTest, APostLeavesTheRoomsThatAreNotHeldUnread)
{
    insertBehindTheBack(message(1, 3, 10));
    messages()->insertTextMessage(message(2, 1, 10));
    insertBehindTheBack(message(3, 2, 10));
    EXPECT_EQ(messages()->selectDistinctUserIdsByRoomId(10).list(), (QList<qint64> { 1, 2, 3 }));
    EXPECT_EQ(messages()->selectTextMessageIdToLastModifiedByRoomId(10).keys(), (QList<qint64> { 1, 2, 3 }));
    // Once held, the room follows the writes through the cache.
    messages()->insertTextMessage(message(4, 2, 10));
    insertBehindTheBack(message(5, 3, 20));
    messages()->insertTextMessage(message(6, 1, 20));
    EXPECT_EQ(messages()->selectDistinctUserIdsByRoomId(20).list(), (QList<qint64> { 1, 3 }));
    EXPECT_EQ(messages()->selectTextMessageIdToLastModifiedByRoomId(10).keys(), (QList<qint64> { 1, 2, 3, 4 }));
}

TEST_F(StorageCacheBehaviourTest, TheMessageHashHoldsAtMostTenThousandTwoHundredFortyMessages)
{
    const qint64 count = storage_cache_impl::TextMessageCache::kTextMessageHashCapacity + 1;
    for (qint64 id = 1; id <= count; ++id) {
        m_storage->textMessageDao()->insertTextMessage(message(id, 1, 10));
    }
    for (qint64 id = 1; id <= count; ++id) {
        messages()->selectTextMessageByTextMessageId(id);
    }
    EXPECT_EQ(messageCache()->heldTextMessageCount(), count - 1);
    // The oldest read went first.
    endTurn();
    rawExec(QStringLiteral("UPDATE TEXT_MESSAGE SET TEXT_MESSAGE_TEXT = x'7a' WHERE TEXT_MESSAGE_ID IN (1, 2)"));
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(2).text(), QStringLiteral("m2"));
    EXPECT_EQ(messages()->selectTextMessageByTextMessageId(1).text(), QStringLiteral("z"));
}

} // namespace
