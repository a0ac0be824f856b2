// First unread counts after an upgrade, on the real executable. A database of the previous format
// is written with plain sqlite3 (it held no read marks, so every message is unread for every
// member), and the server in a child process upgrades it as it starts: nobody's counts are held.
// Two worlds:
//   herd: 50 members of 200 rooms of 10,000 messages, all asking for their first web room lists
//     (GET /api/v1/rooms) at once;
//   crowd: 2,000 members of 5 rooms of 20,000 messages, 20 asking at a time until every member has.
// Meanwhile carol asks natively for a user record every 100 ms and dave over the web for his room
// list every 200 ms, both in a small room of their own.
// Reported: the upgrade and start until the server listens, the time until every member has its
// list, each member's median and longest wait for it, carol's and dave's longest waits, the longest
// "Freeze for" the server logged, its peak resident memory; beside them, in the same run, a plain
// sqlite3 pass over the same rows once the server has stopped (each room's message ids and read
// marks, counting every member's unread messages in it) and the ratio to it. Every count of every
// list is checked against that pass (wrong_counts, 0 when all are right; lists_without_a_room, 0
// when every list names all the member's rooms).
// PELGAR_BENCH_SCALE divides the messages of every room, and the crowd's members, for a quick run;
// PELGAR_BENCH_INTERLEAVED=1 writes the rooms' messages in turn instead of room after room.
#include "NativeCrowdSupport.h"
#include "PushNotificationOptions.h"
#include "ServerChildProcess.h"
#include "ServerProperty.h"
#include "ServerPropertyType.h"
#include "SqliteBenchSupport.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "V8BenchDatabase.h"
#include "V8ToV9DatabaseConvertor.h"
#include "WebColleague.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <atomic>
#include <latch>
#include <memory>
#include <numeric>
#include <vector>

namespace {

const QString kPassword = QStringLiteral("Secret-1");
// carol and dave, then the members.
constexpr qint64 kCarolId = 1;
constexpr qint64 kDaveId = 2;
constexpr qint64 kFirstMemberId = 3;
constexpr int kLobbyMessages = 10;

struct World {
    int rooms;
    int messagesPerRoom;
    int members;
    // Members asking at a time.
    int atOnce;
};

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index + 1);
}

// The previous file: every member in every room, each message from one of its members; carol and
// dave in a lobby of their own; push notifications off. A room's messages follow one another, as
// a history moved over room by room lies; interleaved, the rooms' messages come in turn, as a busy
// organisation's do, and a room's rows lie spread over the whole file.
void writeV8World(const QString& storageDir, const World& world, bool isInterleaved)
{
    sqlite3* db = nullptr;
    sqlite3_open(QStringLiteral("%1/%2")
                     .arg(storageDir, QLatin1String(V8ToV9DatabaseConvertor::kPreviousFileName))
                     .toUtf8()
                     .constData(),
        &db);
    benchExec(db, "BEGIN");
    for (const char* statement : kV8BenchSchema) {
        benchExec(db, statement);
    }
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(world.rooms) * world.messagesPerRoom - 1000;
    sqlite3_stmt* user = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO USER VALUES (?, ?, ?, 0, 0, NULL, ?)", -1, &user, nullptr);
    const QByteArray passwordHash = User::passwordHashFromPassword(kPassword).toUtf8();
    const auto addUser = [&](qint64 userId, const QString& name) {
        const QByteArray utf8 = name.toUtf8();
        sqlite3_bind_int64(user, 1, userId);
        sqlite3_bind_text(user, 2, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 3, passwordHash.constData(), int(passwordHash.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(user, 4, start);
        sqlite3_step(user);
        sqlite3_reset(user);
    };
    addUser(kCarolId, QStringLiteral("carol"));
    addUser(kDaveId, QStringLiteral("dave"));
    for (int i = 0; i < world.members; ++i) {
        addUser(kFirstMemberId + i, memberName(i));
    }
    sqlite3_finalize(user);
    const std::string rooms = std::to_string(world.rooms);
    const std::string lobby = std::to_string(world.rooms + 1);
    const std::string series = "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < ";
    benchExec(
        db, series + rooms + ") INSERT INTO ROOM SELECT x, 1, 'Room ' || x, " + std::to_string(start) + " FROM s");
    benchExec(db, "INSERT INTO ROOM VALUES (" + lobby + ", 1, 'Lobby', " + std::to_string(start) + ")");
    benchExec(db,
        "INSERT INTO USER_TO_ROOM_RELATION SELECT USER_ID, ROOM_ID, 0 FROM USER, ROOM WHERE USER_ID >= "
            + std::to_string(kFirstMemberId) + " AND ROOM_ID <= " + rooms);
    benchExec(db,
        "INSERT INTO USER_TO_ROOM_RELATION VALUES (" + std::to_string(kCarolId) + ", " + lobby + ", 0), ("
            + std::to_string(kDaveId) + ", " + lobby + ", 0)");
    const QByteArray text = benchText().toUtf8();
    sqlite3_stmt* messages = nullptr;
    const qint64 total = qint64(world.rooms) * world.messagesPerRoom;
    sqlite3_prepare_v2(db,
        (series + std::to_string(total) + ") INSERT INTO TEXT_MESSAGE SELECT x, " + std::to_string(kFirstMemberId)
            + " + (x - 1) % " + std::to_string(world.members) + ", "
            + (isInterleaved ? "(x - 1) % " + rooms : "(x - 1) / " + std::to_string(world.messagesPerRoom))
            + " + 1, 0, 1, ?1, 3, NULL, " + std::to_string(start) + " + x, " + std::to_string(start) + " + x FROM s")
            .c_str(),
        -1, &messages, nullptr);
    sqlite3_bind_blob(messages, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_step(messages);
    sqlite3_finalize(messages);
    benchExec(db,
        series + std::to_string(kLobbyMessages) + ") INSERT INTO TEXT_MESSAGE SELECT " + std::to_string(total)
            + " + x, " + std::to_string(kCarolId) + ", " + lobby + ", 0, 1, 'Coffee?', 3, NULL, "
            + std::to_string(start) + " + " + std::to_string(total) + " + x, " + std::to_string(start) + " + "
            + std::to_string(total) + " + x FROM s");
    benchExec(db,
        "INSERT INTO ID_COUNTER VALUES (1, " + std::to_string(kFirstMemberId + world.members) + "), (2, "
            + std::to_string(world.rooms + 2) + "), (3, " + std::to_string(total + kLobbyMessages + 1)
            + "), (5, 1), (6, 1)");
    sqlite3_stmt* property = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SERVER_PROPERTY VALUES (?, ?)", -1, &property, nullptr);
    const QByteArray pushesOff = ServerProperty::fromPushNotificationOptions(PushNotificationOptions(false)).data();
    sqlite3_bind_int(property, 1, int(ServerPropertyType::PushNotificationOptions));
    sqlite3_bind_blob(property, 2, pushesOff.constData(), int(pushesOff.size()), SQLITE_TRANSIENT);
    sqlite3_step(property);
    sqlite3_finalize(property);
    benchExec(db, "COMMIT");
    sqlite3_close(db);
}

using Counts = QHash<QPair<qint64, qint64>, qint64>;

// The plain pass: each room's members, then its messages' ids and read marks in id order, every
// member's unread messages counted. Its time in ms.
double rawCountMs(const QString& databasePath, Counts* counts)
{
    QElapsedTimer clock;
    clock.start();
    RawConnection raw(databasePath);
    sqlite3_stmt* rooms = raw.prepare("SELECT ROOM_ID FROM ROOM ORDER BY ROOM_ID");
    sqlite3_stmt* members = raw.prepare("SELECT USER_ID FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = ?");
    sqlite3_stmt* messages = raw.prepare(
        "SELECT TEXT_MESSAGE_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY TEXT_MESSAGE_ID");
    while (sqlite3_step(rooms) == SQLITE_ROW) {
        const qint64 roomId = sqlite3_column_int64(rooms, 0);
        QList<qint64> memberIds;
        sqlite3_bind_int64(members, 1, roomId);
        while (sqlite3_step(members) == SQLITE_ROW) {
            memberIds.append(sqlite3_column_int64(members, 0));
        }
        sqlite3_reset(members);
        QList<qint64> unread(memberIds.size(), 0);
        sqlite3_bind_int64(messages, 1, roomId);
        while (sqlite3_step(messages) == SQLITE_ROW) {
            const QByteArray properties(
                static_cast<const char*>(sqlite3_column_blob(messages, 1)), sqlite3_column_bytes(messages, 1));
            const TextMessageReadTimestamps readers
                = TextMessageProperties::textMessageReadTimestampsFromByteArray(properties);
            for (qsizetype i = 0; i < memberIds.size(); ++i) {
                unread[i] += readers.contains(memberIds.at(i)) ? 0 : 1;
            }
        }
        sqlite3_reset(messages);
        for (qsizetype i = 0; i < memberIds.size(); ++i) {
            counts->insert({ memberIds.at(i), roomId }, unread.at(i));
        }
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

struct Asked {
    double ms = -1;
    QByteArray body;
};

// The requests over keep-alive connections of `threads` client threads, all connected before the
// first request goes, each thread taking the next request once its last is answered: the answers
// in request order (-1 ms and no body for one that did not come), and the time until the last.
std::vector<Asked> askInParallel(
    quint16 port, int count, int threads, const std::function<QByteArray(int)>& request, double* allMs)
{
    std::vector<Asked> answers(static_cast<size_t>(count));
    std::atomic<int> next { 0 };
    std::atomic<int> finished { 0 };
    std::latch connected(threads);
    std::latch go(1);
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([&] {
            std::unique_ptr<QSslSocket> socket;
            web_colleague::connectOnce(&socket, port);
            connected.count_down();
            go.wait();
            for (int index = next++; index < count; index = next++) {
                QElapsedTimer clock;
                clock.start();
                if (std::optional<QByteArray> body = web_colleague::ask(&socket, port, request(index), 600000)) {
                    answers[size_t(index)] = Asked { double(clock.nsecsElapsed()) / 1e6, *body };
                }
            }
            ++finished;
        }));
        workers.back()->start();
    }
    // The server's output is read on this thread: it keeps serving while it waits.
    native_crowd::serveUntil([&] { return connected.try_wait(); }, 600000);
    QElapsedTimer clock;
    clock.start();
    go.count_down();
    native_crowd::serveUntil([&] { return finished == threads; }, 3600000);
    *allMs = double(clock.nsecsElapsed()) / 1e6;
    for (const std::unique_ptr<QThread>& worker : workers) {
        worker->wait();
    }
    return answers;
}

// The counts of one member's room list that differ from the plain pass's, and whether it lacks
// any of the member's rooms.
int wrongCounts(const QByteArray& body, qint64 userId, int rooms, const Counts& counts, bool* lacksRoom)
{
    const QJsonArray list = QJsonDocument::fromJson(body).object().value(QStringLiteral("rooms")).toArray();
    int wrong = 0;
    int seen = 0;
    for (const QJsonValue& room : list) {
        const qint64 roomId = room.toObject().value(QStringLiteral("roomId")).toInteger();
        const qint64 unread = room.toObject().value(QStringLiteral("unreadMessageCount")).toInteger(-1);
        seen += roomId >= 1 && roomId <= rooms ? 1 : 0;
        wrong += unread == counts.value({ userId, roomId }, -2) ? 0 : 1;
    }
    *lacksRoom = seen != rooms;
    return wrong;
}

void runWorld(benchmark::State& state, World world)
{
    const int scale = native_crowd::setting("PELGAR_BENCH_SCALE", 1);
    const bool isInterleaved = native_crowd::setting("PELGAR_BENCH_INTERLEAVED", 0) != 0;
    world.messagesPerRoom = std::max(1, world.messagesPerRoom / scale);
    if (world.members > world.atOnce) {
        world.members = std::max(world.atOnce, world.members / scale);
    }
    native_crowd::raiseOpenFilesLimit();
    for (auto _ : state) {
        QElapsedTimer startClock;
        startClock.start();
        ServerChildProcess server(ServerChildProcess::WrittenStorage {
            [&](const QString& dir) { writeV8World(dir, world, isInterleaved); } });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        const double upgradeAndStartMs = double(startClock.nsecsElapsed()) / 1e6;
        // Gone before the server stops: a colleague asking a server that has gone waits long.
        auto carolAsking
            = std::make_unique<native_crowd::Colleague>(server.port(), QStringLiteral("carol"), kPassword, 100, 600000);
        auto daveAsking = std::make_unique<web_colleague::WebColleague>(server.port(), QStringLiteral("dave"), 200);
        native_crowd::Colleague& carol = *carolAsking;
        web_colleague::WebColleague& dave = *daveAsking;
        double loginsMs = 0;
        const std::vector<Asked> logins = askInParallel(
            server.port(), world.members, world.atOnce,
            [](int index) {
                return events_crowd::httpRequest("POST", "/api/v1/login", "Content-Type: application/json\r\n",
                    R"({"userName": ")" + memberName(index).toUtf8() + R"(", "password": "Secret-1"})");
            },
            &loginsMs);
        static const QRegularExpression sessionId(QStringLiteral("\"userSessionId\"\\s*:\\s*\"([0-9a-fA-F]+)\""));
        QList<QByteArray> sessions;
        for (const Asked& login : logins) {
            const QRegularExpressionMatch match = sessionId.match(QString::fromUtf8(login.body));
            if (match.hasMatch()) {
                sessions.append(match.captured(1).toLatin1());
            }
        }
        if (sessions.size() != world.members
            || !native_crowd::serveUntil(
                [&] { return (carol.isIn() || carol.hasFailed()) && (dave.isIn() || dave.hasFailed()); }, 120000)
            || !carol.isIn() || !dave.isIn()) {
            state.SkipWithError("the members or the colleagues could not log in");
            return;
        }
        server.forgetFreezes();
        carol.takeLongestWaitMs();
        dave.takeLongestWaitMs();
        carol.takeMedianWaitMs();
        dave.takeMedianWaitMs();

        double allAnsweredMs = 0;
        const std::vector<Asked> lists = askInParallel(
            server.port(), world.members, world.atOnce,
            [&sessions](int index) { return web_colleague::roomListRequest(sessions.at(index)); }, &allAnsweredMs);
        const double carolWaitMs = carol.takeLongestWaitMs();
        const double daveWaitMs = dave.takeLongestWaitMs();
        const double carolMedianMs = carol.takeMedianWaitMs();
        const double daveMedianMs = dave.takeMedianWaitMs();
        const qint64 freezeMs = server.longestFreezeMsec();
        const qint64 peakRss = server.memoryFigure("VmHWM");
        const bool colleagueFailed = carol.hasFailed() || dave.hasFailed();
        carolAsking.reset();
        daveAsking.reset();
        const double stopMs = server.stop();

        Counts counts;
        const double rawMs = rawCountMs(
            server.storageDir() + QLatin1Char('/') + QLatin1String(V8ToV9DatabaseConvertor::kCurrentFileName), &counts);
        std::vector<double> memberMs;
        int unanswered = 0;
        int wrong = 0;
        int withoutARoom = 0;
        for (int i = 0; i < world.members; ++i) {
            const Asked& list = lists.at(size_t(i));
            if (list.ms < 0) {
                ++unanswered;
                continue;
            }
            memberMs.push_back(list.ms);
            bool lacksRoom = false;
            wrong += wrongCounts(list.body, kFirstMemberId + i, world.rooms, counts, &lacksRoom);
            withoutARoom += lacksRoom ? 1 : 0;
        }
        qint64 expectedEach = 0;
        for (qint64 roomId = 1; roomId <= world.rooms; ++roomId) {
            expectedEach += counts.value({ kFirstMemberId, roomId });
        }

        state.counters["rooms"] = world.rooms;
        state.counters["interleaved"] = isInterleaved ? 1 : 0;
        state.counters["messages_per_room"] = world.messagesPerRoom;
        state.counters["members"] = world.members;
        state.counters["at_once"] = world.atOnce;
        state.counters["upgrade_and_start_ms"] = upgradeAndStartMs;
        state.counters["logins_ms"] = loginsMs;
        state.counters["all_answered_ms"] = allAnsweredMs;
        state.counters["member_median_ms"] = percentile(memberMs, 0.5);
        state.counters["member_longest_ms"]
            = memberMs.empty() ? 0 : *std::max_element(memberMs.begin(), memberMs.end());
        state.counters["unanswered"] = unanswered;
        state.counters["wrong_counts"] = wrong;
        state.counters["lists_without_a_room"] = withoutARoom;
        state.counters["unread_of_member1"] = double(expectedEach);
        state.counters["native_colleague_wait_ms"] = carolWaitMs;
        state.counters["native_colleague_median_ms"] = carolMedianMs;
        state.counters["web_colleague_wait_ms"] = daveWaitMs;
        state.counters["web_colleague_median_ms"] = daveMedianMs;
        state.counters["colleague_failed"] = colleagueFailed ? 1 : 0;
        state.counters["longest_freeze_ms"] = double(freezeMs);
        state.counters["server_peak_rss_MiB"] = double(peakRss) / (1024 * 1024);
        state.counters["stop_ms"] = stopMs;
        state.counters["raw_count_ms"] = rawMs;
        state.counters["all_answered_to_raw_ratio"] = allAnsweredMs / rawMs;
        for (const QString& line : server.criticalLines()) {
            std::fprintf(stderr, "critical: %s\n", qPrintable(line));
        }
    }
}

void BM_FirstUnreadCountsHerd(benchmark::State& state)
{
    runWorld(state, World { 200, 10000, 50, 50 });
}
BENCHMARK(BM_FirstUnreadCountsHerd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstUnreadCountsCrowd(benchmark::State& state)
{
    runWorld(state, World { 5, 20000, 2000, 20 });
}
BENCHMARK(BM_FirstUnreadCountsCrowd)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
