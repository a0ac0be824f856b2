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
// The same again beside web events channels (200 and 1,000): every member of the rooms but alice's
// colleagues reads a channel of its own as fast as frames come, and one more channel reads nothing;
// the history holds N messages, the discussion PELGAR_BENCH_REPLIES replies (20,000). Reported
// besides: the time until the reading channels fall quiet (no frame for 2 s), the frames each heard,
// and the reading channels the server closed.
#include "EventsChannelCrowd.h"
#include "NativeCrowdSupport.h"
#include "RawEventsChannel.h"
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

// How much the fill makes.
struct Sizes {
    int historyMessages = 0;
    int threadReplies = 0;
    // Members of the discussions' room and of both histories' rooms besides alice, carol and dave;
    // with them, the histories' rooms are public rooms of all.
    int members = 0;
};

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

// The users and rooms through the engine, the messages straight into the table once the engine's
// turn has committed.
void fill(Engine& engine, const Sizes& sizes, const QString& databasePath, Database* database)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<qint64> userIds;
    QStringList names { QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol"),
        QStringLiteral("dave") };
    for (int i = 0; i < sizes.members; ++i) {
        names.append(memberName(i));
    }
    for (const QString& name : std::as_const(names)) {
        const qint64 userId = engine.userEngine()->nextUserId();
        // Alice clears the histories of public rooms as an administrator.
        const bool isAdmin = userIds.isEmpty() && sizes.members > 0;
        engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
            UserStatus::Active, isAdmin, UserProperties(), now, now));
        userIds.append(userId);
    }
    const QList<qint64> members = userIds.mid(4);
    const auto room = [&](const QString& name, const QList<qint64>& roomMembers) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : roomMembers) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
        return roomId;
    };
    const qint64 release = room(QStringLiteral("release"), QList<qint64> { userIds.at(0), userIds.at(2) } + members);
    room(QStringLiteral("bob's"), { userIds.at(1) });
    const auto historyRoom = [&](const QString& name, qint64 otherId) {
        if (!members.isEmpty()) {
            return room(name, QList<qint64> { userIds.at(0), otherId } + members);
        }
        engine.roomEngine()->createPrivateRoom(userIds.at(0), otherId);
        return engine.roomEngine()->privateRoomOfUsers(userIds.at(0), otherId).roomId();
    };
    database->bigRoom = historyRoom(QStringLiteral("history"), userIds.at(2));
    database->smallRoom = historyRoom(QStringLiteral("small history"), userIds.at(3));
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
    for (int i = 0; i < std::max(sizes.threadReplies, sizes.historyMessages); ++i) {
        if (i < sizes.threadReplies) {
            add(userIds.at(i % 4 == 0 ? 0 : 2), release, database->bigThread);
        }
        if (i < sizes.historyMessages) {
            database->bigRoomNewest = add(userIds.at(i % 2 == 0 ? 0 : 2), database->bigRoom, 0);
        }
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
    // With events channels: until the last frame came, what each heard, and those closed.
    bool hasChannels = false;
    double quietMs = -1;
    double framesPerChannel = 0;
    double closedChannels = 0;
};

// Channels heard nothing of for this long are quiet.
constexpr qint64 kQuietMs = 2000;

// Sends the request and runs until isDone tells the work is done, and the channels, if any, are
// quiet, or the time is up; then the figures, the colleague's longest wait among them.
Figures measure(ServerChildProcess& server, Client& alice, native_crowd::Colleague& bob, quint16 type,
    const Items& body, const std::function<bool()>& isDone, const events_crowd::ReadingChannels* channels = nullptr)
{
    spin(1000);
    server.forgetFreezes();
    bob.takeLongestWaitMs();
    const qint64 rssBefore = server.memoryFigure("VmRSS");
    native_crowd::resetPeakRssOf(server.processId());
    const QDeadlineTimer deadline(qint64(native_crowd::setting("PELGAR_BENCH_TIMEOUT_S", 600)) * 1000);
    Figures figures;
    const qint64 channelsStartMs = channels != nullptr ? channels->nowMs() : 0;
    const qint64 framesBefore = channels != nullptr ? channels->frames() : 0;
    const int closedBefore = channels != nullptr ? channels->closed() : 0;
    QElapsedTimer clock;
    clock.start();
    alice.send(type, body);
    // Wakes the waits below this often; they sleep rather than spin a core beside the server.
    QTimer wakeUp;
    wakeUp.start(5);
    while (!deadline.hasExpired()) {
        if (figures.doneMs < 0 && isDone()) {
            figures.doneMs = double(clock.nsecsElapsed()) / 1e6;
        }
        if (figures.doneMs >= 0
            && (channels == nullptr
                || channels->nowMs() - std::max(channels->lastFrameMs(), channelsStartMs) >= kQuietMs)) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (channels != nullptr) {
        figures.hasChannels = true;
        figures.quietMs
            = figures.doneMs < 0 ? -1 : double(std::max<qint64>(channels->lastFrameMs() - channelsStartMs, 0));
        figures.closedChannels = channels->closed() - closedBefore;
        const int open = channels->opened() - channels->closed();
        figures.framesPerChannel = double(channels->frames() - framesBefore) / std::max(open, 1);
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
    const auto put = [&](const char* figure, double Figures::*field) {
        state.counters[prefix + figure] = figures.*field;
        state.counters["small_" + prefix + figure] = small.*field;
    };
    put("_done_ms", &Figures::doneMs);
    put("_freeze_ms", &Figures::freezeMs);
    put("_colleague_wait_ms", &Figures::colleagueWaitMs);
    put("_peak_above_MiB", &Figures::peakAboveMiB);
    // A step per message gives 1.
    state.counters[prefix + "_per_message_to_small"]
        = figures.doneMs < 0 || small.doneMs <= 0 ? -1 : (figures.doneMs / messages) / (small.doneMs / smallMessages);
    if (figures.hasChannels) {
        put("_quiet_ms", &Figures::quietMs);
        put("_frames_per_channel", &Figures::framesPerChannel);
        put("_closed_channels", &Figures::closedChannels);
        state.counters[prefix + "_quiet_to_small"]
            = figures.quietMs < 0 || small.quietMs <= 0 ? -1 : figures.quietMs / small.quietMs;
    }
}

// The server over a filled database, alice logged in natively and bob asking on a connection of
// his own.
struct Session {
    Database database;
    std::unique_ptr<ServerChildProcess> server;
    std::unique_ptr<Client> alice;
    std::unique_ptr<native_crowd::Colleague> bob;
};

// Null after an error told to the state.
std::unique_ptr<Session> startSession(benchmark::State& state, const Sizes& sizes)
{
    auto session = std::make_unique<Session>();
    QString databasePath;
    session->server = std::make_unique<ServerChildProcess>(
        [&](Engine& engine) { fill(engine, sizes, databasePath, &session->database); }, QStringList(),
        [&](const QString& path) { databasePath = path; });
    if (session->server->port() == 0) {
        state.SkipWithError("the server did not start");
        return nullptr;
    }
    const quint16 port = session->server->port();
    session->alice = native_crowd::logIn(port, QStringLiteral("alice"), kPassword);
    session->bob = std::make_unique<native_crowd::Colleague>(port, QStringLiteral("bob"), kPassword, 100, 600000);
    const QDeadlineTimer loginDeadline(60000);
    while (!session->bob->isIn() && !session->bob->hasFailed() && !loginDeadline.hasExpired()) {
        spin(10);
    }
    if (!session->alice || !session->bob->isIn()) {
        state.SkipWithError("a client could not log in");
        return nullptr;
    }
    return session;
}

struct Cases {
    Figures smallHistory;
    Figures history;
    Figures smallThread;
    Figures thread;
};

Cases measureCases(Session& session, const events_crowd::ReadingChannels* channels = nullptr)
{
    ServerChildProcess& server = *session.server;
    Client& alice = *session.alice;
    native_crowd::Colleague& bob = *session.bob;
    const Database& database = session.database;
    const auto answered
        = [&alice](quint16 type) { return [&alice, type] { return alice.waitFor(type, 0).has_value(); }; };
    Cases cases;
    // The discussion last: a server that never finishes it leaves the clearings' figures whole.
    cases.smallHistory = measure(server, alice, bob, kClearChatHistoryRequest,
        Items().int32(11).int64(database.smallRoom).int64(0).int64(0).int64(0),
        isGone(alice, database.smallRoom, database.smallRoomNewest), channels);
    cases.history = measure(server, alice, bob, kClearChatHistoryRequest,
        Items().int32(12).int64(database.bigRoom).int64(0).int64(0).int64(0),
        isGone(alice, database.bigRoom, database.bigRoomNewest), channels);
    cases.smallThread = measure(server, alice, bob, kDeleteTextMessageRequest,
        Items().int32(13).int64(database.smallThread), answered(kDeleteTextMessageResponse), channels);
    cases.thread = measure(server, alice, bob, kDeleteTextMessageRequest, Items().int32(14).int64(database.bigThread),
        answered(kDeleteTextMessageResponse), channels);
    return cases;
}

void BM_ManyMessagesDeletedAtOnce(benchmark::State& state)
{
    const int messages = native_crowd::setting("PELGAR_BENCH_MESSAGES", 100000);
    for (auto _ : state) {
        const std::unique_ptr<Session> session = startSession(state, Sizes { messages, messages, 0 });
        if (!session) {
            return;
        }
        const Cases cases = measureCases(*session);
        const Database& database = session->database;
        // A colleague whose request was not answered within 600 s waited at least that long.
        state.counters["colleague_unanswered"] = session->bob->hasFailed() ? 1 : 0;
        state.counters["messages"] = double(messages);
        report(state, "delete_thread", cases.thread, cases.smallThread, messages + 1, kSmallReplies + 1);
        report(state, "clear_history", cases.history, cases.smallHistory, messages, kSmallHistory);
        state.counters["raw_delete_thread_ms"] = database.rawThreadDeleteMs;
        state.counters["raw_delete_history_ms"] = database.rawHistoryDeleteMs;
        state.counters["delete_thread_to_raw_ratio"]
            = cases.thread.doneMs < 0 ? -1 : cases.thread.doneMs / database.rawThreadDeleteMs;
        state.counters["clear_history_to_raw_ratio"]
            = cases.history.doneMs < 0 ? -1 : cases.history.doneMs / database.rawHistoryDeleteMs;
    }
}
BENCHMARK(BM_ManyMessagesDeletedAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ManyMessagesDeletedBesideEventsChannels(benchmark::State& state)
{
    const int channelCount = int(state.range(0));
    const int messages = native_crowd::setting("PELGAR_BENCH_MESSAGES", 100000);
    const int replies = native_crowd::setting("PELGAR_BENCH_REPLIES", 20000);
    native_crowd::raiseOpenFilesLimit();
    for (auto _ : state) {
        const std::unique_ptr<Session> session = startSession(state, Sizes { messages, replies, channelCount });
        if (!session) {
            return;
        }
        const quint16 port = session->server->port();
        QStringList members;
        for (int i = 0; i < channelCount; ++i) {
            members.append(memberName(i));
        }
        const QList<QByteArray> sessions = events_crowd::webLogins(port, members);
        if (sessions.size() < channelCount) {
            state.SkipWithError("a web login failed");
            return;
        }
        events_crowd::ReadingChannels channels(port, sessions);
        web_api_test::RawEventsChannel unread(
            port, QString::fromLatin1(sessions.first()), web_api_test::RawEventsChannel::Reading::Nothing);
        const QDeadlineTimer deadline(300000);
        while (channels.opened() < channelCount && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (channels.opened() < channelCount || !unread.waitForUpgrade()) {
            state.SkipWithError("not every events channel opened");
            return;
        }
        const Cases cases = measureCases(*session, &channels);
        state.counters["channels"] = channelCount;
        state.counters["messages"] = double(messages);
        state.counters["replies"] = double(replies);
        state.counters["colleague_unanswered"] = session->bob->hasFailed() ? 1 : 0;
        state.counters["unread_channel_closed"] = unread.isConnected() ? 0 : 1;
        report(state, "delete_thread", cases.thread, cases.smallThread, replies + 1, kSmallReplies + 1);
        report(state, "clear_history", cases.history, cases.smallHistory, messages, kSmallHistory);
    }
}
BENCHMARK(BM_ManyMessagesDeletedBesideEventsChannels)
    ->Arg(200)
    ->Arg(1000)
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
