/*
 * Runs a storage cache on a real SQLite file, stops it, starts it again and checks what becomes of
 * the derived data kept in between as a LOCAL_DATA_ITEM row of DATA_TYPE 2. The fixture writes
 * users, rooms, relations and messages; readDerivedData then fills the caches that a stop saves.
 * Between stop and start the tests change tables or the saved row through a connection of their
 * own. A start takes the row back into memory first, and its removal and that of the triggers is
 * looked for in the file after endTurn.
 */
#include "ArgList.h"
#include "ArgReader.h"
#include "LogCapture.h"
#include "StorageCacheTestFixture.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {

using storage_cache_test::expectSameAnswers;
using storage_cache_test::Universe;

// Tables other than LOCAL_DATA_ITEM, three triggers each.
constexpr int kSnapshotTriggerCount = 33;

// Users 1-3 in room 10, user 3 also in room 20; messages with replies and read marks, so
// that the unread summaries, discussion charts and checksums are worth keeping.
class StorageCacheSnapshotTest : public StorageCacheTest {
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
        for (const qint64 userId : { 1, 2, 3 }) {
            m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(testRelation(userId, 10));
        }
        m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(testRelation(3, 20));
        addMessage(1, 1, 10, 0);
        addMessage(2, 2, 10, 1);
        addMessage(3, 3, 20, 0);
        addMessage(4, 1, 10, 0);
        // Adds user 2's mark to message 1, so message 4 is the one message of room 10 that user 2
        // has not read.
        m_cache->textMessageDao()->setTextMessagesReadTimestamp(FlatSet<qint64> { 1, 2 }, 2, 77);
        // The tests look at the file through other connections, which see these rows once the
        // transaction has ended.
        endTurn();
    }

    // The author gets a read mark on the message at once, with the message id as its time. Other
    // times follow from the id too: message 4 gets 400 and 401. A parent of 0 is used for messages
    // that reply to nothing.
    void addMessage(qint64 textMessageId, qint64 userId, qint64 roomId, qint64 parentTextMessageId)
    {
        TextMessageProperties properties;
        properties.textMessageReadTimestamps().insert(userId, textMessageId);
        m_cache->textMessageDao()->insertTextMessage(TextMessage(textMessageId, userId, roomId, parentTextMessageId,
            TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("m%1").arg(textMessageId), properties,
            textMessageId * 100, textMessageId * 100 + 1));
    }

    // Fills the three saved members.
    void readDerivedData()
    {
        // Three users and two rooms leave 3 unread summaries, 2 checksum entries and 2 discussion
        // charts, the sizes the restore test expects.
        for (const qint64 userId : { 1, 2, 3 }) {
            m_cache->textMessageDao()->selectUnreadTextMessagesSummary(userId);
        }
        for (const qint64 roomId : { 10, 20 }) {
            m_cache->textMessageDao()->selectDiscussionChartByRoomId(roomId);
            m_cache->textMessageDao()->selectTextMessagePagesChecksum(roomId, 2);
        }
    }

    // User 4, room 30 and message 5 are not written by SetUp, so the comparison also covers ids
    // that find nothing. Attachment ids stay empty, which skips the loops over them.
    Universe universe() const
    {
        Universe universe;
        universe.userIds = { 1, 2, 3, 4 };
        universe.userNames = { QStringLiteral("user1"), QStringLiteral("user4") };
        universe.roomIds = { 10, 20, 30 };
        universe.textMessageIds = { 1, 2, 3, 4, 5 };
        return universe;
    }

    QString textMessageCacheText() const
    {
        // Takes what follows "TextMessageCache[" up to the next closing bracket, so it holds as
        // long as that part of the text has no brackets inside it.
        return impl()->toString().section(QStringLiteral("TextMessageCache["), 1).section(QLatin1Char(']'), 0, 0);
    }

    // After a stop: the snapshot rows the next start finds (the triggers stay as they are).
    void replaceSnapshotRows(const QList<std::pair<qint64, QByteArray>>& rows)
    {
        // Deleting first drops the row the stop has just written and frees its id. The data goes
        // in as a hex literal: the bytes 7f 01 become x'7f01', and empty data becomes x''.
        QString sql = QStringLiteral("DELETE FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = 2;");
        for (const auto& [localDataItemId, data] : rows) {
            sql += QStringLiteral("INSERT INTO LOCAL_DATA_ITEM VALUES (%1, 2, x'%2');")
                       .arg(localDataItemId)
                       .arg(QString::fromLatin1(data.toHex()));
        }
        rawExec(sql);
    }
};

TEST_F(StorageCacheSnapshotTest, CleanStopAndStartRestoreTheDerivedDataWhichThenAnswersLikeTheTables)
{
    readDerivedData();
    const QString before = textMessageCacheText();
    stop();
    EXPECT_EQ(snapshotIds().size(), 1);
    EXPECT_EQ(triggerCount(), kSnapshotTriggerCount);

    // Capturing begins before the start, since the snapshot is read, and any complaint logged,
    // while the cache is being created.
    LogCapture logs;
    start();
    EXPECT_TRUE(logs.texts(QtCriticalMsg).isEmpty()) << logs.texts().join('\n').toStdString();
    // The message hash and the room maps start empty; the saved members are back.
    EXPECT_EQ(textMessageCacheText(),
        QStringLiteral("m_textMessageHash.size()=0, m_textMessageIdToLastModifiedCache.size()=0, "
                       "m_unreadTextMessagesSummaryCache.size()=3, m_textMessageSummaryChecksumCache.size()=2, "
                       "m_userIdsByRoomIdCache.size()=0, m_discussionChartCache.size()=2, m_issueChartCache.size()=0"));
    // Guards the check above: had the caches stood at these sizes before the stop, it would not
    // show that some members are left out of the snapshot.
    EXPECT_NE(before, textMessageCacheText());
    endTurn();
    EXPECT_TRUE(snapshotIds().isEmpty());
    EXPECT_EQ(triggerCount(), 0);
    expectSameAnswers(m_cache.get(), m_storage, universe());

    // The restored data goes on following writes.
    addMessage(5, 2, 10, 4);
    // With message 5, a reply in room 10, these writes alter unread counts, the chart and the
    // checksums. A restored entry that missed one of them would now differ from the tables.
    m_cache->textMessageDao()->setAllTextMessagesInRoomRead(10, 1, 99);
    m_cache->userToRoomRelationDao()->deleteUserToRoomRelation(3, 10);
    expectSameAnswers(m_cache.get(), m_storage, universe());
}

TEST_F(StorageCacheSnapshotTest, ARowChangedBehindTheCacheBetweenStopAndStartRefusesTheSnapshot)
{
    readDerivedData();
    stop();
    ASSERT_EQ(snapshotIds().size(), 1);
    // A message read behind the server's back: the saved unread summaries are no longer true.
    rawExec(QStringLiteral("UPDATE TEXT_MESSAGE SET PROPERTIES = x'' WHERE TEXT_MESSAGE_ID = 4"));
    // Triggers live in the database file, so they fire for this other connection as well, and the
    // UPDATE takes the snapshot row with it.
    EXPECT_TRUE(snapshotIds().isEmpty());

    LogCapture logs;
    start();
    // A start that finds no snapshot is an ordinary case and logs nothing critical.
    EXPECT_TRUE(logs.texts(QtCriticalMsg).isEmpty());
    EXPECT_TRUE(textMessageCacheText().contains(QStringLiteral("m_unreadTextMessagesSummaryCache.size()=0")));
    endTurn();
    // The triggers that deleted the snapshot are gone too.
    EXPECT_EQ(triggerCount(), 0);
    expectSameAnswers(m_cache.get(), m_storage, universe());
}

TEST_F(StorageCacheSnapshotTest, SnapshotBytesHoldTheVersionThePayloadAndItsDigest)
{
    readDerivedData();
    const QByteArray bytes = impl()->toByteArray();
    ArgReader reader(bytes);
    EXPECT_EQ(reader.readInt16(), 1);
    const QByteArray payload = reader.readByteArray();
    EXPECT_EQ(reader.readByteArray(), QCryptographicHash::hash(payload, QCryptographicHash::Sha1));
    EXPECT_FALSE(reader.hasNext());
    // The 33 bytes around the payload are 3 for the version field, 5 for the payload's tag and
    // length, 5 for the digest's tag and length, and 20 for the SHA-1 digest.
    EXPECT_EQ(bytes.size(), payload.size() + 33);
    // The size is passed because the zeros inside would otherwise end the string early. The last
    // four bytes are then overwritten with the payload length, lowest byte first.
    QByteArray head("\x04\x01\x00\x18\0\0\0\0", 8);
    qToLittleEndian(qint32(payload.size()), head.data() + 4);
    EXPECT_EQ(bytes.left(8), head);
    EXPECT_EQ(bytes.mid(8 + payload.size(), 5), QByteArray("\x18\x14\0\0\0", 5));

    // Reading the bytes back and writing them again must give the same bytes, so the order in
    // which entries are written has to be stable.
    ASSERT_TRUE(impl()->fromByteArray(bytes));
    EXPECT_EQ(impl()->toByteArray(), bytes);
}

TEST_F(StorageCacheSnapshotTest, UnreadableSnapshotsAreLoggedDeletedAndLeaveEveryCacheEmpty)
{
    readDerivedData();
    const QByteArray good = impl()->toByteArray();
    QByteArray changedPayload = good;
    // Index 10 lies behind the 8 bytes of version and payload header, so the fields still parse
    // and the digest is what fails. Flipping one bit makes sure the byte differs.
    changedPayload[10] = char(changedPayload[10] ^ 1);
    ArgList version2;
    // Nothing follows the version number here, so the version has to be checked before the payload
    // is read.
    version2.appendInt16(2);
    struct Case {
        const char* name;
        QByteArray data;
        QString reason;
    };
    const QList<Case> cases {
        { "version 2", version2.toByteArray(), QStringLiteral("Wrong serialization version: 2 ,  1 expected") },
        { "payload changed", changedPayload, QStringLiteral("Checksum mismatch") },
        { "empty", QByteArray(), QString() },
        { "no ArgList", QByteArray("\x7f\x01", 2), QStringLiteral("Cannot create ArgList from QByteArray") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pass stops the cache left running by the one before; the row this stop writes is
        // then replaced by the bad one.
        stop();
        replaceSnapshotRows({ { 1000, c.data } });
        LogCapture logs;
        start();
        const QStringList critical = logs.texts(QtCriticalMsg);
        ASSERT_FALSE(critical.isEmpty());
        EXPECT_EQ(critical.last(), QStringLiteral("Can't deserialize StorageCacheImpl, app start may slow down"));
        // The specific reason is logged first and the general message last. The case without a
        // reason checks the general message alone.
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(critical.first().contains(c.reason)) << critical.first().toStdString();
        }
        EXPECT_TRUE(textMessageCacheText().contains(QStringLiteral("m_unreadTextMessagesSummaryCache.size()=0")));
        endTurn();
        EXPECT_TRUE(snapshotIds().isEmpty());
        readDerivedData();
    }
}

TEST_F(StorageCacheSnapshotTest, OnlyTheNewestOfSeveralSnapshotRowsIsRestoredAndAllAreDeleted)
{
    readDerivedData();
    const QByteArray full = impl()->toByteArray();
    // Emptying the caches first makes the second snapshot hold one unread summary, where the full
    // one holds three.
    m_cache->clearCache();
    m_cache->textMessageDao()->selectUnreadTextMessagesSummary(1);
    const QByteArray oneUser = impl()->toByteArray();
    stop();
    // Row 101 is written before row 100, so the size of 1 below shows that the highest id wins and
    // not the row inserted last.
    replaceSnapshotRows({ { 101, oneUser }, { 100, full } });

    start();
    EXPECT_TRUE(textMessageCacheText().contains(QStringLiteral("m_unreadTextMessagesSummaryCache.size()=1")));
    endTurn();
    EXPECT_TRUE(snapshotIds().isEmpty());
}

TEST_F(StorageCacheSnapshotTest, SavingTwiceLeavesOneRowWithANewIdAndNoSnapshotStartsWithoutTriggers)
{
    m_cache->saveCache();
    endTurn();
    const QStringList first = snapshotIds();
    m_cache->saveCache();
    endTurn();
    const QStringList second = snapshotIds();
    ASSERT_EQ(first.size(), 1);
    ASSERT_EQ(second.size(), 1);
    // A changed id shows that the second save wrote a new row and removed the old one, rather than
    // leaving the first in place.
    EXPECT_NE(first, second);
    EXPECT_EQ(triggerCount(), kSnapshotTriggerCount);
    // After a stop, an ordinary write fires a trigger and deletes the snapshot; the triggers
    // stay.
    stop();
    rawExec(QStringLiteral("INSERT INTO ROOM VALUES (30, 1, 'late', x'', 1, 2)"));
    EXPECT_TRUE(snapshotIds().isEmpty());
    EXPECT_EQ(triggerCount(), kSnapshotTriggerCount);

    LogCapture logs;
    start();
    endTurn();
    EXPECT_TRUE(logs.texts(QtCriticalMsg).isEmpty());
    EXPECT_EQ(triggerCount(), 0);
}

TEST_F(StorageCacheSnapshotTest, AFailedSnapshotWriteAtStopIsLoggedAndTheDatabaseIsStillClosed)
{
    readDerivedData();
    // Lets pending work finish, so that the DROP from another connection does not meet a lock.
    endTurn();
    rawExec(QStringLiteral("DROP TABLE LOCAL_DATA_ITEM"));
    {
        // The block ends the capture before the next start, whose messages are not part of this
        // check.
        LogCapture logs;
        stop();
        const QStringList critical = logs.texts(QtCriticalMsg);
        EXPECT_EQ(critical.filter(QStringLiteral("Can't save StorageCacheImpl:")).size(), 1)
            << critical.join('\n').toStdString();
    }
    start();
    EXPECT_EQ(m_cache->userDao()->selectAllUsers().size(), 3);
}

TEST_F(StorageCacheSnapshotTest, TextFormListsTheTenCachesInMemberOrder)
{
    // No derived data has been read yet, so the snapshot passed through this stop has nothing in
    // it and the sizes below are zero.
    stop();
    start();
    EXPECT_EQ(m_cache->toString(),
        QStringLiteral(
            "StorageCacheImpl[UserCache[0], UserPictureCache[0], RoomCache[], UserToRoomRelationCache[], "
            "TextMessageCache[m_textMessageHash.size()=0, m_textMessageIdToLastModifiedCache.size()=0, "
            "m_unreadTextMessagesSummaryCache.size()=0, m_textMessageSummaryChecksumCache.size()=0, "
            "m_userIdsByRoomIdCache.size()=0, m_discussionChartCache.size()=0, m_issueChartCache.size()=0], "
            "AttachmentCache[m_attachmentHash=AttachmentHash[m_hash.size()=0, "
            "m_textMessageIdToAttachmentIdsMap.size()=0], m_attachmentIdToLastModifiedCache.size()=0, "
            "m_attachmentSummaryChecksumCache.size()=0], AttachmentUploadTaskCache[0], "
            "AttachmentDownloadTaskCache[0], LocalDataItemCache[Empty], ServerPropertyCache[m_hash.size()=0]]"));
    // Reading all users and all relations loads just those two caches: 3 users, and 4 relations
    // from three in room 10 and one in room 20. RoomCache stays empty because no room was read.
    m_cache->userDao()->selectAllUsers();
    m_cache->userToRoomRelationDao()->selectAllUserToRoomRelations();
    EXPECT_TRUE(m_cache->toString().startsWith(
        QStringLiteral("StorageCacheImpl[UserCache[3], UserPictureCache[0], RoomCache[], "
                       "UserToRoomRelationCache[m_bundlePtr->toString()=UserToRoomRelationBundle[m_all.size()=4]]")))
        << m_cache->toString().toStdString();
}

} // namespace
