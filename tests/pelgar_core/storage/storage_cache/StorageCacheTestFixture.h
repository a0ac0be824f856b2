/*
 * Sets up a storage cache over a SQLite storage on a scratch file and checks, read by read, that
 * both give the same answers. The fixture keeps the cache and a plain pointer to the storage
 * inside it, so a test can write through the cache and then ask either one. Answers without an
 * equality of their own are turned into text first. The raw helpers open the file on a separate
 * connection and so see committed data, which is why tests call endTurn before using them on a
 * running cache. Stop, then start, reopens the same file.
 */
#pragma once

#include "Attachment.h"
#include "AttachmentDao.h"
#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskDao.h"
#include "AttachmentSet.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskDao.h"
#include "DiscussionChart.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "RoomDao.h"
#include "RoomSet.h"
#include "ServerProperty.h"
#include "ServerPropertyDao.h"
#include "ServerPropertyType.h"
#include "StorageTestFixture.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageSet.h"
#include "TimeRange.h"
#include "UnreadTextMessagesSummary.h"
#include "UserDao.h"
#include "UserPicture.h"
#include "UserPictureDao.h"
#include "UserSet.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_cache/StorageCacheImpl.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

// Text forms that show every field, for comparing answers (the records have no equality).
namespace storage_cache_test {

// The hash is added by itself, so that two users differing in nothing else still compare as
// different.
inline QString textOf(const User& user)
{
    return user.toString() + QStringLiteral(" hash=") + user.passwordHash();
}

// Users are joined in the order of the set, so a different order counts as a different answer.
inline QString textOf(const UserSet& users)
{
    QStringList texts;
    for (const User& user : users) {
        texts.append(textOf(user));
    }
    return texts.join(QLatin1Char('\n'));
}

// A null relation gets a text of its own; another one is put into a set of one element to use the
// set's text form.
inline QString textOf(const UserToRoomRelation& relation)
{
    return relation.isNull() ? QStringLiteral("null") : UserToRoomRelationSet({ relation }).toString();
}

// The tasks are not sorted, so the cache has to return them in the same order as the table.
inline QString textOf(const QList<AttachmentUploadTask>& tasks)
{
    QStringList texts;
    for (const AttachmentUploadTask& task : tasks) {
        texts.append(task.toString());
    }
    return texts.join(QLatin1Char('\n'));
}

inline QString textOf(const QList<AttachmentDownloadTask>& tasks)
{
    QStringList texts;
    for (const AttachmentDownloadTask& task : tasks) {
        texts.append(task.toString());
    }
    return texts.join(QLatin1Char('\n'));
}

// Gives one line such as "S:1,2 rooms=10 users=1 assignees=", where S stands for a status name.
// Empty sets leave their label with nothing behind it.
inline QString textOf(const IssueChart& chart)
{
    QStringList statuses;
    // One local serves both cbegin and cend; calling the getter twice could give iterators into
    // two different temporaries.
    const auto byStatus = chart.issueIdsByIssueStatus();
    for (auto it = byStatus.cbegin(); it != byStatus.cend(); ++it) {
        QStringList ids;
        for (const qint64 id : it.value()) {
            ids.append(QString::number(id));
        }
        statuses.append(it.key().name() + QLatin1Char(':') + ids.join(QLatin1Char(',')));
    }
    // Sorting the finished texts makes the result independent of the order in which the statuses
    // were walked.
    statuses.sort();
    auto join = [](const FlatSet<qint64>& ids) {
        QStringList texts;
        for (const qint64 id : ids) {
            texts.append(QString::number(id));
        }
        return texts.join(QLatin1Char(','));
    };
    return statuses.join(QLatin1Char(' ')) + QStringLiteral(" rooms=") + join(chart.roomIds())
        + QStringLiteral(" users=") + join(chart.userIds()) + QStringLiteral(" assignees=")
        + join(chart.issueAssignees());
}

// The ids and values that the answers are compared over.
struct Universe {
    // A list left empty makes the loops over it run zero times, so a test fills in just what it
    // uses. Ids that do not exist are worth adding, because a cache must also agree on what is not
    // there.
    QList<qint64> userIds;
    QStringList userNames;
    QList<qint64> roomIds;
    QList<qint64> textMessageIds;
    QList<qint64> attachmentIds;
    // Size 1 puts each entry on its own page, 3 can leave a last page partly filled, and 100 is
    // meant to take in small rooms whole. Size 0 is the edge where both sides still have to agree.
    QList<int> pageSizes { 0, 1, 3, 100 };
};

// Every read of every data-access object answers the same through the cache as through the
// storage it wraps, which reads the same file. The one documented difference: through the
// cache a user without rooms has no roommates, where the table gives the user itself.
inline void expectSameAnswers(Storage* cache, Storage* storage, const Universe& universe)
{
    // Adds this text to failures below, which are otherwise reported at lines in this shared
    // function.
    SCOPED_TRACE("comparing the cache with the storage");
    UserDao* cachedUsers = cache->userDao();
    UserDao* users = storage->userDao();
    EXPECT_EQ(textOf(cachedUsers->selectAllUsers()), textOf(users->selectAllUsers()));
    EXPECT_EQ(textOf(cachedUsers->selectUsersByIsAdmin(true)), textOf(users->selectUsersByIsAdmin(true)));
    EXPECT_EQ(textOf(cachedUsers->selectUsersByIsAdmin(false)), textOf(users->selectUsersByIsAdmin(false)));
    for (const qint64 userId : universe.userIds) {
        EXPECT_EQ(textOf(cachedUsers->selectUserByUserId(userId)), textOf(users->selectUserByUserId(userId)));
    }
    for (const QString& userName : universe.userNames) {
        EXPECT_EQ(textOf(cachedUsers->selectUserByUserName(userName)), textOf(users->selectUserByUserName(userName)))
            << userName.toStdString();
    }

    RoomDao* cachedRooms = cache->roomDao();
    RoomDao* rooms = storage->roomDao();
    EXPECT_EQ(cachedRooms->selectAllRooms().toString(), rooms->selectAllRooms().toString());
    for (const qint64 roomId : universe.roomIds) {
        EXPECT_EQ(cachedRooms->selectRoomByRoomId(roomId).toString(), rooms->selectRoomByRoomId(roomId).toString());
    }

    UserToRoomRelationDao* cachedRelations = cache->userToRoomRelationDao();
    UserToRoomRelationDao* relations = storage->userToRoomRelationDao();
    EXPECT_EQ(cachedRelations->selectAllUserToRoomRelations().toString(),
        relations->selectAllUserToRoomRelations().toString());
    // The list names each room twice, so both sides have to treat duplicate ids alike.
    EXPECT_EQ(cachedRelations->selectUserToRoomRelationsByRoomIds(universe.roomIds + universe.roomIds).toString(),
        relations->selectUserToRoomRelationsByRoomIds(universe.roomIds + universe.roomIds).toString());
    for (const qint64 userId : universe.userIds) {
        // The storage's relations decide which roommates are expected. Taking them from the cache
        // would let a cache that had lost the user's rooms excuse its own empty answer.
        const UserToRoomRelationSet ofUser = relations->selectUserToRoomRelationsByUserId(userId);
        EXPECT_EQ(cachedRelations->selectUserToRoomRelationsByUserId(userId).toString(), ofUser.toString());
        const FlatSet<qint64> roommates
            = ofUser.isEmpty() ? FlatSet<qint64>() : relations->selectRoommateUserIds(userId);
        EXPECT_EQ(cachedRelations->selectRoommateUserIds(userId).list(), roommates.list()) << "roommates of " << userId;
        for (const qint64 roomId : universe.roomIds) {
            EXPECT_EQ(textOf(cachedRelations->selectUserToRoomRelation(userId, roomId)),
                textOf(relations->selectUserToRoomRelation(userId, roomId)));
        }
    }
    for (const qint64 roomId : universe.roomIds) {
        EXPECT_EQ(cachedRelations->selectUserToRoomRelationsByRoomId(roomId).toString(),
            relations->selectUserToRoomRelationsByRoomId(roomId).toString());
    }

    UserPictureDao* cachedPictures = cache->userPictureDao();
    UserPictureDao* pictures = storage->userPictureDao();
    // Pictures are compared by count and by a checksum over the given users, not one by one.
    EXPECT_EQ(cachedPictures->selectUserPictureCount(), pictures->selectUserPictureCount());
    EXPECT_EQ(cachedPictures->selectUserPicturesChecksumByUserIds(universe.userIds),
        pictures->selectUserPicturesChecksumByUserIds(universe.userIds));

    TextMessageDao* cachedMessages = cache->textMessageDao();
    TextMessageDao* messages = storage->textMessageDao();
    const FlatSet<qint64> messageIds(universe.textMessageIds);
    EXPECT_EQ(cachedMessages->selectTextMessageCount(), messages->selectTextMessageCount());
    EXPECT_EQ(cachedMessages->selectAllTextMessageIds().list(), messages->selectAllTextMessageIds().list());
    EXPECT_EQ(cachedMessages->selectTextMessagesByTextMessageIds(messageIds).list(),
        messages->selectTextMessagesByTextMessageIds(messageIds).list());
    // Messages have an equality of their own, so they are compared directly and not through a text
    // form.
    for (const qint64 textMessageId : universe.textMessageIds) {
        EXPECT_EQ(cachedMessages->selectTextMessageByTextMessageId(textMessageId),
            messages->selectTextMessageByTextMessageId(textMessageId))
            << "message " << textMessageId;
    }
    for (const qint64 userId : universe.userIds) {
        EXPECT_EQ(cachedMessages->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCountByRoomId(),
            messages->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCountByRoomId())
            << "unread of " << userId;
        EXPECT_EQ(cachedMessages->selectTextMessageIdsByUserId(userId).list(),
            messages->selectTextMessageIdsByUserId(userId).list());
    }
    // Read together, one asked twice and one who is nobody: each the same as read alone.
    QList<qint64> askers = universe.userIds;
    // Users 1 to 4 become the askers 1, 2, 3, 4, 1, 1000000, which must bring six answers in that
    // order. With no users, value(0) gives 0 where at(0) would be out of range.
    askers.append(universe.userIds.value(0));
    askers.append(1000000);
    // Both objects are tested here, since the storage has its own way of reading several users
    // together. Either one is measured against single reads from the storage.
    for (TextMessageDao* dao : { cachedMessages, messages }) {
        const QList<UnreadTextMessagesSummary> together = dao->selectUnreadTextMessagesSummaries(askers);
        // Stops here on a wrong size, because at(i) below needs an answer for each asker. The
        // return leaves this function only, and the calling test goes on.
        ASSERT_EQ(together.size(), askers.size());
        for (qsizetype i = 0; i < askers.size(); ++i) {
            EXPECT_EQ(together.at(i).userId(), askers.at(i));
            EXPECT_EQ(together.at(i).unreadTextMessagesCountByRoomId(),
                messages->selectUnreadTextMessagesSummary(askers.at(i)).unreadTextMessagesCountByRoomId())
                << "unread of " << askers.at(i) << " read together";
        }
    }
    const FlatSet<qint64> roomIds(universe.roomIds);
    for (const TextMessageType& type : TextMessageType::values()) {
        EXPECT_EQ(cachedMessages->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, type).list(),
            messages->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, type).list());
    }
    // The first two queries differ in the last flag alone. The third names the first room; with no
    // rooms, mid gives an empty list and it becomes the same as the first.
    const QList<IssueChartQuery> queries {
        IssueChartQuery({}, {}, {}, {}, {}, {}, false),
        IssueChartQuery({}, {}, {}, {}, {}, {}, true),
        IssueChartQuery({}, FlatSet<qint64>(universe.roomIds.mid(0, 1)), {}, {}, {}, {}, false),
    };
    for (const IssueChartQuery& query : queries) {
        EXPECT_EQ(textOf(cachedMessages->selectIssueSummaries(query)), textOf(messages->selectIssueSummaries(query)));
    }
    for (const qint64 roomId : universe.roomIds) {
        SCOPED_TRACE(QStringLiteral("room %1").arg(roomId).toStdString());
        EXPECT_EQ(cachedMessages->selectTextMessageIdToLastModifiedByRoomId(roomId),
            messages->selectTextMessageIdToLastModifiedByRoomId(roomId));
        // Starting at 2 makes the range cut into small test data: message 1 falls outside, so a
        // cache that returned its whole map for the room would be noticed.
        const EntityIdRange range(2, 9);
        EXPECT_EQ(cachedMessages->selectTextMessageIdToLastModifiedByRoomIdAndRange(roomId, range),
            messages->selectTextMessageIdToLastModifiedByRoomIdAndRange(roomId, range));
        // The same room is asked with several page sizes in a row, so a checksum kept for one size
        // must not be returned for another.
        for (const int pageSize : universe.pageSizes) {
            EXPECT_EQ(cachedMessages->selectTextMessagePagesChecksum(roomId, pageSize),
                messages->selectTextMessagePagesChecksum(roomId, pageSize));
        }
        EXPECT_EQ(cachedMessages->selectDistinctUserIdsByRoomId(roomId).list(),
            messages->selectDistinctUserIdsByRoomId(roomId).list());
        // The charts are compared in their serialized form, so the order of the entries inside
        // counts as well.
        EXPECT_EQ(cachedMessages->selectDiscussionChartByRoomId(roomId).toByteArray(),
            messages->selectDiscussionChartByRoomId(roomId).toByteArray());
        EXPECT_EQ(cachedMessages->selectLastTopLevelTextMessageByRoomId(roomId),
            messages->selectLastTopLevelTextMessageByRoomId(roomId));
        EXPECT_EQ(cachedMessages->selectLatestTextMessagesInRoom(roomId, 0, 5).list(),
            messages->selectLatestTextMessagesInRoom(roomId, 0, 5).list());
        // Messages made with times of 100 per id, as in the snapshot tests, lie well inside this
        // range.
        EXPECT_EQ(cachedMessages->selectTopLevelTextMessageIdRangeByTimeRange(roomId, TimeRange(0, 10000)),
            messages->selectTopLevelTextMessageIdRangeByTimeRange(roomId, TimeRange(0, 10000)));
    }

    AttachmentDao* cachedAttachments = cache->attachmentDao();
    AttachmentDao* attachments = storage->attachmentDao();
    const FlatSet<qint64> attachmentIds(universe.attachmentIds);
    EXPECT_EQ(cachedAttachments->selectAttachmentCount(), attachments->selectAttachmentCount());
    EXPECT_EQ(cachedAttachments->selectAttachmentsByAttachmentIds(attachmentIds).toString(),
        attachments->selectAttachmentsByAttachmentIds(attachmentIds).toString());
    for (const qint64 attachmentId : universe.attachmentIds) {
        EXPECT_EQ(cachedAttachments->selectAttachmentByAttachmentId(attachmentId).toString(),
            attachments->selectAttachmentByAttachmentId(attachmentId).toString());
    }
    for (const qint64 textMessageId : universe.textMessageIds) {
        EXPECT_EQ(cachedAttachments->selectAttachmentsByTextMessageId(textMessageId).toString(),
            attachments->selectAttachmentsByTextMessageId(textMessageId).toString());
    }
    for (const qint64 userId : universe.userIds) {
        EXPECT_EQ(cachedAttachments->selectAttachmentIdsByUserId(userId).list(),
            attachments->selectAttachmentIdsByUserId(userId).list());
    }
    for (const qint64 roomId : universe.roomIds) {
        EXPECT_EQ(cachedAttachments->selectAttachmentIdToLastModifiedByRoomId(roomId),
            attachments->selectAttachmentIdToLastModifiedByRoomId(roomId));
        // The same lower cut as for messages: attachment 1 is outside the range.
        EXPECT_EQ(cachedAttachments->selectAttachmentIdToLastModifiedByRoomIdAndRange(roomId, EntityIdRange(2, 9)),
            attachments->selectAttachmentIdToLastModifiedByRoomIdAndRange(roomId, EntityIdRange(2, 9)));
        for (const int pageSize : universe.pageSizes) {
            EXPECT_EQ(cachedAttachments->selectAttachmentPagesChecksum(roomId, pageSize),
                attachments->selectAttachmentPagesChecksum(roomId, pageSize));
        }
    }

    EXPECT_EQ(textOf(cache->attachmentUploadTaskDao()->selectAllAttachmentUploadTasks()),
        textOf(storage->attachmentUploadTaskDao()->selectAllAttachmentUploadTasks()));
    EXPECT_EQ(textOf(cache->attachmentDownloadTaskDao()->selectAllAttachmentDownloadTasks()),
        textOf(storage->attachmentDownloadTaskDao()->selectAllAttachmentDownloadTasks()));
    for (const qint64 attachmentId : universe.attachmentIds) {
        EXPECT_EQ(cache->attachmentUploadTaskDao()->selectAttachmentUploadTaskByAttachmentId(attachmentId).toString(),
            storage->attachmentUploadTaskDao()->selectAttachmentUploadTaskByAttachmentId(attachmentId).toString());
        EXPECT_EQ(
            cache->attachmentDownloadTaskDao()->selectAttachmentDownloadTaskByAttachmentId(attachmentId).toString(),
            storage->attachmentDownloadTaskDao()->selectAttachmentDownloadTaskByAttachmentId(attachmentId).toString());
    }
    // Goes through the types and not the stored rows, so a property that was never set is compared
    // too.
    for (const ServerPropertyType& type : ServerPropertyType::values()) {
        EXPECT_EQ(cache->serverPropertyDao()->selectServerPropertyByType(type),
            storage->serverPropertyDao()->selectServerPropertyByType(type));
    }
    // Pointers are compared here, not answers: the cache hands out the storage's own object, so
    // session snapshots pass it by with nothing kept in memory.
    EXPECT_EQ(cache->userSessionSnapshotDao(), storage->userSessionSnapshotDao());
    EXPECT_EQ(cache->databaseFilePathName(), storage->databaseFilePathName());
}

} // namespace storage_cache_test

// A storage cache over a SQLite storage on a fresh file; the wrapped storage stays reachable
// for comparing answers and for the transaction automaton.
class StorageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is chosen once for each test, so later starts within the test open the same
        // file again.
        m_databasePath = test_support::makeScratchDir(QStringLiteral("cache")) + QStringLiteral("/db/pelgar.db");
        start();
    }

    // May follow a stop made by the test itself; resetting an empty pointer does nothing.
    void TearDown() override { stop(); }

    // Call stop first if a cache is running. The new storage opens the file before reset destroys
    // the old cache, so without that stop two storages would be on one file for a while.
    void start()
    {
        auto* storage = new StorageImpl(m_databasePath, nullptr);
        m_storage = storage;
        m_cache.reset(createStorageCache(storage, nullptr));
    }

    // A clean stop: the snapshot is written and the file closed.
    void stop()
    {
        m_cache.reset();
        // The storage went with the cache, so the plain pointer must not be kept. Until the next
        // start, endTurn and impl cannot be used, while the raw helpers still work because they
        // open the file themselves.
        m_storage = nullptr;
    }

    void restart()
    {
        stop();
        start();
    }

    // Lets the event loop run until the storage has no transaction pending, so that other
    // connections can see the writes. It needs a started storage. If the wait fails, the assertion
    // leaves this helper and marks the test as failed, but the test's next lines still run.
    void endTurn()
    {
        ASSERT_TRUE(
            runUntil([this] { return !m_storage->statementCache()->transactionAutomator()->isTransactionPending(); }));
    }

    // The cast is unchecked and relies on createStorageCache making this type. The object stays
    // owned by m_cache, so the pointer is good until the next stop.
    storage_cache_impl::StorageCacheImpl* impl() const
    {
        return static_cast<storage_cache_impl::StorageCacheImpl*>(m_cache.get());
    }

    QStringList raw(const QString& sql) const { return rawRows(m_databasePath, sql); }

    // A change made behind the server's back, by another connection.
    void rawExec(const QString& sql) const
    {
        sqlite3* connection = nullptr;
        // Without the create flag a missing file is an error, where it would otherwise be made as
        // a new empty database.
        ASSERT_EQ(sqlite3_open_v2(m_databasePath.toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        char* error = nullptr;
        // Runs several statements separated by semicolons, one after the other, and ends at the
        // first that fails. Outside an explicit transaction each commits by itself.
        const int result = sqlite3_exec(connection, sql.toUtf8().constData(), nullptr, nullptr, &error);
        EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << " in " << sql.toStdString();
        // SQLite allocates the message, so it has to be freed by SQLite; after a success the
        // pointer is still null, which this call accepts.
        sqlite3_free(error);
        sqlite3_close(connection);
    }

    // Counts the triggers of the whole database, whatever table they belong to, so a test can
    // expect exactly 0 once a start has dropped them.
    int triggerCount() const
    {
        return raw(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema WHERE type = 'trigger'")).value(0).toInt();
    }

    // Type 2 marks the snapshot rows. The query sets no order, so with several rows the position
    // in the list means nothing.
    QStringList snapshotIds() const
    {
        return raw(QStringLiteral("SELECT LOCAL_DATA_ITEM_ID FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = 2"));
    }

    QString m_databasePath;
    // Owned by the cache.
    StorageImpl* m_storage = nullptr;
    std::unique_ptr<StorageCache> m_cache;
};
