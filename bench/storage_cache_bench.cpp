// The storage cache against the SQLite storage it wraps (and raw sqlite3 for reads by id),
// in the same run: reads by id that hit and miss the message hash, the hash after read marks
// in a room of 1,000 active readers, the checksum of a 100,000-message room cold, warm and
// after one insert, and start-up with and without the snapshot for 10,000 users with unread
// summaries and 200,000 memberships. After the table, every Cache figure is printed as a
// multiple of its Impl counterpart.
#include "EntityIdRange.h"
#include "LocalDataItemDao.h"
#include "LocalDataItemDataType.h"
#include "Room.h"
#include "RoomDao.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "UnreadTextMessagesSummary.h"
#include "User.h"
#include "UserDao.h"
#include "UserSet.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_cache/TextMessageCache.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr qint64 kLargeRoomId = 1;
constexpr int kLargeRoomSize = 100000;
constexpr int kChecksumPageSize = 100;
constexpr int kHotSetSize = 10000;
constexpr int kActiveReaders = 1000;
constexpr int kReaderRoomSize = 10000;
constexpr int kReadsPerMark = 20;
constexpr int kStepsPerTurn = 100;
constexpr int kStartUsers = 10000;
constexpr int kStartRooms = 2000;
constexpr int kRoomsPerUser = 20;
constexpr int kMessagesPerStartRoom = 10;

void endTurn(StorageImpl* storage)
{
    while (storage->statementCache()->transactionAutomator()->isTransactionPending()) {
        QCoreApplication::processEvents();
    }
}

TextMessage benchMessage(qint64 textMessageId, qint64 userId, qint64 roomId)
{
    return TextMessage(textMessageId, userId, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("Weekly sync moved to Thursday 10:00, agenda: release notes, open issues."),
        TextMessageProperties(), textMessageId * 1000, textMessageId * 1000 + 1);
}

User benchUser(qint64 userId)
{
    return User(userId, QStringLiteral("user%1").arg(userId), QStringLiteral("hash"), UserStatus::Active, false,
        UserProperties(), 1, 1);
}

Room benchRoom(qint64 roomId)
{
    return Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), RoomProperties(), 1, 1);
}

// A database file in a temporary folder, filled once by the given function.
class BenchDatabase {
public:
    explicit BenchDatabase(const std::function<void(StorageImpl*)>& fill)
        : m_path(m_dir.filePath(QStringLiteral("bench.db")))
    {
        StorageImpl storage(m_path, nullptr);
        fill(&storage);
        endTurn(&storage);
    }

    const QString& path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// One user in one room of kLargeRoomSize messages.
const QString& largeRoomPath()
{
    static const BenchDatabase database([](StorageImpl* storage) {
        storage->userDao()->insertOrReplaceUser(benchUser(1));
        storage->roomDao()->insertOrReplaceRoom(benchRoom(kLargeRoomId));
        for (qint64 id = 1; id <= kLargeRoomSize; ++id) {
            storage->textMessageDao()->insertTextMessage(benchMessage(id, 1, kLargeRoomId));
            if (id % 1000 == 0) {
                endTurn(storage);
            }
        }
    });
    return database.path();
}

// A cache over a storage of its own on the file; the storage stays reachable. The snapshot
// that the cache leaves at its stop is removed again, triggers included, so that the next
// benchmark on the file starts from the same state.
struct CachedStorage {
    explicit CachedStorage(const QString& databasePath)
        : path(databasePath)
        , storage(new StorageImpl(databasePath, nullptr))
        , cache(createStorageCache(storage, nullptr))
    {
        // The start's snapshot delete opened a transaction; reads inside one skip SQLite's
        // per-statement locking, which would flatter the cache's misses.
        endTurn(storage);
    }
    ~CachedStorage()
    {
        cache.reset();
        StorageImpl cleaner(path, nullptr);
        cleaner.localDataItemDao()->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    }

    QString path;
    // Owned by the cache.
    StorageImpl* storage;
    std::unique_ptr<StorageCache> cache;
};

qint64 nextId(quint32* seed, int range)
{
    *seed = *seed * 1664525u + 1013904223u;
    return qint64(*seed % quint32(range)) + 1;
}

// Reads by id of kHotSetSize messages, all held: every read after the warm-up hits.
void BM_CacheReadByIdHit(benchmark::State& state)
{
    CachedStorage cached(largeRoomPath());
    TextMessageDao* dao = cached.cache->textMessageDao();
    for (qint64 id = 1; id <= kHotSetSize; ++id) {
        dao->selectTextMessageByTextMessageId(id);
    }
    quint32 seed = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dao->selectTextMessageByTextMessageId(nextId(&seed, kHotSetSize)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheReadByIdHit)->UseRealTime();

void BM_ImplReadByIdHit(benchmark::State& state)
{
    StorageImpl storage(largeRoomPath(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    quint32 seed = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dao->selectTextMessageByTextMessageId(nextId(&seed, kHotSetSize)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImplReadByIdHit)->UseRealTime();

// Ids walked in order over the whole room: ten times the hash's capacity, so every read
// misses and evicts.
void BM_CacheReadByIdMiss(benchmark::State& state)
{
    CachedStorage cached(largeRoomPath());
    TextMessageDao* dao = cached.cache->textMessageDao();
    qint64 id = 0;
    for (auto _ : state) {
        id = id % kLargeRoomSize + 1;
        benchmark::DoNotOptimize(dao->selectTextMessageByTextMessageId(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheReadByIdMiss)->UseRealTime();

void BM_ImplReadByIdMiss(benchmark::State& state)
{
    StorageImpl storage(largeRoomPath(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    qint64 id = 0;
    for (auto _ : state) {
        id = id % kLargeRoomSize + 1;
        benchmark::DoNotOptimize(dao->selectTextMessageByTextMessageId(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImplReadByIdMiss)->UseRealTime();

void BM_RawReadById(benchmark::State& state)
{
    sqlite3* connection = nullptr;
    sqlite3_open_v2(largeRoomPath().toUtf8().constData(), &connection, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(connection, "SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?", -1, &select, nullptr);
    quint32 seed = 1;
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, nextId(&seed, kHotSetSize));
        if (sqlite3_step(select) != SQLITE_ROW) {
            state.SkipWithError("no row");
            break;
        }
        benchmark::DoNotOptimize(sqlite3_column_blob(select, 6));
        benchmark::DoNotOptimize(sqlite3_column_blob(select, 7));
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(connection);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawReadById)->UseRealTime();

// kActiveReaders members of one room of kReaderRoomSize messages.
const QString& readerRoomPath()
{
    static const BenchDatabase database([](StorageImpl* storage) {
        storage->roomDao()->insertOrReplaceRoom(benchRoom(1));
        for (qint64 userId = 1; userId <= kActiveReaders; ++userId) {
            storage->userDao()->insertOrReplaceUser(benchUser(userId));
            storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, 1, UserToRoomRelationProperties()));
        }
        for (qint64 id = 1; id <= kReaderRoomSize; ++id) {
            storage->textMessageDao()->insertTextMessage(benchMessage(id, 1 + id % kActiveReaders, 1));
        }
    });
    return database.path();
}

// One step of the room's traffic: the next of the readers marks one of the newest messages
// read, then kReadsPerMark of the newest messages are read by id (what the server reads to
// build events and answers for the room's clients). Without marks, the same reads only.
template <typename Storage>
void readerRoomTraffic(
    benchmark::State& state, Storage* storage, bool marks, qint64* hits, const std::function<qint64()>& heldCount)
{
    TextMessageDao* dao = storage->textMessageDao();
    quint32 seed = 7;
    qint64 reader = 0;
    qint64 reads = 0;
    qint64 steps = 0;
    for (auto _ : state) {
        if (marks) {
            reader = reader % kActiveReaders + 1;
            const qint64 marked = kReaderRoomSize - nextId(&seed, kReadsPerMark) + 1;
            dao->setTextMessagesReadTimestamp(FlatSet<qint64> { marked }, reader, 5);
        }
        for (int i = 0; i < kReadsPerMark; ++i) {
            const qint64 before = heldCount ? heldCount() : 0;
            benchmark::DoNotOptimize(dao->selectTextMessageByTextMessageId(kReaderRoomSize - i));
            *hits += heldCount && heldCount() == before ? 1 : 0;
            ++reads;
        }
        // Many marks share one event-loop turn, so that commits do not hide what memory costs.
        if (++steps % kStepsPerTurn == 0) {
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    if (heldCount) {
        state.counters["hit_rate"] = reads == 0 ? 0.0 : double(*hits) / double(reads);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CacheReaderRoom(benchmark::State& state)
{
    const bool marks = state.range(0) != 0;
    CachedStorage cached(readerRoomPath());
    auto* messages = static_cast<storage_cache_impl::TextMessageCache*>(cached.cache->textMessageDao());
    qint64 hits = 0;
    readerRoomTraffic(state, cached.cache.get(), marks, &hits, [messages] { return messages->heldTextMessageCount(); });
    state.SetLabel(marks ? "one read mark per step" : "no read marks");
}
BENCHMARK(BM_CacheReaderRoom)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ImplReaderRoom(benchmark::State& state)
{
    const bool marks = state.range(0) != 0;
    StorageImpl storage(readerRoomPath(), nullptr);
    qint64 hits = 0;
    readerRoomTraffic(state, &storage, marks, &hits, nullptr);
    state.SetLabel(marks ? "one read mark per step" : "no read marks");
}
BENCHMARK(BM_ImplReaderRoom)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What one read mark costs when the hash is full: the mark itself plus dropping the marked
// message from the 10,240 held, against the mark alone.
void BM_CacheReadMarkOnFullHash(benchmark::State& state)
{
    CachedStorage cached(largeRoomPath());
    TextMessageDao* dao = cached.cache->textMessageDao();
    qint64 reader = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (qint64 id = 1; id <= storage_cache_impl::TextMessageCache::kTextMessageHashCapacity; ++id) {
            dao->selectTextMessageByTextMessageId(id);
        }
        state.ResumeTiming();
        dao->setTextMessagesReadTimestamp(FlatSet<qint64> { 1 }, ++reader, 5);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheReadMarkOnFullHash)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ImplReadMarkOnFullHash(benchmark::State& state)
{
    StorageImpl storage(largeRoomPath(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    qint64 reader = 0;
    for (auto _ : state) {
        dao->setTextMessagesReadTimestamp(FlatSet<qint64> { 1 }, ++reader, 5);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImplReadMarkOnFullHash)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The summary checksum of the 100,000-message room: cold (the room's map read from the table
// and hashed), warm (held), and after one insert into the room (hashed again from memory).
void BM_CacheChecksum(benchmark::State& state)
{
    const int mode = int(state.range(0));
    CachedStorage cached(largeRoomPath());
    TextMessageDao* dao = cached.cache->textMessageDao();
    dao->selectTextMessagePagesChecksum(kLargeRoomId, kChecksumPageSize);
    qint64 nextMessageId = dao->selectAllTextMessageIds().last();
    for (auto _ : state) {
        if (mode != 1) {
            state.PauseTiming();
            if (mode == 0) {
                cached.cache->clearCache();
            } else {
                dao->insertTextMessage(benchMessage(++nextMessageId, 1, kLargeRoomId));
            }
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(dao->selectTextMessagePagesChecksum(kLargeRoomId, kChecksumPageSize));
    }
    if (mode == 2) {
        // The room goes back to its size for the next benchmark.
        dao->deleteTextMessagesByRoomIdAndRange(kLargeRoomId, EntityIdRange(kLargeRoomSize + 1, nextMessageId));
    }
    state.SetLabel(mode == 0 ? "cold" : mode == 1 ? "warm" : "after one insert");
    state.SetItemsProcessed(state.iterations() * kLargeRoomSize);
}
BENCHMARK(BM_CacheChecksum)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ImplChecksum(benchmark::State& state)
{
    StorageImpl storage(largeRoomPath(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dao->selectTextMessagePagesChecksum(kLargeRoomId, kChecksumPageSize));
    }
    state.SetItemsProcessed(state.iterations() * kLargeRoomSize);
}
BENCHMARK(BM_ImplChecksum)->UseRealTime()->Unit(benchmark::kMicrosecond);

// kStartUsers users, each in kRoomsPerUser of kStartRooms rooms (200,000 memberships), every
// room with kMessagesPerStartRoom messages nobody has read.
const QString& startPath()
{
    static const BenchDatabase database([](StorageImpl* storage) {
        for (qint64 roomId = 1; roomId <= kStartRooms; ++roomId) {
            storage->roomDao()->insertOrReplaceRoom(benchRoom(roomId));
        }
        for (qint64 userId = 1; userId <= kStartUsers; ++userId) {
            storage->userDao()->insertOrReplaceUser(benchUser(userId));
            for (qint64 k = 0; k < kRoomsPerUser; ++k) {
                storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(UserToRoomRelation(
                    userId, (userId * 7 + k * 101) % kStartRooms + 1, UserToRoomRelationProperties()));
            }
            if (userId % 500 == 0) {
                endTurn(storage);
            }
        }
        qint64 textMessageId = 0;
        for (qint64 roomId = 1; roomId <= kStartRooms; ++roomId) {
            for (int i = 0; i < kMessagesPerStartRoom; ++i) {
                ++textMessageId;
                storage->textMessageDao()->insertTextMessage(benchMessage(textMessageId, 1, roomId));
            }
        }
    });
    return database.path();
}

// The same file after a clean stop of a cache that held every user's unread summary.
const QString& startWithSnapshotPath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = dir.filePath(QStringLiteral("snapshot.db"));
        QFile::copy(startPath(), copy);
        StorageCache* cache = createStorageCache(new StorageImpl(copy, nullptr), nullptr);
        for (qint64 userId = 1; userId <= kStartUsers; ++userId) {
            cache->textMessageDao()->selectUnreadTextMessagesSummary(userId);
        }
        delete cache;
        return copy;
    }();
    return path;
}

// What a start costs until every user has an answer: the storage, the cache with its
// snapshot, all users, all memberships and every user's unread summary.
template <typename Open> void startUp(benchmark::State& state, const QString& source, const Open& open)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("start.db"));
    qint64 unread = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::copy(source, path);
        state.ResumeTiming();
        Storage* storage = open(path);
        benchmark::DoNotOptimize(storage->userDao()->selectAllUsers());
        benchmark::DoNotOptimize(storage->userToRoomRelationDao()->selectAllUserToRoomRelations());
        for (qint64 userId = 1; userId <= kStartUsers; ++userId) {
            unread += storage->textMessageDao()->selectUnreadTextMessagesSummary(userId).unreadTextMessagesCount(
                (userId * 7) % kStartRooms + 1);
        }
        state.PauseTiming();
        delete storage;
        state.ResumeTiming();
    }
    state.counters["unread"] = double(unread) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_CacheStartUp(benchmark::State& state)
{
    const bool withSnapshot = state.range(0) != 0;
    startUp(state, withSnapshot ? startWithSnapshotPath() : startPath(),
        [](const QString& path) -> Storage* { return createStorageCache(new StorageImpl(path, nullptr), nullptr); });
    state.SetLabel(withSnapshot ? "with snapshot" : "without snapshot");
}
BENCHMARK(BM_CacheStartUp)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImplStartUp(benchmark::State& state)
{
    startUp(state, startPath(), [](const QString& path) -> Storage* { return new StorageImpl(path, nullptr); });
}
BENCHMARK(BM_ImplStartUp)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The usual table, then each Cache time as a multiple of the Impl time with the same name
// and arguments, or of the first Impl run of that name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred) {
                const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                m_seconds.emplace_back(run.benchmark_name(), seconds);
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nCache time / Impl time (below 1: the cache is faster)\n");
        static const std::string kCache = "BM_Cache";
        for (const auto& [name, seconds] : m_seconds) {
            if (name.rfind(kCache, 0) != 0) {
                continue;
            }
            const std::string implName = "BM_Impl" + name.substr(kCache.size());
            const std::string implFamily = implName.substr(0, implName.find('/'));
            double implSeconds = -1;
            for (const auto& [candidate, candidateSeconds] : m_seconds) {
                if (candidate == implName
                    || (implSeconds < 0 && candidate.substr(0, candidate.find('/')) == implFamily)) {
                    implSeconds = candidateSeconds;
                }
            }
            if (implSeconds > 0) {
                std::printf("%-48s %12.4f\n", name.c_str(), seconds / implSeconds);
            }
        }
    }

private:
    std::vector<std::pair<std::string, double>> m_seconds;
};

} // namespace

int main(int argc, char** argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
