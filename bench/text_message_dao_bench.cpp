// Text messages through the SQLite TextMessageDao, each figure side by side with raw sqlite3
// doing the same work on the same file layout: inserts with the per-turn transaction (one
// and 1,000 per event-loop turn), read by id, and the summary checksum of a 100,000-message
// room. After the table, every Dao figure is printed as a share of its Raw counterpart.
#include "Room.h"
#include "RoomDao.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "User.h"
#include "UserDao.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kBenchUserId = 1;
constexpr qint64 kBenchRoomId = 1;
constexpr int kLargeRoomSize = 100000;
constexpr int kChecksumPageSize = 100;

const QString& benchText()
{
    static const QString text = QStringLiteral("Weekly sync moved to Thursday 10:00 — agenda: release notes, "
                                               "open issues, on-call rota. Größe ✓");
    return text;
}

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
    QTemporaryDir m_dir;
    QString m_path;
};

// Lets the event loop run until the turn's transaction is committed.
void endBenchTurn(StorageImpl* storage)
{
    const storage_impl::TransactionAutomator* automator = storage->statementCache()->transactionAutomator();
    while (automator->isTransactionPending()) {
        QCoreApplication::processEvents();
    }
}

// A raw connection as the storage opens it: foreign keys on, default rollback journal.
class RawConnection {
public:
    explicit RawConnection(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_connection, SQLITE_OPEN_READWRITE, nullptr);
        exec("PRAGMA foreign_keys = ON");
    }
    ~RawConnection()
    {
        for (sqlite3_stmt* statement : m_statements) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(m_connection);
    }

    void exec(const char* sql) { sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v3(m_connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        m_statements.push_back(statement);
        return statement;
    }

private:
    sqlite3* m_connection = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

void BM_DaoInsert(benchmark::State& state)
{
    const int perTurn = int(state.range(0));
    BenchDatabase database;
    StorageImpl storage(database.path(), nullptr);
    TextMessageDao* dao = storage.textMessageDao();
    qint64 textMessageId = 0;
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
    sqlite3_stmt* insert = connection.prepare(
        "INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
        "TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, "
        "?, ?, ?, ?, ?, ?, ?, ?)");
    const RawRow row;
    qint64 textMessageId = 0;
    for (auto _ : state) {
        connection.exec("BEGIN TRANSACTION");
        for (int i = 0; i < perTurn; ++i) {
            ++textMessageId;
            sqlite3_bind_int64(insert, 1, textMessageId);
            sqlite3_bind_int64(insert, 2, kBenchUserId);
            sqlite3_bind_int64(insert, 3, kBenchRoomId);
            sqlite3_bind_int64(insert, 4, 0);
            sqlite3_bind_int(insert, 5, TextMessageType::Regular);
            sqlite3_bind_int(insert, 6, TextMarkupType::TextPlain);
            sqlite3_bind_blob(insert, 7, row.text.constData(), int(row.text.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 8, row.properties.constData(), int(row.properties.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 9, textMessageId * 1000);
            sqlite3_bind_int64(insert, 10, textMessageId * 1000 + 1);
            if (sqlite3_step(insert) != SQLITE_DONE) {
                state.SkipWithError("insert failed");
                return;
            }
            sqlite3_reset(insert);
        }
        connection.exec("COMMIT");
    }
    state.SetItemsProcessed(textMessageId);
}
BENCHMARK(BM_RawInsert)->Arg(1)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One room of kLargeRoomSize messages, written once through the data access.
const QString& largeRoomPath()
{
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
        for (int column : { 0, 1, 2, 3, 4, 5, 8, 9 }) {
            sum += sqlite3_column_int64(select, column);
        }
        for (int column : { 6, 7 }) {
            benchmark::DoNotOptimize(sqlite3_column_blob(select, column));
            sum += sqlite3_column_bytes(select, column);
        }
        benchmark::DoNotOptimize(sum);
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
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        char bytes[16];
        qToLittleEndian(it->first, bytes);
        qToLittleEndian(it->second, bytes + 8);
        page.addData(QByteArrayView(bytes, sizeof(bytes)));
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

// The usual table, then each Dao rate as a share of the Raw rate of the same name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (!run.error_occurred && rate != run.counters.end()) {
                m_rates[run.benchmark_name()] = rate->second.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        static const std::string kDao = "BM_Dao";
        for (const auto& [name, rate] : m_rates) {
            if (name.rfind(kDao, 0) != 0) {
                continue;
            }
            const std::string rawName = "BM_Raw" + name.substr(kDao.size());
            const auto raw = m_rates.find(rawName);
            if (raw != m_rates.end() && raw->second > 0) {
                std::printf("%-32s %12.0f items/s = %5.1f%% of %s\n", name.c_str(), rate, 100.0 * rate / raw->second,
                    rawName.c_str());
            }
        }
    }

private:
    std::map<std::string, double> m_rates;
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
