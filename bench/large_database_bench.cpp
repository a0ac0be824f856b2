// What the first summaries after a start cost a large organisation's server: the real executable
// runs in a child process over a storage folder of 1,500 rooms with 100,000 or 1,000,000 messages
// of about 200 bytes, an administrator a member of every room. Side by side in one run:
//   raw: a plain sqlite3 read of the same columns (each room's message ids and last-modified
//     times, room by room, in id order) from the same database file, cold, in this process;
//   server: the administrator's first TextMessageSummaryChecksumsRequest just after the start,
//     while a colleague asks for a user record again and again.
// Reported: the time until the summaries arrive, the longest wait of the colleague's requests
// (what the longest pass of the server's event loop cost others), the longest "Freeze for" the
// server logged (0 when every pass stayed under its 100 ms threshold), the server's peak
// resident memory, and the ratio of the first-summary time to the raw read.
#include "RawProtocolClient.h"
#include "ServerChildProcess.h"
#include "SqliteBenchSupport.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include "Room.h"
#include "RoomEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kTextMessageSummaryChecksumsRequest = 55;
constexpr quint16 kTextMessageSummaryChecksumsResponse = 56;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr int kRooms = 1500;
const QString kPassword = QStringLiteral("Secret-1");

void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The administrator and a colleague, the rooms with the administrator in each, through the
// engine; then the messages straight into the table, after the engine's turn has committed.
void fill(Engine& engine, qint64 messageCount, QString* databasePath)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    QList<qint64> userIds;
    for (const char* name : { "boss", "carol" }) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(userId, QString::fromLatin1(name), passwordHash, UserStatus::Active,
            userIds.isEmpty(), UserProperties(), now, now));
        userIds.append(userId);
    }
    QList<qint64> roomIds;
    for (int i = 0; i < kRooms; ++i) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("room %1").arg(i), RoomProperties(), now, now),
            UserToRoomRelationSet({ UserToRoomRelation(userIds.first(), roomId, UserToRoomRelationProperties()) }));
        roomIds.append(roomId);
    }
    const qint64 firstId = engine.textMessageEngine()->nextTextMessageId();
    spin(300);
    RawConnection raw(*databasePath);
    raw.exec("BEGIN");
    sqlite3_stmt* insert = raw.prepare(kRawTextMessageInsertSql);
    const QByteArray properties = TextMessageProperties().toByteArray();
    for (qint64 i = 0; i < messageCount; ++i) {
        const QByteArray text = (QStringLiteral("%1 ").arg(i) + benchText()).toUtf8();
        rawInsertTextMessage(insert, firstId + i, userIds.at(int(i % 2)), roomIds.at(int(i % kRooms)), text, properties,
            now + i, now + i + i % 7);
    }
    raw.exec("COMMIT");
    const QByteArray counter = QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3")
                                   .arg(firstId + messageCount)
                                   .toUtf8();
    raw.exec(counter.constData());
}

// Each room's ids and times, room by room, as a client's summaries need them.
double rawReadMs(const QString& databasePath, qint64* rows)
{
    RawConnection raw(databasePath);
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* rooms = raw.prepare("SELECT ROOM_ID FROM ROOM ORDER BY ROOM_ID");
    sqlite3_stmt* select = raw.prepare("SELECT TEXT_MESSAGE_ID, LAST_MODIFIED_UTC_MILLIS FROM TEXT_MESSAGE WHERE "
                                       "ROOM_ID = ? ORDER BY TEXT_MESSAGE_ID");
    qint64 sum = 0;
    *rows = 0;
    while (sqlite3_step(rooms) == SQLITE_ROW) {
        sqlite3_bind_int64(select, 1, sqlite3_column_int64(rooms, 0));
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int64(select, 0) ^ sqlite3_column_int64(select, 1);
            ++*rows;
        }
        sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(sum);
    return double(clock.nsecsElapsed()) / 1e6;
}

std::unique_ptr<Client> logIn(quint16 port, const QString& userName)
{
    auto client = std::make_unique<Client>(port);
    client->send(kHandshakeRequest, nativeHandshakeBody(port));
    client->send(
        kLoginRequest, Items().int32(2).string(userName).string(kPassword).int8(1).string(QString()).boolean(true));
    if (!client->waitFor(kHandshakeResponse) || !client->waitFor(kLoginResponse)) {
        return nullptr;
    }
    return client;
}

void BM_FirstSummariesOfFifteenHundredRooms(benchmark::State& state)
{
    const qint64 messageCount = state.range(0);
    for (auto _ : state) {
        QString databasePath;
        ServerChildProcess server([&](Engine& engine) { fill(engine, messageCount, &databasePath); }, {},
            [&](const QString& path) { databasePath = path; });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::unique_ptr<Client> boss = logIn(server.port(), QStringLiteral("boss"));
        std::unique_ptr<Client> carol = logIn(server.port(), QStringLiteral("carol"));
        if (!boss || !carol) {
            state.SkipWithError("a login failed");
            return;
        }
        spin(1000);
        server.forgetFreezes();

        QElapsedTimer clock;
        clock.start();
        boss->send(kTextMessageSummaryChecksumsRequest, Items().int32(3).int32(10));
        double longestWaitMs = 0;
        int requestId = 10;
        while (!boss->hasReceived(kTextMessageSummaryChecksumsResponse)) {
            QElapsedTimer wait;
            wait.start();
            carol->send(kUsersByUserIdsRequest, Items().int32(++requestId).int64List({ 1 }));
            if (!carol->waitFor(kUsersByUserIdsResponse, 300000)) {
                state.SkipWithError("the colleague went unanswered");
                return;
            }
            longestWaitMs = std::max(longestWaitMs, double(wait.nsecsElapsed()) / 1e6);
        }
        const double summaryMs = double(clock.nsecsElapsed()) / 1e6;
        const double peakRssMiB = double(server.memoryFigure("VmHWM")) / (1024 * 1024);
        spin(1000);
        qint64 rows = 0;
        const double rawMs = rawReadMs(databasePath, &rows);
        state.counters["first_summary_ms"] = summaryMs;
        state.counters["longest_colleague_wait_ms"] = longestWaitMs;
        state.counters["longest_freeze_ms"] = double(server.longestFreezeMsec());
        state.counters["server_peak_rss_MiB"] = peakRssMiB;
        state.counters["raw_sqlite_read_ms"] = rawMs;
        state.counters["raw_rows"] = double(rows);
        state.counters["summary_to_raw_ratio"] = summaryMs / rawMs;
    }
}
BENCHMARK(BM_FirstSummariesOfFifteenHundredRooms)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
