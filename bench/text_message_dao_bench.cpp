// Text messages through the SQLite TextMessageDao, each figure side by side with raw sqlite3
// doing the same work on the same file layout: inserts with the per-turn transaction (one
// and 1,000 per event-loop turn), read by id, and the summary checksum of a 100,000-message
// room. After the table, every Dao figure is printed as a share of its Raw counterpart.
#include "Room.h"
#include "RoomDao.h"
#include "SqliteBenchSupport.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "User.h"
#include "UserDao.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Each operation is timed twice, through the data access and through sqlite3 statements prepared
// before the timed loop. The insert benchmarks build a BenchDatabase of their own per call, while
// the read benchmarks share the one file that largeRoomPath fills on first use, and only read from
// it. Both sides of a pair use the same ids and values, which keeps their figures comparable. The
// raw checksum must first equal the data access's result before it is timed.
constexpr qint64 kBenchUserId = 1;
constexpr qint64 kBenchRoomId = 1;
// A multiple of 1000, so the last message written by largeRoomPath also ends a turn, and of
// kChecksumPageSize, which gives 1,000 full pages.
constexpr int kLargeRoomSize = 100000;
constexpr int kChecksumPageSize = 100;

// Everything but the constants follows from the id: id 7 gets the times 7000 and 7001.
// BM_RawInsert derives the same two times by itself and has to stay in step.
TextMessage benchMessage(qint64 textMessageId)
{
    return TextMessage(textMessageId, kBenchUserId, kBenchRoomId, 0, TextMessageType::Regular,
        TextMarkupType::TextPlain, benchText(), TextMessageProperties(), textMessageId * 1000,
        textMessageId * 1000 + 1);
}

// The same bytes the data access stores for benchMessage.
struct RawRow {
    QByteArray text = benchText().toUtf8();
    QByteArray properties = TextMessageProperties().toByteArray();
};

// A new database file with the storage's own schema, one user and one room.
class BenchDatabase {
public:
    BenchDatabase()
        : m_path(m_dir.filePath(QStringLiteral("bench.db")))
    {
        StorageImpl storage(m_path, nullptr);
        storage.userDao()->insertOrReplaceUser(User(kBenchUserId, QStringLiteral("bench"), QStringLiteral("hash"),
            UserStatus::Active, false, UserProperties(), 1, 1));
        storage.roomDao()->insertOrReplaceRoom(
            Room(kBenchRoomId, RoomType::Public, QStringLiteral("bench"), RoomProperties(), 1, 1));
    }

    const QString& path() const { return m_path; }

private:
    // Declared before m_path, which is initialised from it. The directory is deleted with this
    // object, so a benchmark declares its database before the storage or connection that opens the
    // file.
    QTemporaryDir m_dir;
    QString m_path;
};

void BM_DaoInsert(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    BenchDatabase database;
    StorageImpl storage(database.path(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    qint64 textMessageId = 0;
    // The ids run on across turns, so no insert meets one already taken, and the table grows while
    // it is measured.
    for (auto _ : state) {
        for (int i = 0; i < perTurn; ++i) {
            dao->insertTextMessage(benchMessage(++textMessageId));
        }
        endBenchTurn(&storage);
    }
    state.SetItemsProcessed(textMessageId);
}
BENCHMARK(BM_DaoInsert)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RawInsert(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    BenchDatabase database;
    RawConnection connection(database.path());
    sqlite3_stmt* insert = connection.prepare(kRawTextMessageInsertSql);
    // Encoded once before the timed loop, so the raw figure includes no conversion of the text or
    // the properties.
    const RawRow row;
    qint64 textMessageId = 0;
    for (auto _ : state) {
        connection.exec("BEGIN TRANSACTION");
        for (int i = 0; i < perTurn; ++i) {
            ++textMessageId;
            if (!rawInsertTextMessage(insert, textMessageId, kBenchUserId, kBenchRoomId, row.text, row.properties,
                    textMessageId * 1000, textMessageId * 1000 + 1)) {
                state.SkipWithError("insert failed");
                return;
            }
        }
        connection.exec("COMMIT");
    }
    state.SetItemsProcessed(textMessageId);
}
BENCHMARK(BM_RawInsert)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One room of kLargeRoomSize messages, written once through the data access.
const QString& largeRoomPath()
{
    // Google Benchmark may call a benchmark function several times while it searches for an
    // iteration count; the statics keep the filled file for all those calls. Callers ask for the
    // path before their timed loop, so the filling is not measured.
    static BenchDatabase database;
    static const bool filled = [] {
        StorageImpl storage(database.path(), nullptr);
        for (qint64 id = 1; id <= kLargeRoomSize; ++id) {
            storage.textMessageDao()->insertTextMessage(benchMessage(id));
            if (id % 1000 == 0) {
                endBenchTurn(&storage);
            }
        }
        return true;
    }();
    Q_UNUSED(filled);
    return database.path();
}

// The ids a read benchmark asks for: spread over the whole room, the same in both.
qint64 nextReadId(quint32* seed)
{
    *seed = *seed * 1664525u + 1013904223u;
    // The remainder is 0 to 99,999, and adding 1 gives exactly the ids that were filled. Seed 1
    // becomes 1015568748, which asks for id 68749; larger results wrap around at 32 bits.
    return qint64(*seed % kLargeRoomSize) + 1;
}

void BM_DaoSelectById(benchmark::State& state)
{
    StorageImpl storage(largeRoomPath(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    quint32 seed = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dao->selectTextMessageByTextMessageId(nextReadId(&seed)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DaoSelectById)->UseRealTime();

void BM_RawSelectById(benchmark::State& state)
{
    RawConnection connection(largeRoomPath());
    sqlite3_stmt* select = connection.prepare("SELECT * FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = ?");
    quint32 seed = 1;
    for (auto _ : state) {
        sqlite3_bind_int64(select, 1, nextReadId(&seed));
        if (sqlite3_step(select) != SQLITE_ROW) {
            state.SkipWithError("no row");
            return;
        }
        // Every column read, nothing decoded: the least a reader of the row must do.
        qint64 sum = 0;
        // Columns are addressed by their position in SELECT *, so both lists depend on the table's
        // column order: eight are read as integers, 6 and 7 as bytes. A column inserted between
        // them would shift the rest.
        for (int column : { 0, 1, 2, 3, 4, 5, 8, 9 }) {
            sum += sqlite3_column_int64(select, column);
        }
        for (int column : { 6, 7 }) {
            benchmark::DoNotOptimize(sqlite3_column_blob(select, column));
            sum += sqlite3_column_bytes(select, column);
        }
        benchmark::DoNotOptimize(sum);
        // A statement that has returned a row must be reset before its parameter can be bound
        // again in the next iteration.
        sqlite3_reset(select);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSelectById)->UseRealTime();

void BM_DaoPagesChecksum(benchmark::State& state)
{
    StorageImpl storage(largeRoomPath(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dao->selectTextMessagePagesChecksum(kBenchRoomId, kChecksumPageSize));
    }
    // One iteration covers the whole room, so 3 iterations count as 300,000 messages.
    state.SetItemsProcessed(state.iterations() * kLargeRoomSize);
}
BENCHMARK(BM_DaoPagesChecksum)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same checksum straight from the rows: per page SHA-1 over little-endian id and time,
// then SHA-1 over the page digests.
QByteArray rawPagesChecksum(sqlite3_stmt* select)
{
    std::vector<std::pair<qint64, qint64>> rows;
    sqlite3_bind_int64(select, 1, kBenchRoomId);
    while (sqlite3_step(select) == SQLITE_ROW) {
        rows.emplace_back(sqlite3_column_int64(select, 0), sqlite3_column_int64(select, 1));
    }
    sqlite3_reset(select);
    QCryptographicHash summary(QCryptographicHash::Sha1);
    QCryptographicHash page(QCryptographicHash::Sha1);
    int inPage = 0;
    // The query returns the highest id first, so walking the rows backwards hashes them in
    // ascending id order.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        char bytes[16];
        qToLittleEndian(it->first, bytes);
        qToLittleEndian(it->second, bytes + 8);
        page.addData(QByteArrayView(bytes, sizeof(bytes)));
        // A page closes when it is full or the rows run out: 250 rows would give pages of 100, 100
        // and 50. Without rows the result is the digest of empty input.
        if (++inPage == kChecksumPageSize || it + 1 == rows.crend()) {
            summary.addData(page.result());
            page.reset();
            inPage = 0;
        }
    }
    return summary.result();
}

void BM_RawPagesChecksum(benchmark::State& state)
{
    RawConnection connection(largeRoomPath());
    sqlite3_stmt* select
        = connection.prepare("SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE ROOM_ID = ? "
                             "ORDER BY TEXT_MESSAGE_ID DESC");
    {
        // Checked once before the timed loop, in a scope of its own, so the storage is gone when
        // timing begins.
        StorageImpl storage(largeRoomPath(), nullptr);
        if (rawPagesChecksum(select)
            != storage.textMessageDao()->selectTextMessagePagesChecksum(kBenchRoomId, kChecksumPageSize)) {
            state.SkipWithError("the raw checksum differs from the data access's");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawPagesChecksum(select));
    }
    state.SetItemsProcessed(state.iterations() * kLargeRoomSize);
}
BENCHMARK(BM_RawPagesChecksum)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so whatever is left besides the program name is
    // a mistyped argument and ends the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioToRawReporter reporter({ "BM_Dao" });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
