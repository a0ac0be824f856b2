// The unread state of the storage cache at an organisation's scale, in process: members who read
// nothing of rooms of many messages, each member's counts held (as after a first web room list).
//   one_room: 2,000 members of one room of 100,000 messages;
//   five_rooms: 5,000 members of five rooms of 50,000 messages each.
// Reported for each, beside what the same work costs the SQLite storage under the cache, in the
// same run:
//   the heap the held counts take, beside the figure a read position per member and room needs
//     (16 bytes a membership);
//   the first read of every member's counts from the table;
//   a post into the first room with every member held, against the storage's own insert;
//   one member's marks of 10,000 messages, written as the engine writes them (the message read,
//     then updated with the reader added), against the storage's own reads and updates;
//   the stop (the snapshot written) and the start (read back, then every member's counts asked),
//     beside writing and reading a blob of one read position per membership as the snapshot row.
// PELGAR_BENCH_UNREAD_SCALE divides the members and messages (2 for a quicker run).
#include "ArgReader.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDataType.h"
#include "Room.h"
#include "RoomDao.h"
#include "SqliteBenchSupport.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageProperties.h"
#include "TextMessageSet.h"
#include "UnreadTextMessagesSummary.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_cache/StorageCacheImpl.h"
#include "storage_cache/TextMessageCache.h"
#include "storage_cache/UnreadTextMessagesSummaryCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kPosts = 200;
constexpr qint64 kMarks = 10000;

struct Scale {
    qint64 members;
    qint64 rooms;
    qint64 messagesPerRoom;
};

Scale scaled(Scale scale)
{
    const char* divisor = std::getenv("PELGAR_BENCH_UNREAD_SCALE");
    const qint64 by = divisor != nullptr && std::atoi(divisor) > 1 ? std::atoi(divisor) : 1;
    return { scale.members / by, scale.rooms, scale.messagesPerRoom / by };
}

qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Members 1..N in rooms 1..R, all through the storage; the messages, nobody's read, straight into
// the table, room after room, authored by member 1 (read by its author, as a post is).
QString fill(const QTemporaryDir& dir, const Scale& scale)
{
    const QString path = dir.filePath(QStringLiteral("unread.db"));
    qint64 firstId = 0;
    {
        StorageImpl storage(path, nullptr);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (qint64 roomId = 1; roomId <= scale.rooms; ++roomId) {
            storage.roomDao()->insertOrReplaceRoom(
                Room(roomId, RoomType::Public, QStringLiteral("room %1").arg(roomId), RoomProperties(), now, now));
        }
        for (qint64 userId = 1; userId <= scale.members; ++userId) {
            storage.userDao()->insertOrReplaceUser(User(userId, QStringLiteral("member%1").arg(userId),
                QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), now, now));
            for (qint64 roomId = 1; roomId <= scale.rooms; ++roomId) {
                storage.userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                    UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
        }
        firstId = storage.textMessageDao()->nextTextMessageId();
        endBenchTurn(&storage);
    }
    RawConnection raw(path);
    raw.exec("BEGIN");
    sqlite3_stmt* insert = raw.prepare(kRawTextMessageInsertSql);
    TextMessageProperties properties;
    properties.textMessageReadTimestamps().insert(1, 1);
    const QByteArray propertyBytes = properties.toByteArray();
    const QByteArray text = benchText().toUtf8();
    qint64 textMessageId = firstId - 1;
    for (qint64 roomId = 1; roomId <= scale.rooms; ++roomId) {
        for (qint64 i = 0; i < scale.messagesPerRoom; ++i) {
            ++textMessageId;
            rawInsertTextMessage(insert, textMessageId, 1, roomId, text, propertyBytes, textMessageId, textMessageId);
        }
    }
    raw.exec("COMMIT");
    const QByteArray counter = QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3")
                                   .arg(textMessageId + 1)
                                   .toUtf8();
    raw.exec(counter.constData());
    return path;
}

TextMessage post(qint64 textMessageId, qint64 roomId)
{
    TextMessageProperties properties;
    properties.textMessageReadTimestamps().insert(1, textMessageId);
    return TextMessage(textMessageId, 1, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, benchText(),
        properties, textMessageId, textMessageId);
}

// What the engine does for each of a member's read marks: the message read, then written with
// the reader added.
void markAsTheEngineDoes(TextMessageDao* dao, qint64 readerUserId, qint64 firstId, qint64 count)
{
    for (qint64 id = firstId; id < firstId + count; ++id) {
        TextMessage textMessage = dao->selectTextMessageByTextMessageId(id);
        textMessage.properties().textMessageReadTimestamps().insert(readerUserId, id);
        textMessage.setLastModifiedUtcMillis(textMessage.lastModifiedUtcMillis() + 1);
        dao->updateTextMessage(textMessage);
    }
}

QList<qint64> memberIds(const Scale& scale)
{
    QList<qint64> ids;
    for (qint64 userId = 1; userId <= scale.members; ++userId) {
        ids.append(userId);
    }
    return ids;
}

// The heap the held counts take: the snapshot's section of them read into a cache of its own,
// where nothing else (the database's page cache, say) grows meanwhile.
qint64 heldCountsHeap(const QByteArray& snapshot)
{
    ArgReader outer(snapshot);
    outer.readInt16();
    ArgReader payload(outer.readByteArray());
    const QByteArray section = payload.readByteArray();
    malloc_trim(0);
    const qint64 before = heapInUse();
    auto counts = std::make_unique<storage_cache_impl::UnreadTextMessagesSummaryCache>(nullptr, nullptr);
    counts->fromByteArray(section);
    malloc_trim(0);
    const qint64 held = heapInUse() - before;
    benchmark::DoNotOptimize(counts->countCount());
    return held;
}

void runScale(benchmark::State& state, const Scale& scale)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QTemporaryDir dir;
    const QString path = fill(dir, scale);
    // The storage alone works on a copy of its own, so that the cache sees no row it did not write.
    const QString plainPath = dir.filePath(QStringLiteral("plain.db"));
    QFile::copy(path, plainPath);
    const QList<qint64> members = memberIds(scale);
    const qint64 memberships = scale.members * scale.rooms;
    for (auto _ : state) {
        auto* storage = new StorageImpl(path, nullptr);
        std::unique_ptr<StorageCache> cache(createStorageCache(storage, nullptr));
        endBenchTurn(storage);
        auto plain = std::make_unique<StorageImpl>(plainPath, nullptr);
        // The memberships are held before, as the server holds them once anyone logs in.
        cache->userToRoomRelationDao()->selectAllUserToRoomRelations();
        QElapsedTimer clock;
        clock.start();
        const QList<UnreadTextMessagesSummary> first
            = cache->textMessageDao()->selectUnreadTextMessagesSummaries(members);
        state.counters["first_counts_ms"] = msSince(clock);
        state.counters["unread_of_a_member"] = first.last().unreadTextMessagesCount(1);
        endBenchTurn(storage);

        // A post into room 1: every member's count follows it.
        const qint64 firstPostId = cache->textMessageDao()->nextTextMessageId();
        std::vector<double> cachePosts;
        std::vector<double> storagePosts;
        // Within one turn each, as posts that come together are written: the commit is not the post's.
        for (int i = 0; i < kPosts; ++i) {
            clock.restart();
            cache->textMessageDao()->insertTextMessage(post(firstPostId + i, 1));
            cachePosts.push_back(msSince(clock) * 1000);
        }
        endBenchTurn(storage);
        for (int i = 0; i < kPosts; ++i) {
            clock.restart();
            plain->textMessageDao()->insertTextMessage(post(firstPostId + i, 1));
            storagePosts.push_back(msSince(clock) * 1000);
        }
        endBenchTurn(plain.get());
        std::sort(cachePosts.begin(), cachePosts.end());
        std::sort(storagePosts.begin(), storagePosts.end());
        state.counters["post_median_us"] = cachePosts.at(cachePosts.size() / 2);
        state.counters["post_storage_median_us"] = storagePosts.at(storagePosts.size() / 2);

        // Member 2 marks the first messages, through the cache and through the storage alone.
        clock.restart();
        markAsTheEngineDoes(cache->textMessageDao(), 2, 1, kMarks);
        state.counters["marks_10000_ms"] = msSince(clock);
        endBenchTurn(storage);
        clock.restart();
        markAsTheEngineDoes(plain->textMessageDao(), 2, 1, kMarks);
        state.counters["marks_10000_storage_ms"] = msSince(clock);
        endBenchTurn(plain.get());
        state.counters["unread_of_the_marker"]
            = cache->textMessageDao()->selectUnreadTextMessagesSummary(2).unreadTextMessagesCount(1);

        // The stop: the snapshot written, the database closed.
        const QByteArray snapshot = static_cast<storage_cache_impl::StorageCacheImpl*>(cache.get())->toByteArray();
        clock.restart();
        cache.reset();
        state.counters["stop_ms"] = msSince(clock);
        state.counters["snapshot_KiB"] = double(snapshot.size()) / 1024.0;
        state.counters["held_counts_heap_KiB"] = double(heldCountsHeap(snapshot)) / 1024.0;
        state.counters["position_per_membership_KiB"] = double(memberships * 16) / 1024.0;

        // The start: the snapshot read back, then every member's counts asked, from memory.
        clock.restart();
        storage = new StorageImpl(path, nullptr);
        cache.reset(createStorageCache(storage, nullptr));
        state.counters["start_ms"] = msSince(clock);
        clock.restart();
        const QList<UnreadTextMessagesSummary> again
            = cache->textMessageDao()->selectUnreadTextMessagesSummaries(members);
        state.counters["counts_after_start_ms"] = msSince(clock);
        state.counters["unread_of_the_marker_after_start"] = again.at(1).unreadTextMessagesCount(1);
        endBenchTurn(storage);
        cache.reset();

        // Beside it: a read position per membership, written as the snapshot row at a stop of the
        // storage alone, and read back and deleted at its start.
        plain->localDataItemDao()->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
        endBenchTurn(plain.get());
        plain.reset();
        const QByteArray positions(memberships * 16, '\x01');
        clock.restart();
        {
            StorageImpl stopping(plainPath, nullptr);
            stopping.localDataItemDao()->insertOrReplaceLocalDataItem(LocalDataItem(
                stopping.localDataItemDao()->nextLocalDataItemId(), LocalDataItemDataType::StorageCache, positions));
        }
        state.counters["positions_write_ms"] = msSince(clock);
        clock.restart();
        {
            StorageImpl starting(plainPath, nullptr);
            benchmark::DoNotOptimize(
                starting.localDataItemDao()->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1));
            starting.localDataItemDao()->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
            state.counters["positions_read_ms"] = msSince(clock);
        }
        state.counters["stop_to_positions_write"]
            = state.counters["stop_ms"].value / state.counters["positions_write_ms"].value;
        state.counters["start_to_positions_read"]
            = state.counters["start_ms"].value / state.counters["positions_read_ms"].value;
    }
}

void BM_UnreadStateOneRoom(benchmark::State& state)
{
    runScale(state, scaled({ 2000, 1, 100000 }));
}
BENCHMARK(BM_UnreadStateOneRoom)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnreadStateFiveRooms(benchmark::State& state)
{
    runScale(state, scaled({ 5000, 5, 50000 }));
}
BENCHMARK(BM_UnreadStateFiveRooms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
