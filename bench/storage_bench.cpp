// User inserts per second through UserDao (1000 per event-loop turn, so one transaction per
// turn) against raw sqlite3 inserting the same rows into the same table, 1000 per
// transaction, with one prepared statement. Prints the ratio of the two rates at the end.
#include "User.h"
#include "UserDao.h"
#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kUsersPerTurn = 1000;

// The raw benchmark creates its table from this text. UNIQUE already gives USER_NAME an index of
// its own, so with the two explicit ones each insert maintains three indexes besides the row.
const char kUserTable[]
    = "CREATE TABLE USER (USER_ID INTEGER PRIMARY KEY, USER_NAME TEXT UNIQUE NOT NULL, PASSWORD_HASH TEXT NOT NULL, "
      "ACCOUNT_STATUS INTEGER NOT NULL, IS_ADMIN INTEGER NOT NULL, PROPERTIES BLOB, CREATED_UTC_MILLIS INTEGER NOT "
      "NULL, LAST_MODIFIED_UTC_MILLIS INTEGER NOT NULL);"
      "CREATE INDEX IDX_USER_USER_NAME ON USER(USER_NAME);"
      "CREATE INDEX IDX_USER_IS_ADMIN ON USER(IS_ADMIN);";
// The eight placeholders are bound by position in BM_RawSqliteUserInsert, so a change to the
// column order must be repeated in the bind calls.
const char kInsertUser[]
    = "INSERT OR REPLACE INTO USER (USER_ID, USER_NAME, PASSWORD_HASH, ACCOUNT_STATUS, IS_ADMIN, PROPERTIES, "
      "CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Both benchmarks take their properties from here, so the two sides store the same user data.
UserProperties benchUserProperties()
{
    return UserProperties(QString(), QStringLiteral("First"), QString(), QStringLiteral("Last"), QString(), QDate(),
        QStringLiteral("Engineer"), QString(), QString(), {}, { QStringLiteral("user@example.org") }, {}, {},
        GlobalPermissions(), false, false);
}

void BM_UserDaoInsert(benchmark::State& state)
{
    // Declared before the storage so that it is destroyed after it: the database is closed before
    // its folder is removed.
    QTemporaryDir dir;
    StorageImpl storage(dir.filePath(QStringLiteral("bench.db")), nullptr);
    storage_impl::TransactionAutomator* automator = storage.statementCache()->transactionAutomator();
    const UserProperties properties = benchUserProperties();
    // Runs on across iterations. Starting again at 1 would turn later inserts into replacements of
    // existing rows.
    qint64 nextId = 1;
    for (auto _ : state) {
        for (int i = 0; i < kUsersPerTurn; ++i, ++nextId) {
            storage.userDao()->insertOrReplaceUser(User(nextId, QStringLiteral("user%1").arg(nextId),
                QStringLiteral("hash"), UserStatus::Active, false, properties, nextId, nextId));
        }
        // The end of the turn: the zero-delay single shot commits.
        while (automator->isTransactionPending()) {
            // One pass may return before the commit has run, hence the loop around it. The wait
            // lies inside the timed region, so the commit counts towards the rate.
            QCoreApplication::processEvents();
        }
    }
    state.SetItemsProcessed(state.iterations() * kUsersPerTurn);
}
BENCHMARK(BM_UserDaoInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_RawSqliteUserInsert(benchmark::State& state)
{
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.filePath(QStringLiteral("raw.db")).toUtf8().constData(), &db);
    // The table has to exist before the insert is prepared, because SQLite resolves table and
    // column names while preparing.
    sqlite3_exec(db, kUserTable, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v3(db, kInsertUser, -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
    // Serialized once, outside the timed loop. The buffer outlives the statement, which lets the
    // blob be bound as SQLITE_STATIC without a copy.
    const QByteArray properties = benchUserProperties().toByteArray();
    qint64 nextId = 1;
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
        for (int i = 0; i < kUsersPerTurn; ++i, ++nextId) {
            const QByteArray name = QStringLiteral("user%1").arg(nextId).toUtf8();
            sqlite3_bind_int64(insert, 1, nextId);
            // SQLITE_TRANSIENT makes SQLite take its own copy, since name is destroyed at the end
            // of each pass while the binding stays in the statement.
            sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, "hash", 4, SQLITE_STATIC);
            sqlite3_bind_int(insert, 4, 0);
            sqlite3_bind_int(insert, 5, 0);
            sqlite3_bind_blob(insert, 6, properties.constData(), int(properties.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 7, nextId);
            sqlite3_bind_int64(insert, 8, nextId);
            // An INSERT without a RETURNING clause yields no rows, so SQLITE_DONE is its success
            // result.
            if (sqlite3_step(insert) != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kUsersPerTurn);
}
BENCHMARK(BM_RawSqliteUserInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Keeps each benchmark's rate for the closing ratio.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The library derives this counter from SetItemsProcessed; runs without it leave no
            // entry in m_rates.
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) {
                m_rates[run.benchmark_name()] = rate->second.value;
            }
        }
    }

    // The rate of the first run whose name starts with the benchmark's name.
    double rate(const std::string& benchmarkName) const
    {
        for (const auto& [name, value] : m_rates) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (name.rfind(benchmarkName, 0) == 0) {
                return value;
            }
        }
        // Zero stands for "no rate recorded"; main checks for it before dividing.
        return 0.0;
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
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The slash ends the function name: the MinTime and UseRealTime settings are appended after
    // it, as in "BM_UserDaoInsert/min_time:2.000/real_time".
    const double dao = reporter.rate("BM_UserDaoInsert/");
    const double raw = reporter.rate("BM_RawSqliteUserInsert/");
    // A command-line filter may leave out either benchmark, and then no ratio is printed. With
    // 50000/s against 100000/s the line reports 0.50.
    if (dao > 0 && raw > 0) {
        std::printf("UserDao inserts reach %.2f of raw sqlite3's rate (%.0f/s against %.0f/s)\n", dao / raw, dao, raw);
    }
    benchmark::Shutdown();
    return 0;
}
