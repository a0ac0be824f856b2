// The upgrade of a previous-format database of 10,000 users, 1,000 rooms and 1,000,000
// messages, against sqlite3 copying the same rows into tables of the same shape (one INSERT ...
// SELECT per table in one transaction; SQLite copies each record whole between tables of one
// shape without foreign keys), and against sqlite3 copying the rows the upgrade writes into the
// current tables the same way (with their foreign keys checked: the floor of writing the current
// file, whose records are about twice as large). Each reports its peak resident memory (VmHWM,
// reset before the run); the ratios follow the table.
#include "PeakRss.h"
#include "V8BenchDatabase.h"
#include "V8ToV9DatabaseConvertor.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kUsers = 10000;
constexpr int kRooms = 1000;
constexpr int kMessages = 1000000;

const char* const kV8BenchTables[]
    = { "ID_COUNTER", "ROOM", "USER", "USER_TO_ROOM_RELATION", "USER_PICTURE", "TEXT_MESSAGE", "ATTACHMENT",
          "ATTACHMENT_DOWNLOAD_TASK", "ATTACHMENT_UPLOAD_TASK", "LOCAL_DATA_ITEM", "SERVER_PROPERTY" };

void writeV8BenchDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    benchExec(db, "BEGIN");
    for (const char* statement : kV8BenchSchema) {
        benchExec(db, statement);
    }
    const QByteArray profile = benchByteArrayItem(benchItem<qint16>(4, 2) + benchStringItem("Firstname"))
        + benchByteArrayItem(benchItem<qint16>(4, 4) + benchStringItem("Lastname"))
        + benchByteArrayItem(benchItem<qint16>(4, 6) + benchItem<qint64>(8, 2451545));
    const QByteArray issue = benchItem<qint8>(2, 1) + benchItem<qint16>(4, 256) + benchItem<qint8>(2, 4)
        + benchItem<qint8>(2, 3) + benchItem<qint8>(2, 5) + benchItem<qint64>(8, 7);
    const QByteArray text = QStringLiteral("Weekly sync moved to Thursday 10:00 — agenda: release notes, "
                                           "open issues, on-call rota. Größe ✓")
                                .toUtf8();
    const std::string series = "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < ";
    benchExec(db, series + std::to_string(kRooms) + ") INSERT INTO ROOM SELECT x, x % 2, 'room ' || x, x FROM s");
    sqlite3_stmt* users = nullptr;
    sqlite3_prepare_v2(db,
        (series + std::to_string(kUsers) + ") INSERT INTO USER SELECT x, 'user' || x, 'hash', 0, x % 2, ?1, x FROM s")
            .c_str(),
        -1, &users, nullptr);
    sqlite3_bind_blob(users, 1, profile.constData(), int(profile.size()), SQLITE_TRANSIENT);
    sqlite3_step(users);
    sqlite3_finalize(users);
    benchExec(db,
        "INSERT INTO USER_TO_ROOM_RELATION SELECT USER_ID, USER_ID % " + std::to_string(kRooms)
            + " + 1, USER_ID % 16 FROM USER");
    sqlite3_stmt* messages = nullptr;
    sqlite3_prepare_v2(db,
        (series + std::to_string(kMessages) + ") INSERT INTO TEXT_MESSAGE SELECT x, x % " + std::to_string(kUsers)
            + " + 1, x % " + std::to_string(kRooms)
            + " + 1, 0, 1 + x % 3, ?1, 3, CASE WHEN x % 10 = 0 THEN ?2 END, x * 1000, x * 1000 + 1 FROM s")
            .c_str(),
        -1, &messages, nullptr);
    sqlite3_bind_blob(messages, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(messages, 2, issue.constData(), int(issue.size()), SQLITE_TRANSIENT);
    sqlite3_step(messages);
    sqlite3_finalize(messages);
    benchExec(db, "INSERT INTO ID_COUNTER VALUES (1, 10001), (2, 1001), (3, 1000001)");
    benchExec(db, "COMMIT");
    sqlite3_close(db);
}

struct V8BenchEnvironment {
    QTemporaryDir dir;
    QString previousPath() const { return dir.filePath(V8ToV9DatabaseConvertor::kPreviousFileName); }
    QString currentPath() const { return dir.filePath(V8ToV9DatabaseConvertor::kCurrentFileName); }
    // The rows of one upgrade, kept as the source of the copy of the current rows.
    QString upgradedPath() const { return dir.filePath("upgraded.db"); }
};

V8BenchEnvironment* environment = nullptr;

void BM_V8ToV9Upgrade(benchmark::State& state)
{
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(environment->currentPath());
        resetPeakRss();
        state.ResumeTiming();
        if (!V8ToV9DatabaseConvertor().tryToConvertIfNotExists(environment->dir.path())) {
            state.SkipWithError("the upgrade failed");
            return;
        }
        peak = std::max(peak, peakRssKiB());
    }
    state.counters["peak_rss_MiB"] = double(peak) / 1024;
    state.SetItemsProcessed(state.iterations() * kMessages);
}

// Times sqlite3 filling a new file from the source attached to it as "source": fill(db) creates
// the tables and copies the rows, in one transaction with foreign keys on.
template <typename Fill>
void timeSqliteCopy(benchmark::State& state, const char* fileName, const QString& sourcePath, Fill fill)
{
    const QString copyPath = environment->dir.filePath(fileName);
    qint64 peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(copyPath);
        resetPeakRss();
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open(copyPath.toUtf8().constData(), &db);
        benchExec(db, "PRAGMA foreign_keys = ON");
        benchExec(db, "ATTACH DATABASE '" + sourcePath.toStdString() + "' AS source");
        benchExec(db, "BEGIN");
        fill(db);
        benchExec(db, "COMMIT");
        sqlite3_close(db);
        peak = std::max(peak, peakRssKiB());
    }
    state.counters["peak_rss_MiB"] = double(peak) / 1024;
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_SqliteCopyBaseline(benchmark::State& state)
{
    timeSqliteCopy(state, "baseline.db", environment->previousPath(), [](sqlite3* db) {
        for (const char* statement : kV8BenchSchema) {
            benchExec(db, statement);
        }
        for (const char* table : kV8BenchTables) {
            benchExec(db, std::string("INSERT INTO main.") + table + " SELECT * FROM source." + table);
        }
    });
}

void BM_SqliteCopyOfCurrentRows(benchmark::State& state)
{
    // After the first baseline, whose peak it would raise.
    if (!QFile::exists(environment->upgradedPath())
        && (!V8ToV9DatabaseConvertor().tryToConvertIfNotExists(environment->dir.path())
            || !QFile::rename(environment->currentPath(), environment->upgradedPath()))) {
        state.SkipWithError("the upgrade failed");
        return;
    }
    // What that upgrade freed goes back to the system, out of the peaks measured here.
    malloc_trim(0);
    timeSqliteCopy(state, "current-rows.db", environment->upgradedPath(), [](sqlite3* db) {
        benchExec(db, "PRAGMA cache_size = -16384");
        // The upgrade's own tables, in the order it creates and fills them.
        std::vector<std::pair<std::string, std::string>> tables;
        sqlite3_stmt* schema = nullptr;
        sqlite3_prepare_v2(
            db, "SELECT name, sql FROM source.sqlite_master WHERE type = 'table' ORDER BY rowid", -1, &schema, nullptr);
        while (sqlite3_step(schema) == SQLITE_ROW) {
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(schema, 0)),
                reinterpret_cast<const char*>(sqlite3_column_text(schema, 1)));
        }
        sqlite3_finalize(schema);
        for (const auto& [name, sql] : tables) {
            benchExec(db, sql);
        }
        for (const auto& [name, sql] : tables) {
            benchExec(db, "INSERT INTO main." + name + " SELECT * FROM source." + name);
        }
    });
}

class V8RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                m_realTime[run.run_name.function_name] = run.GetAdjustedRealTime();
                m_peak[run.run_name.function_name] = run.counters.at("peak_rss_MiB");
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char* upgrade = "BM_V8ToV9Upgrade";
        const struct {
            const char* name;
            const char* label;
        } baselines[] = { { "BM_SqliteCopyBaseline", "sqlite3 copy" },
            { "BM_SqliteCopyOfCurrentRows", "sqlite3 copy of the current rows" } };
        for (const auto& baseline : baselines) {
            if (m_realTime.contains(upgrade) && m_realTime.contains(baseline.name)) {
                std::printf("\nupgrade / %s: real time %.3g, peak RSS %.3g", baseline.label,
                    m_realTime[upgrade] / m_realTime[baseline.name], m_peak[upgrade] / m_peak[baseline.name]);
            }
        }
        std::printf("\n");
    }

private:
    std::map<std::string, double> m_realTime;
    std::map<std::string, double> m_peak;
};

} // namespace

int main(int argc, char** argv)
{
    // The upgrade logs a line per table; nothing per row.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    V8BenchEnvironment env;
    writeV8BenchDatabase(env.previousPath());
    environment = &env;
    benchmark::RegisterBenchmark("BM_SqliteCopyBaseline", BM_SqliteCopyBaseline)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_SqliteCopyOfCurrentRows", BM_SqliteCopyOfCurrentRows)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_V8ToV9Upgrade", BM_V8ToV9Upgrade)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    V8RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    environment = nullptr;
    return 0;
}
