// A start of the real executable that restores many saved web sessions: boss (an administrator),
// carol (native, in no room) and N members (PELGAR_BENCH_MEMBERS, 2,000) of five rooms of
// PELGAR_BENCH_MESSAGES (500) messages each, with S stored web sessions (PELGAR_BENCH_SESSIONS,
// 5,000) spread over the members. A first start restores them and every member's room list is
// asked for once, so that the clean stop after it keeps each member's unread counts; the rows of
// the sessions are then kept aside. Each measured start (PELGAR_BENCH_RUNS, 3, of each kind) runs
// after a clean stop: with the session rows, and, beside it, with them removed (the baseline).
// For each: the time from the port accepting connections to carol's native login being answered,
// the longest freeze the server logged in its first PELGAR_BENCH_WATCH_SECONDS (30), and whether
// a saved session is live afterwards (it must be with the rows, and must not be without them).
#include "ByteArrayUtil.h"
#include "ClientType.h"
#include "EventsChannelCrowd.h"
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotEngine.h"
#include "UserSessionSnapshotProperties.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRooms = 5;
const QString kPassword = QStringLiteral("Secret-1");

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The users, the rooms with their messages (a member's each), and the saved web sessions, the
// first of each member first; their ids in hex.
QList<QByteArray> fill(Engine& engine, int members, int messagesPerRoom, int sessions)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    // Boss first, then carol, then the members.
    QList<qint64> userIds;
    for (int i = -2; i < members; ++i) {
        userIds.append(engine.userEngine()->nextUserId());
        const QString name = i == -2 ? QStringLiteral("boss") : (i == -1 ? QStringLiteral("carol") : memberName(i));
        engine.userEngine()->createUser(
            User(userIds.last(), name, passwordHash, UserStatus::Active, i == -2, UserProperties(), now, now));
    }
    const qint64 bossId = userIds.first();
    const QList<qint64> memberIds = userIds.mid(2);
    for (int room = 0; room < kRooms; ++room) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        relations.insert(UserToRoomRelation(bossId, roomId, UserToRoomRelationProperties()));
        for (const qint64 memberId : memberIds) {
            relations.insert(UserToRoomRelation(memberId, roomId, UserToRoomRelationProperties()));
        }
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("Room %1").arg(room), RoomProperties(), now, now), relations);
        for (int i = 0; i < messagesPerRoom; ++i) {
            engine.textMessageEngine()->createTextMessage(TextMessage(engine.textMessageEngine()->nextTextMessageId(),
                memberIds.at(i % members), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                QStringLiteral("message %1").arg(i), TextMessageProperties(), now + i, now + i));
        }
    }
    QList<QByteArray> ids;
    QList<UserSessionSnapshot> snapshots;
    for (int i = 0; i < sessions; ++i) {
        const QByteArray id = ByteArrayUtil::randomBytes(32);
        ids.append(id.toHex());
        snapshots.append(UserSessionSnapshot(id, memberIds.at(i % members),
            UserSessionSnapshotProperties(ClientType::Web, QString(), QString(), QByteArray(), false), now));
    }
    engine.userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(snapshots);
    return ids;
}

// Runs the statements on the database of a server that has ended; false on the first failure.
bool runSql(const QString& databasePath, const QStringList& statements)
{
    sqlite3* db = nullptr;
    bool isDone = sqlite3_open(databasePath.toUtf8().constData(), &db) == SQLITE_OK;
    for (const QString& statement : statements) {
        isDone = isDone && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(db);
    return isDone;
}

QByteArray roomListRequest(const QByteArray& session)
{
    return events_crowd::httpRequest("GET", "/api/v1/rooms", "Authorization: Bearer " + session + "\r\n");
}

// Whether the saved session is live: its room list is answered.
bool isLive(quint16 port, const QByteArray& session)
{
    const QList<QByteArray> bodies
        = events_crowd::keepAliveCalls(port, 1, [&](int) { return roomListRequest(session); });
    return !bodies.isEmpty() && bodies.first().contains("\"rooms\"");
}

struct Start {
    double untilLoginMs = -1;
    double longestFreezeMs = 0;
    bool isSessionLive = false;
};

// A clean stop, then a start: from the port accepting to carol's login answered, and what the
// server logged as freezes meanwhile and in the watched seconds after.
Start stopAndStart(ServerChildProcess& server, const QString& databasePath, bool withSessions, int watchSeconds,
    const QByteArray& probeSession)
{
    Start figures;
    server.stop();
    server.forgetFreezes();
    const QStringList statements = withSessions ? QStringList { QStringLiteral("DELETE FROM USER_SESSION_SNAPSHOT"),
        QStringLiteral("INSERT INTO USER_SESSION_SNAPSHOT SELECT * FROM BENCH_KEPT_SESSIONS") }
                                                : QStringList { QStringLiteral("DELETE FROM USER_SESSION_SNAPSHOT") };
    if (!runSql(databasePath, statements) || !server.startAgain()) {
        return figures;
    }
    QElapsedTimer clock;
    clock.start();
    if (native_crowd::logIn(server.port(), QStringLiteral("carol"), kPassword)) {
        figures.untilLoginMs = msSince(clock);
    }
    native_crowd::serveUntil(
        [&] { return clock.elapsed() >= qint64(watchSeconds) * 1000; }, watchSeconds * 1000 + 1000);
    figures.longestFreezeMs = double(server.longestFreezeMsec());
    figures.isSessionLive = isLive(server.port(), probeSession);
    return figures;
}

void BM_StartWithSavedWebSessions(benchmark::State& state)
{
    const int members = native_crowd::setting("PELGAR_BENCH_MEMBERS", 2000);
    const int messages = native_crowd::setting("PELGAR_BENCH_MESSAGES", 500);
    const int sessions = native_crowd::setting("PELGAR_BENCH_SESSIONS", 5000);
    const int runs = native_crowd::setting("PELGAR_BENCH_RUNS", 3);
    const int watchSeconds = native_crowd::setting("PELGAR_BENCH_WATCH_SECONDS", 30);
    for (auto _ : state) {
        QList<QByteArray> sessionIds;
        QString databasePath;
        ServerChildProcess server([&](Engine& engine) { sessionIds = fill(engine, members, messages, sessions); }, {},
            [&](const QString& path) { databasePath = path; });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        // Every member's counts are read once, so that the stop keeps them.
        const qsizetype lists
            = events_crowd::keepAliveCalls(server.port(), std::min(members, sessions), [&](int index) {
                  return roomListRequest(sessionIds.at(index));
              }).size();
        if (lists != std::min(members, sessions)) {
            state.SkipWithError("the members' room lists did not come");
            return;
        }
        server.stop();
        if (!runSql(databasePath,
                { QStringLiteral("DROP TABLE IF EXISTS BENCH_KEPT_SESSIONS"),
                    QStringLiteral("CREATE TABLE BENCH_KEPT_SESSIONS AS SELECT * FROM USER_SESSION_SNAPSHOT") })
            || !server.startAgain()) {
            state.SkipWithError("the sessions could not be kept aside");
            return;
        }
        std::vector<Start> withRows;
        std::vector<Start> withoutRows;
        for (int run = 0; run < runs; ++run) {
            withRows.push_back(stopAndStart(server, databasePath, true, watchSeconds, sessionIds.last()));
            withoutRows.push_back(stopAndStart(server, databasePath, false, watchSeconds, sessionIds.last()));
        }
        const auto worst = [](const std::vector<Start>& starts, double Start::*figure) {
            double value = 0;
            for (const Start& start : starts) {
                value = start.*figure < 0 ? 1e12 : std::max(value, start.*figure);
            }
            return value;
        };
        const auto median = [](const std::vector<Start>& starts, double Start::*figure) {
            std::vector<double> values;
            for (const Start& start : starts) {
                values.push_back(start.*figure);
            }
            std::sort(values.begin(), values.end());
            return values.empty() ? -1 : values.at(values.size() / 2);
        };
        const bool restored
            = std::all_of(withRows.cbegin(), withRows.cend(), [](const Start& s) { return s.isSessionLive; });
        const bool noneRestored
            = std::none_of(withoutRows.cbegin(), withoutRows.cend(), [](const Start& s) { return s.isSessionLive; });
        state.counters["sessions"] = sessions;
        state.counters["members"] = members;
        state.counters["until_login_ms_median"] = median(withRows, &Start::untilLoginMs);
        state.counters["until_login_ms_worst"] = worst(withRows, &Start::untilLoginMs);
        state.counters["longest_freeze_ms"] = worst(withRows, &Start::longestFreezeMs);
        state.counters["base_until_login_ms_median"] = median(withoutRows, &Start::untilLoginMs);
        state.counters["base_until_login_ms_worst"] = worst(withoutRows, &Start::untilLoginMs);
        state.counters["base_longest_freeze_ms"] = worst(withoutRows, &Start::longestFreezeMs);
        state.counters["login_ratio_to_base"]
            = median(withRows, &Start::untilLoginMs) / std::max(1.0, median(withoutRows, &Start::untilLoginMs));
        state.counters["sessions_restored"] = restored ? 1 : 0;
        state.counters["sessions_gone_without_rows"] = noneRestored ? 1 : 0;
        for (int run = 0; run < runs; ++run) {
            std::fprintf(stderr, "run %d: with sessions %.0f ms, freeze %.0f ms; without %.0f ms, freeze %.0f ms\n",
                run, withRows.at(size_t(run)).untilLoginMs, withRows.at(size_t(run)).longestFreezeMs,
                withoutRows.at(size_t(run)).untilLoginMs, withoutRows.at(size_t(run)).longestFreezeMs);
        }
        for (const QString& line : server.criticalLines()) {
            std::fprintf(stderr, "critical: %s\n", qPrintable(line));
        }
    }
}
BENCHMARK(BM_StartWithSavedWebSessions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
