// What read marks of many messages in one request cost the real server: the executable runs in a
// child process over a storage folder where alice and bob share a room of 101,000 messages of
// bob's, and carol, in a room of her own, asks for a user record every 100 ms on a connection of
// her own. Side by side in one run alice marks, in one SetTextMessagesReadTimestampsRequest:
//   small: 1,000 of the messages;
//   large: the other 100,000.
// Reported for each: the time until alice's answer (-1 when none came), whether her connection
// stays (a ping answered after it), the frames she heard meanwhile (data-sync notices, message
// updates), the longest "Freeze for" the server logged, carol's longest wait, the server's resident
// memory at its peak above what it held before and what it still holds above that 2 s after the
// answer; and the large answer's time per mark against the small one's.
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SqliteBenchSupport.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <fstream>
#include <memory>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kPingResponse = 4;
constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kSetTextMessagesReadTimestampsRequest = 232;
constexpr quint16 kSetTextMessagesReadTimestampsResponse = 233;
constexpr qint64 kSmallMarks = 1000;
constexpr qint64 kLargeMarks = 100000;
const QString kPassword = QStringLiteral("Secret-1");

void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The users and rooms through the engine, bob's messages straight into the table once the
// engine's turn has committed; the id of the first.
qint64 fill(Engine& engine, const QString& databasePath)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    QList<qint64> userIds;
    for (const char* name : { "alice", "bob", "carol" }) {
        userIds.append(engine.userEngine()->nextUserId());
        engine.userEngine()->createUser(User(userIds.last(), QString::fromLatin1(name), passwordHash,
            UserStatus::Active, false, UserProperties(), now, now));
    }
    const auto create = [&](const QString& name, const QList<qint64>& members) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : members) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
        return roomId;
    };
    const qint64 team = create(QStringLiteral("team"), userIds.mid(0, 2));
    create(QStringLiteral("carol's"), { userIds.at(2) });
    const qint64 firstId = engine.textMessageEngine()->nextTextMessageId();
    spin(300);
    RawConnection raw(databasePath);
    raw.exec("BEGIN");
    sqlite3_stmt* insert = raw.prepare(kRawTextMessageInsertSql);
    TextMessageProperties properties;
    properties.textMessageReadTimestamps().insert(userIds.at(1), now);
    const QByteArray propertyBytes = properties.toByteArray();
    const qint64 count = kSmallMarks + kLargeMarks;
    for (qint64 i = 0; i < count; ++i) {
        const QByteArray text = (QStringLiteral("%1 ").arg(i) + benchText()).toUtf8();
        rawInsertTextMessage(insert, firstId + i, userIds.at(1), team, text, propertyBytes, now + i, now + i);
    }
    raw.exec("COMMIT");
    const QByteArray counter = QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3")
                                   .arg(firstId + count)
                                   .toUtf8();
    raw.exec(counter.constData());
    return firstId;
}

// A ping answered: the connection is there, and what the server sent before has arrived.
bool fence(Client& client, qint32 requestId)
{
    client.send(native_crowd::kPingRequest, Items().int32(requestId).int64(0).int16(0));
    return client.waitFor(kPingResponse, 60000).has_value();
}

int countTaken(Client& client, quint16 type)
{
    int count = 0;
    while (client.waitFor(type, 0)) {
        ++count;
    }
    return count;
}

struct Figures {
    double answerMs = -1;
    bool isConnectionKept = false;
    double dataSyncNotices = 0;
    double messageUpdates = 0;
    double freezeMs = 0;
    double colleagueWaitMs = 0;
    double peakAboveMiB = 0;
    double heldAfterMiB = 0;
};

// Alice's request while carol asks; the figures once the answer has come, or her connection has
// gone, and 2 s more have passed.
Figures measure(ServerChildProcess& server, Client& alice, native_crowd::Colleague& carol, qint64 firstId, qint64 marks,
    qint32 requestId)
{
    spin(1000);
    server.forgetFreezes();
    carol.takeLongestWaitMs();
    const qint64 rssBefore = server.memoryFigure("VmRSS");
    native_crowd::resetPeakRssOf(server.processId());
    QList<qint64> ids;
    for (qint64 i = 0; i < marks; ++i) {
        ids.append(firstId + i);
    }
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    alice.send(kSetTextMessagesReadTimestampsRequest, Items().int32(requestId).int64List(ids).int64List({}));
    while (clock.elapsed() < 600000 && !alice.waitForDisconnected(0)) {
        if (alice.waitFor(kSetTextMessagesReadTimestampsResponse, 5)) {
            figures.answerMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    spin(2000);
    figures.isConnectionKept = fence(alice, requestId + 1);
    figures.dataSyncNotices = countTaken(alice, kDataSyncRequiredEvent);
    figures.messageUpdates = countTaken(alice, kTextMessageUpdatedEvent);
    figures.freezeMs = double(server.longestFreezeMsec());
    figures.colleagueWaitMs = carol.takeLongestWaitMs();
    figures.peakAboveMiB = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    figures.heldAfterMiB = double(server.memoryFigure("VmRSS") - rssBefore) / (1024 * 1024);
    return figures;
}

void report(benchmark::State& state, const char* name, const Figures& figures)
{
    const std::string prefix(name);
    state.counters[prefix + "_answer_ms"] = figures.answerMs;
    state.counters[prefix + "_connection_kept"] = figures.isConnectionKept ? 1 : 0;
    state.counters[prefix + "_data_sync_notices"] = figures.dataSyncNotices;
    state.counters[prefix + "_message_updates"] = figures.messageUpdates;
    state.counters[prefix + "_freeze_ms"] = figures.freezeMs;
    state.counters[prefix + "_colleague_wait_ms"] = figures.colleagueWaitMs;
    state.counters[prefix + "_peak_above_MiB"] = figures.peakAboveMiB;
    state.counters[prefix + "_held_after_MiB"] = figures.heldAfterMiB;
}

void BM_ReadMarksOfManyMessagesInOneRequest(benchmark::State& state)
{
    for (auto _ : state) {
        QString databasePath;
        qint64 firstId = 0;
        ServerChildProcess server([&](Engine& engine) { firstId = fill(engine, databasePath); }, {},
            [&](const QString& path) { databasePath = path; });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        native_crowd::Colleague carol(server.port(), QStringLiteral("carol"), kPassword, 100, 600000);
        std::unique_ptr<Client> alice = native_crowd::logIn(server.port(), QStringLiteral("alice"), kPassword);
        const QDeadlineTimer deadline(60000);
        while (!carol.isIn() && !carol.hasFailed() && !deadline.hasExpired()) {
            spin(10);
        }
        if (!alice || !carol.isIn()) {
            state.SkipWithError("a client could not log in");
            return;
        }
        const Figures small = measure(server, *alice, carol, firstId, kSmallMarks, 100);
        const Figures large = measure(server, *alice, carol, firstId + kSmallMarks, kLargeMarks, 200);
        if (carol.hasFailed()) {
            state.SkipWithError("the colleague's request went unanswered");
            return;
        }
        report(state, "small_1000", small);
        report(state, "large_100000", large);
        state.counters["large_to_small_per_mark_ratio"]
            = (large.answerMs / double(kLargeMarks)) / (small.answerMs / double(kSmallMarks));
    }
}
BENCHMARK(BM_ReadMarksOfManyMessagesInOneRequest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
