// Text messages through the engine over the SQLite storage, side by side in the same run with
// the data access alone and raw sqlite3 doing the same inserts on the same file layout: one
// and 1,000 messages per event-loop turn, in rooms of 2 and of 100 members; then the deletion
// of a room of 10,000 messages against the raw statements that remove the same rows. After
// the table, every Engine and Dao figure is printed as a share of its Raw counterpart.
#include "Room.h"
#include "RoomDao.h"
#include "RoomEngine.h"
#include "SqliteBenchSupport.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"
#include "engine_impl/EngineImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

// The three insert benchmarks run with the same argument pairs, each on a new EngineBenchDatabase
// whose first room already has its members. The two deletion benchmarks add and fill another room
// in each iteration while the timer is paused, then time its removal up to the end of the turn or
// the COMMIT. The raw and data access inserts number their messages themselves and take the
// properties from readByAuthor, whereas the engine is given only the message's fields.
constexpr qint64 kAuthorId = 1;
constexpr qint64 kFirstRoomId = 1;
constexpr int kDeletedRoomSize = 10000;

// What the engine stores for a new message: the author as its only reader.
TextMessageProperties readByAuthor(qint64 utcMillis)
{
    TextMessageProperties properties;
    properties.textMessageReadTimestamps().insert(kAuthorId, utcMillis);
    return properties;
}

// A new database file with the storage's own schema and users 1..memberCount; rooms are
// added by the benchmarks.
class EngineBenchDatabase {
public:
    explicit EngineBenchDatabase(int memberCount)
        : m_path(m_dir.filePath(QStringLiteral("bench.db")))
        , m_memberCount(memberCount)
    {
        StorageImpl storage(m_path, nullptr);
        // Ids start at 1, so kAuthorId exists for any memberCount of at least 1. addRoom walks the
        // same range, so its relations name users that were inserted here.
        for (qint64 userId = 1; userId <= memberCount; ++userId) {
            storage.userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId),
                QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 1));
        }
        addRoom(&storage, kFirstRoomId);
        endBenchTurn(&storage);
    }

    const QString& path() const { return m_path; }

    // A public room with every user as member.
    void addRoom(StorageImpl* storage, qint64 roomId) const
    {
        storage->roomDao()->insertOrReplaceRoom(
            Room(roomId, RoomType::Public, QStringLiteral("bench"), RoomProperties(), 1, 1));
        for (qint64 userId = 1; userId <= m_memberCount; ++userId) {
            storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
    }

private:
    // Has to stay before m_path, whose initialiser reads it. The file goes with this directory
    // when the database object is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
    int m_memberCount;
};

void BM_EngineInsert(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    EngineBenchDatabase database(int(state.range(1)));
    // The engine works on this storage; the pointer is kept here because the benchmark itself has
    // to end each turn on it.
    StorageImpl* storage = new StorageImpl(database.path(), nullptr);
    engine_impl::EngineImpl engine(storage, nullptr);
    TextMessageEngine* textMessageEngine = engine.textMessageEngine();
    for (auto _ : state) {
        for (int i = 0; i < perTurn; ++i) {
            // The properties go in empty, as the engine adds the author's read timestamp itself.
            // The other two insert benchmarks call readByAuthor to store the same content.
            textMessageEngine->createTextMessageFromFields(kAuthorId, kFirstRoomId, 0, TextMessageType::Regular,
                TextMarkupType::TextPlain, benchText(), TextMessageProperties());
        }
        endBenchTurn(storage);
    }
    // No id counter exists here to report, so the count is derived: 5 turns of 1,000 make 5,000
    // messages.
    state.SetItemsProcessed(state.iterations() * perTurn);
}

void BM_DaoInsert(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    EngineBenchDatabase database(int(state.range(1)));
    StorageImpl storage(database.path(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    qint64 textMessageId = 0;
    for (auto _ : state) {
        for (int i = 0; i < perTurn; ++i) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            dao->insertTextMessage(TextMessage(++textMessageId, kAuthorId, kFirstRoomId, 0, TextMessageType::Regular,
                TextMarkupType::TextPlain, benchText(), readByAuthor(now), now, now));
        }
        endBenchTurn(&storage);
    }
    state.SetItemsProcessed(textMessageId);
}

void BM_RawInsert(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    EngineBenchDatabase database(int(state.range(1)));
    RawConnection connection(database.path());
    sqlite3_stmt* insert = connection.prepare(kRawTextMessageInsertSql);
    const QByteArray text = benchText().toUtf8();
    // Encoded once, so the raw rows all carry the read timestamp of the start and the loop pays
    // for no encoding. BM_DaoInsert builds its properties anew for each message.
    const QByteArray properties = readByAuthor(QDateTime::currentMSecsSinceEpoch()).toByteArray();
    qint64 textMessageId = 0;
    for (auto _ : state) {
        connection.exec("BEGIN TRANSACTION");
        for (int i = 0; i < perTurn; ++i) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (!rawInsertTextMessage(insert, ++textMessageId, kAuthorId, kFirstRoomId, text, properties, now, now)) {
                state.SkipWithError("insert failed");
                return;
            }
        }
        connection.exec("COMMIT");
    }
    state.SetItemsProcessed(textMessageId);
}

// Per turn, members of the room.
void insertArguments(benchmark::internal::Benchmark* insertBenchmark)
{
    insertBenchmark->ArgNames({ "perTurn", "members" });
    // Yields four runs: 1 and 2, 1 and 100, 1000 and 2, 1000 and 100. The order within a pair
    // matters, because the benchmarks read range(0) as messages per turn and range(1) as members.
    for (const int perTurn : { 1, 1000 }) {
        for (const int members : { 2, 100 }) {
            insertBenchmark->Args({ perTurn, members });
        }
    }
    insertBenchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_EngineInsert)->Apply(insertArguments);
BENCHMARK(BM_DaoInsert)->Apply(insertArguments);
BENCHMARK(BM_RawInsert)->Apply(insertArguments);

// The caller owns the id counter, so ids stay unique from room to room: with 10,000 messages each,
// the first room gets 1 to 10000 and the next 10001 to 20000. The ids also serve as both times.
void fillRoomForDeletion(TextMessageDao* dao, qint64 roomId, qint64* lastTextMessageId, int size)
{
    const TextMessageProperties properties = readByAuthor(1);
    for (int i = 0; i < size; ++i) {
        ++*lastTextMessageId;
        dao->insertTextMessage(TextMessage(*lastTextMessageId, kAuthorId, roomId, 0, TextMessageType::Regular,
            TextMarkupType::TextPlain, benchText(), properties, *lastTextMessageId, *lastTextMessageId));
    }
}

void BM_EngineDeleteRoom(benchmark::State& state)
{
    const int size = int(state.range(0));
    EngineBenchDatabase database(2);
    StorageImpl* storage = new StorageImpl(database.path(), nullptr);
    engine_impl::EngineImpl engine(storage, nullptr);
    // Incremented before use, so the first room deleted is 2, and room 1 from the constructor
    // stays throughout.
    qint64 roomId = kFirstRoomId;
    qint64 lastTextMessageId = 0;
    for (auto _ : state) {
        state.PauseTiming();
        database.addRoom(storage, ++roomId);
        fillRoomForDeletion(storage->textMessageDao(), roomId, &lastTextMessageId, size);
        // Ends the filling's turn while the timer is still paused; otherwise that work would be
        // charged to the deletion's turn.
        endBenchTurn(storage);
        state.ResumeTiming();
        engine.roomEngine()->deleteRoom(roomId);
        endBenchTurn(storage);
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// The statements that remove a room's rows, in one transaction.
void BM_RawDeleteRoom(benchmark::State& state)
{
    const int size = int(state.range(0));
    EngineBenchDatabase database(2);
    RawConnection connection(database.path());
    // The rows that carry the room's id go first and the room itself last, so no statement leaves
    // rows pointing to a room already removed.
    sqlite3_stmt* deletions[] = { connection.prepare("DELETE FROM ATTACHMENT WHERE ROOM_ID = ?"),
        connection.prepare("DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = ?"),
        connection.prepare("DELETE FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = ?"),
        connection.prepare("DELETE FROM ROOM WHERE ROOM_ID = ?") };
    qint64 roomId = kFirstRoomId;
    qint64 lastTextMessageId = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // SQLite lets one connection write at a time, so this storage ends its turn and is
            // destroyed before the raw connection begins its transaction.
            StorageImpl storage(database.path(), nullptr);
            database.addRoom(&storage, ++roomId);
            fillRoomForDeletion(storage.textMessageDao(), roomId, &lastTextMessageId, size);
            endBenchTurn(&storage);
        }
        state.ResumeTiming();
        connection.exec("BEGIN TRANSACTION");
        for (sqlite3_stmt* deletion : deletions) {
            sqlite3_bind_int64(deletion, 1, roomId);
            if (sqlite3_step(deletion) != SQLITE_DONE) {
                state.SkipWithError("delete failed");
                return;
            }
            // Makes the statement ready to be bound to the next iteration's room.
            sqlite3_reset(deletion);
        }
        connection.exec("COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * size);
}

// The count is fixed because each iteration first writes 10,000 messages off the clock. A search
// for a suitable count would repeat that filling many times, while 10 iterations write 100,000
// messages in all.
BENCHMARK(BM_EngineDeleteRoom)->Arg(kDeletedRoomSize)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawDeleteRoom)->Arg(kDeletedRoomSize)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Two prefixes are given here, since both the engine's and the data access's figures are set
    // against the raw ones.
    RatioToRawReporter reporter({ "BM_Engine", "BM_Dao" });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
