// What deleting many messages at once costs the real server: the executable runs in a child
// process over one database, and side by side in one run:
//   a discussion deleted: alice's message with N replies (DeleteTextMessageRequest), beside her
//     message with 100 replies;
//   a history cleared: the private room of alice and carol with N messages (ClearChatHistoryRequest,
//     age 0), beside alice's private room with dave, of 1,000 messages.
// N is 100,000 (PELGAR_BENCH_MESSAGES). Meanwhile bob, in a room of his own, asks for a user record
// every 100 ms on a connection of his own. Reported for each: the time until the work is done (a
// deletion: its answer; a clearing, answered at once: until the period's newest message is gone,
// asked for every 20 ms), bob's longest wait, the longest "Freeze for" the server logged, its peak
// resident memory above what it held before, and the time per message against the small case's.
// Beside them, plain sqlite3 DELETEs of the same rows on the same file before the server starts,
// rolled back. A request not done within PELGAR_BENCH_TIMEOUT_S seconds (600) is reported as -1.
#include "NativeCrowdSupport.h"
#include "RawProtocolClient.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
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
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kTextMessageIdToLastModifiedRequest = 59;
constexpr quint16 kTextMessageIdToLastModifiedResponse = 60;
constexpr quint16 kDeleteTextMessageRequest = 202;
constexpr quint16 kDeleteTextMessageResponse = 203;
constexpr quint16 kClearChatHistoryRequest = 360;
constexpr quint16 kClearChatHistoryResponse = 361;
constexpr int kSmallReplies = 100;
constexpr int kSmallHistory = 1000;
const QString kPassword = QStringLiteral("Secret-1");

struct Database {
    qint64 bigThread = 0;
    qint64 smallThread = 0;
    qint64 bigRoom = 0;
    qint64 smallRoom = 0;
    // The newest message of each room's history.
    qint64 bigRoomNewest = 0;
    qint64 smallRoomNewest = 0;
    double rawThreadDeleteMs = 0;
    double rawHistoryDeleteMs = 0;
};

void spin(int ms)
{
    QTimer wakeUp;
    wakeUp.start(10);
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

double rawDeleteMs(RawConnection& raw, const QByteArray& sql)
{
    raw.exec("BEGIN");
    QElapsedTimer clock;
    clock.start();
    raw.exec(sql.constData());
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    raw.exec("ROLLBACK");
    return ms;
}

// The users and rooms through the engine, the messages straight into the table once the engine's
// turn has committed.
void fill(Engine& engine, int messages, const QString& databasePath, Database* database)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<qint64> userIds;
    for (const char* name : { "alice", "bob", "carol", "dave" }) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(userId, QString::fromLatin1(name),
            User::passwordHashFromPassword(kPassword), UserStatus::Active, false, UserProperties(), now, now));
        userIds.append(userId);
    }
    const auto room = [&](const QString& name, const QList<qint64>& members) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : members) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
        return roomId;
    };
    const qint64 release = room(QStringLiteral("release"), { userIds.at(0), userIds.at(2) });
    room(QStringLiteral("bob's"), { userIds.at(1) });
    engine.roomEngine()->createPrivateRoom(userIds.at(0), userIds.at(2));
    engine.roomEngine()->createPrivateRoom(userIds.at(0), userIds.at(3));
    database->bigRoom = engine.roomEngine()->privateRoomOfUsers(userIds.at(0), userIds.at(2)).roomId();
    database->smallRoom = engine.roomEngine()->privateRoomOfUsers(userIds.at(0), userIds.at(3)).roomId();
    qint64 nextId = engine.textMessageEngine()->nextTextMessageId();
    spin(300);

    RawConnection raw(databasePath);
    raw.exec("BEGIN");
    sqlite3_stmt* insert = raw.prepare(
        "INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
        "TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) VALUES (?, ?, "
        "?, ?, 0, 1, ?, ?, ?, ?)");
    const QByteArray properties = TextMessageProperties().toByteArray();
    // Written an hour ago, so that the clearings' period of everything up to now holds them.
    const qint64 written = now - 3600 * 1000;
    const auto add = [&](qint64 userId, qint64 roomId, qint64 parentId) {
        const qint64 id = nextId++;
        const QByteArray text = (QStringLiteral("%1 ").arg(id) + benchText()).toUtf8();
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_int64(insert, 2, userId);
        sqlite3_bind_int64(insert, 3, roomId);
        sqlite3_bind_int64(insert, 4, parentId);
        sqlite3_bind_blob(insert, 5, text.constData(), int(text.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 6, properties.constData(), int(properties.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 7, written + id);
        sqlite3_bind_int64(insert, 8, written + id);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        return id;
    };
    database->smallThread = add(userIds.at(0), release, 0);
    database->bigThread = add(userIds.at(0), release, 0);
    for (int i = 0; i < messages; ++i) {
        add(userIds.at(i % 4 == 0 ? 0 : 2), release, database->bigThread);
        database->bigRoomNewest = add(userIds.at(i % 2 == 0 ? 0 : 2), database->bigRoom, 0);
    }
    for (int i = 0; i < std::max(kSmallReplies, kSmallHistory); ++i) {
        if (i < kSmallReplies) {
            add(userIds.at(i % 4 == 0 ? 0 : 2), release, database->smallThread);
        }
        if (i < kSmallHistory) {
            database->smallRoomNewest = add(userIds.at(i % 2 == 0 ? 0 : 3), database->smallRoom, 0);
        }
    }
    raw.exec("COMMIT");
    database->rawThreadDeleteMs = rawDeleteMs(raw,
        QStringLiteral("DELETE FROM TEXT_MESSAGE WHERE PARENT_TEXT_MESSAGE_ID = %1 OR TEXT_MESSAGE_ID = %1")
            .arg(database->bigThread)
            .toUtf8());
    database->rawHistoryDeleteMs = rawDeleteMs(
        raw, QStringLiteral("DELETE FROM TEXT_MESSAGE WHERE ROOM_ID = %1").arg(database->bigRoom).toUtf8());
    raw.exec(QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3").arg(nextId).toUtf8());
}

struct Figures {
    double doneMs = -1;
    double freezeMs = 0;
    double colleagueWaitMs = 0;
    double peakAboveMiB = 0;
};

// Sends the request and runs until isDone tells the work is done, or the time is up; then the
// figures, the colleague's longest wait among them.
Figures measure(ServerChildProcess& server, Client& alice, native_crowd::Colleague& bob, quint16 type,
    const Items& body, const std::function<bool()>& isDone)
{
    spin(1000);
    server.forgetFreezes();
    bob.takeLongestWaitMs();
    const qint64 rssBefore = server.memoryFigure("VmRSS");
    native_crowd::resetPeakRssOf(server.processId());
    const QDeadlineTimer deadline(qint64(native_crowd::setting("PELGAR_BENCH_TIMEOUT_S", 600)) * 1000);
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    alice.send(type, body);
    // Wakes the waits below this often; they sleep rather than spin a core beside the server.
    QTimer wakeUp;
    wakeUp.start(5);
    while (!deadline.hasExpired()) {
        if (isDone()) {
            figures.doneMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    spin(500);
    figures.freezeMs = double(server.longestFreezeMsec());
    figures.colleagueWaitMs = bob.takeLongestWaitMs();
    figures.peakAboveMiB = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    return figures;
}

// Whether the message is gone, asked every 20 ms; false while an answer is awaited.
std::function<bool()> isGone(Client& asker, qint64 roomId, qint64 textMessageId)
{
    auto asked = std::make_shared<QElapsedTimer>();
    auto isWaiting = std::make_shared<bool>(false);
    return [&asker, roomId, textMessageId, asked, isWaiting] {
        if (*isWaiting) {
            const std::optional<raw_protocol::Message> answer = asker.waitFor(kTextMessageIdToLastModifiedResponse, 0);
            if (!answer) {
                return false;
            }
            *isWaiting = false;
            if (answer->items.value(4).value.toByteArray().isEmpty()) {
                return true;
            }
        }
        if (!asked->isValid() || asked->elapsed() >= 20) {
            asked->start();
            *isWaiting = true;
            asker.send(kTextMessageIdToLastModifiedRequest,
                Items().int32(900).int64(roomId).int64(textMessageId).int64(textMessageId));
        }
        return false;
    };
}

void report(benchmark::State& state, const char* name, const Figures& figures, const Figures& small, int messages,
    int smallMessages)
{
    const std::string prefix(name);
    state.counters[prefix + "_done_ms"] = figures.doneMs;
    state.counters[prefix + "_freeze_ms"] = figures.freezeMs;
    state.counters[prefix + "_colleague_wait_ms"] = figures.colleagueWaitMs;
    state.counters[prefix + "_peak_above_MiB"] = figures.peakAboveMiB;
    state.counters["small_" + prefix + "_done_ms"] = small.doneMs;
    state.counters["small_" + prefix + "_freeze_ms"] = small.freezeMs;
    state.counters["small_" + prefix + "_colleague_wait_ms"] = small.colleagueWaitMs;
    // A step per message gives 1.
    state.counters[prefix + "_per_message_to_small"]
        = figures.doneMs < 0 || small.doneMs <= 0 ? -1 : (figures.doneMs / messages) / (small.doneMs / smallMessages);
}

void BM_ManyMessagesDeletedAtOnce(benchmark::State& state)
{
    const int messages = native_crowd::setting("PELGAR_BENCH_MESSAGES", 100000);
    for (auto _ : state) {
        QString databasePath;
        Database database;
        ServerChildProcess server([&](Engine& engine) { fill(engine, messages, databasePath, &database); }, {},
            [&](const QString& path) { databasePath = path; });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        std::unique_ptr<Client> alice = native_crowd::logIn(server.port(), QStringLiteral("alice"), kPassword);
        native_crowd::Colleague bob(server.port(), QStringLiteral("bob"), kPassword, 100, 600000);
        const QDeadlineTimer loginDeadline(60000);
        while (!bob.isIn() && !bob.hasFailed() && !loginDeadline.hasExpired()) {
            spin(10);
        }
        if (!alice || !bob.isIn()) {
            state.SkipWithError("a client could not log in");
            return;
        }
        const auto answered
            = [&alice](quint16 type) { return [&alice, type] { return alice->waitFor(type, 0).has_value(); }; };
        // The discussion last: a server that never finishes it leaves the clearings' figures whole.
        const Figures smallHistory = measure(server, *alice, bob, kClearChatHistoryRequest,
            Items().int32(11).int64(database.smallRoom).int64(0).int64(0).int64(0),
            isGone(*alice, database.smallRoom, database.smallRoomNewest));
        const Figures history = measure(server, *alice, bob, kClearChatHistoryRequest,
            Items().int32(12).int64(database.bigRoom).int64(0).int64(0).int64(0),
            isGone(*alice, database.bigRoom, database.bigRoomNewest));
        const Figures smallThread = measure(server, *alice, bob, kDeleteTextMessageRequest,
            Items().int32(13).int64(database.smallThread), answered(kDeleteTextMessageResponse));
        const Figures thread = measure(server, *alice, bob, kDeleteTextMessageRequest,
            Items().int32(14).int64(database.bigThread), answered(kDeleteTextMessageResponse));
        // A colleague whose request was not answered within 600 s waited at least that long.
        state.counters["colleague_unanswered"] = bob.hasFailed() ? 1 : 0;
        state.counters["messages"] = double(messages);
        report(state, "delete_thread", thread, smallThread, messages + 1, kSmallReplies + 1);
        report(state, "clear_history", history, smallHistory, messages, kSmallHistory);
        state.counters["raw_delete_thread_ms"] = database.rawThreadDeleteMs;
        state.counters["raw_delete_history_ms"] = database.rawHistoryDeleteMs;
        state.counters["delete_thread_to_raw_ratio"]
            = thread.doneMs < 0 ? -1 : thread.doneMs / database.rawThreadDeleteMs;
        state.counters["clear_history_to_raw_ratio"]
            = history.doneMs < 0 ? -1 : history.doneMs / database.rawHistoryDeleteMs;
    }
}
BENCHMARK(BM_ManyMessagesDeletedAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
