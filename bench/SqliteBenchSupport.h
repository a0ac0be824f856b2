// Helpers shared by the benchmarks that measure storage and engine work against raw sqlite3
// on the same database file.
#pragma once

#include "storage_impl/StatementCache.h"
#include "storage_impl/StorageImpl.h"
#include "storage_impl/TransactionAutomator.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The text of every benchmark message: a typical short message with some non-ASCII.
inline const QString& benchText()
{
    static const QString text = QStringLiteral("Weekly sync moved to Thursday 10:00 — agenda: release notes, "
                                               "open issues, on-call rota. Größe ✓");
    return text;
}

// Lets the event loop run until the turn's transaction is committed.
inline void endBenchTurn(StorageImpl* storage)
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
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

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

// The storage's own insert of one text message row, for raw sqlite3 baselines.
constexpr char kRawTextMessageInsertSql[]
    = "INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
      "TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?)";

// A regular plain-text top-level message through kRawTextMessageInsertSql, bound exactly as
// the storage binds it; false when sqlite refuses the row.
inline bool rawInsertTextMessage(sqlite3_stmt* insert, qint64 textMessageId, qint64 userId, qint64 roomId,
    const QByteArray& text, const QByteArray& properties, qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
{
    sqlite3_bind_int64(insert, 1, textMessageId);
    sqlite3_bind_int64(insert, 2, userId);
    sqlite3_bind_int64(insert, 3, roomId);
    sqlite3_bind_int64(insert, 4, 0);
    sqlite3_bind_int(insert, 5, 0);
    sqlite3_bind_int(insert, 6, 1);
    sqlite3_bind_blob(insert, 7, text.constData(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert, 8, properties.constData(), int(properties.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 9, createdUtcMillis);
    sqlite3_bind_int64(insert, 10, lastModifiedUtcMillis);
    const bool inserted = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    return inserted;
}

// The usual table, then the rate of every benchmark named with one of the prefixes as a
// share of the "BM_Raw" benchmark with the same rest of the name.
class RatioToRawReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioToRawReporter(std::vector<std::string> prefixes)
        : m_prefixes(std::move(prefixes))
    {
    }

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
        for (const std::string& prefix : m_prefixes) {
            for (const auto& [name, rate] : m_rates) {
                if (name.rfind(prefix, 0) != 0) {
                    continue;
                }
                const std::string rawName = "BM_Raw" + name.substr(prefix.size());
                const auto raw = m_rates.find(rawName);
                if (raw != m_rates.end() && raw->second > 0) {
                    std::printf("%-36s %12.0f items/s = %5.1f%% of %s\n", name.c_str(), rate,
                        100.0 * rate / raw->second, rawName.c_str());
                }
            }
        }
    }

private:
    std::vector<std::string> m_prefixes;
    std::map<std::string, double> m_rates;
};
