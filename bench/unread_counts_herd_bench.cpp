// An organisation's unread messages on the real executable: the members of one room hold their
// unread counts, as web users leave them, while messages pile up that nobody reads. The executable
// runs in a child process over a storage folder where boss (an administrator) and N members
// (PELGAR_BENCH_MEMBERS, 2,000) share General; carol (native) and dave (web) are in no room. Each
// member logs in over the web and asks for its room list once; boss then posts. In this order:
//   the server's resident memory with General empty and once it holds PELGAR_BENCH_FIRST_UNREAD
//     (10,000) messages, all unread for every member but boss;
//   member1 marking them all read in one SetTextMessagesReadTimestampsRequest: the answer, and
//     while it runs and PELGAR_BENCH_AFTER_SECONDS (60) after it, the longest wait of carol asking
//     for a user record every 100 ms and of dave asking for his room list every 200 ms, and the
//     longest freeze the server logged;
//   boss posting PELGAR_BENCH_MORE_UNREAD (60,000) more; a clean stop (SIGTERM): its time and the
//     critical lines it logged; the start after it until carol's login is answered; then member2's
//     first room list (all unread) and member1's (the marker), each after a web login of its own.
// Beside them, in the same run, the same stop, start and first room list with General empty, and
// the ratios to them.
#include "EventsChannelCrowd.h"
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "WebColleague.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kSetTextMessagesReadTimestampsRequest = 232;
constexpr quint16 kSetTextMessagesReadTimestampsResponse = 233;
// Posts in flight at most.
constexpr qint64 kPostsAhead = 200;
const QString kPassword = QStringLiteral("Secret-1");

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

double msSince(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Boss, carol, dave and the members through the engine; General with boss and the members. Its
// id, and the first message id the posts will get.
qint64 fill(Engine& engine, int members, qint64* firstMessageId)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    QStringList names { QStringLiteral("boss"), QStringLiteral("carol"), QStringLiteral("dave") };
    for (int i = 1; i <= members; ++i) {
        names.append(memberName(i));
    }
    UserToRoomRelationSet relations;
    const qint64 general = engine.roomEngine()->nextRoomId();
    for (const QString& name : names) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(
            userId, name, passwordHash, UserStatus::Active, name == QLatin1String("boss"), UserProperties(), now, now));
        if (name != QLatin1String("carol") && name != QLatin1String("dave")) {
            relations.insert(UserToRoomRelation(userId, general, UserToRoomRelationProperties()));
        }
    }
    engine.roomEngine()->createRoom(
        Room(general, RoomType::Public, QStringLiteral("General"), RoomProperties(), now, now), relations);
    *firstMessageId = engine.textMessageEngine()->nextTextMessageId();
    return general;
}

// A native connection that posts: the answers counted by type as they come, nothing kept.
class Poster {
public:
    Poster(quint16 port, const QString& userName)
        : m_userName(userName)
    {
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { read(); });
        native_crowd::openNativeConnection(&m_socket, port, &m_stage);
    }
    bool waitUntilIn()
    {
        return native_crowd::serveUntil([this] { return m_stage == native_crowd::ConnectionStage::In; }, 60000);
    }
    // Posts into the room, at most kPostsAhead unanswered; false when the answers stop coming.
    bool post(qint64 roomId, qint64 count)
    {
        const qint64 target = m_answered + count;
        qint64 sent = 0;
        while (m_answered < target) {
            while (sent < count && m_sent - m_answered < kPostsAhead) {
                ++m_sent;
                m_socket.write(native_crowd::nativeFrame(kCreateTextMessageRequest,
                    Items()
                        .int32(qint32(m_sent))
                        .int64(roomId)
                        .int64(0)
                        .int16(0)
                        .int8(1)
                        .string(QStringLiteral("Post %1: the weekly figures are in the shared folder.").arg(m_sent))
                        .byteArray(QByteArray())));
                ++sent;
            }
            const qint64 before = m_answered;
            if (!native_crowd::serveUntil([&] { return m_answered > before; }, 60000)) {
                return false;
            }
        }
        return true;
    }

private:
    void read()
    {
        m_input += m_socket.readAll();
        while (m_input.size() >= 16) {
            const qint32 length = qFromLittleEndian<qint32>(m_input.constData() + 8);
            if (m_input.size() < 16 + qsizetype(length)) {
                return;
            }
            const char* payload = m_input.constData() + 16;
            const quint16 type = qFromLittleEndian<quint16>(payload);
            if (m_stage != native_crowd::ConnectionStage::In) {
                native_crowd::stepLogin(&m_socket, &m_stage, type, payload + 2, length - 2, m_userName, kPassword);
            } else if (type == kCreateTextMessageResponse) {
                ++m_answered;
            }
            m_input.remove(0, 16 + qsizetype(length));
        }
    }

    QString m_userName;
    QSslSocket m_socket;
    native_crowd::ConnectionStage m_stage = native_crowd::ConnectionStage::Connecting;
    QByteArray m_input;
    qint64 m_sent = 0;
    qint64 m_answered = 0;
};

// General's unread count in a room list's body; -1 when it is not there.
qint64 unreadInGeneral(const QByteArray& body, qint64 general)
{
    const QJsonValue rooms = QJsonDocument::fromJson(body).object().value(QStringLiteral("rooms"));
    for (const QJsonValue& room : rooms.toArray()) {
        if (room.toObject().value(QStringLiteral("roomId")).toInteger() == general) {
            return room.toObject().value(QStringLiteral("unreadMessageCount")).toInteger(-1);
        }
    }
    return -1;
}

// Every member's room list once, over one keep-alive connection; how many came.
qsizetype askEveryRoomList(quint16 port, const QList<QByteArray>& sessions)
{
    return events_crowd::keepAliveCalls(port, int(sessions.size()), [&sessions](int index) {
        return web_colleague::roomListRequest(sessions.at(index));
    }).size();
}

// A member's first room list after a web login of its own: its time in ms (-1 on failure), and
// General's unread count in it.
double firstRoomListMs(quint16 port, int member, qint64 general, qint64* unread)
{
    const QList<QByteArray> sessions = events_crowd::webLogins(port, { memberName(member) });
    if (sessions.isEmpty()) {
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    const QList<QByteArray> bodies
        = events_crowd::keepAliveCalls(port, 1, [&](int) { return web_colleague::roomListRequest(sessions.first()); });
    const double ms = msSince(clock);
    *unread = bodies.isEmpty() ? -1 : unreadInGeneral(bodies.first(), general);
    return bodies.isEmpty() ? -1 : ms;
}

struct StopAndStart {
    double stopMs = -1;
    double startUntilLoginMs = -1;
    qsizetype criticalLines = 0;
};

// A clean stop, and the start after it until carol's native login is answered.
StopAndStart stopAndStart(ServerChildProcess& server)
{
    StopAndStart figures;
    const qsizetype criticalBefore = server.criticalLines().size();
    figures.stopMs = server.stop();
    figures.criticalLines = server.criticalLines().size() - criticalBefore;
    QElapsedTimer clock;
    clock.start();
    if (server.startAgain() && native_crowd::logIn(server.port(), QStringLiteral("carol"), kPassword)) {
        figures.startUntilLoginMs = msSince(clock);
    }
    return figures;
}

struct MarksFigures {
    bool isRun = false;
    double answerMs = -1;
    double nativeColleagueWaitMs = 0;
    double webColleagueWaitMs = 0;
    double freezeMs = 0;
    bool colleagueFailed = false;
};

// member1 marks the posts read in one request, carol and dave asking meanwhile and afterSeconds
// after the answer.
MarksFigures markAll(ServerChildProcess& server, qint64 firstMessageId, qint64 posts, int afterSeconds)
{
    MarksFigures figures;
    native_crowd::Colleague carol(server.port(), QStringLiteral("carol"), kPassword, 100, 600000);
    web_colleague::WebColleague dave(server.port(), QStringLiteral("dave"), 200);
    std::unique_ptr<Client> marker = native_crowd::logIn(server.port(), memberName(1), kPassword);
    if (!marker
        || !native_crowd::serveUntil(
            [&] { return (carol.isIn() || carol.hasFailed()) && (dave.isIn() || dave.hasFailed()); }, 60000)
        || !carol.isIn() || !dave.isIn()) {
        return figures;
    }
    server.forgetFreezes();
    carol.takeLongestWaitMs();
    dave.takeLongestWaitMs();
    // The id the fill drew is no message's: the posts' ids follow it, if nothing else drew one.
    QList<qint64> ids;
    for (qint64 i = 0; i <= posts; ++i) {
        ids.append(firstMessageId + i);
    }
    QElapsedTimer clock;
    clock.start();
    marker->send(kSetTextMessagesReadTimestampsRequest, Items().int32(300).int64List(ids).int64List({}));
    if (marker->waitFor(kSetTextMessagesReadTimestampsResponse, 600000)) {
        figures.answerMs = msSince(clock);
    }
    native_crowd::serveUntil([] { return false; }, afterSeconds * 1000);
    figures.isRun = true;
    figures.nativeColleagueWaitMs = carol.takeLongestWaitMs();
    figures.webColleagueWaitMs = dave.takeLongestWaitMs();
    figures.freezeMs = double(server.longestFreezeMsec());
    figures.colleagueFailed = carol.hasFailed() || dave.hasFailed();
    return figures;
}

void BM_UnreadCountsOfOneRoomsMembers(benchmark::State& state)
{
    const int members = native_crowd::setting("PELGAR_BENCH_MEMBERS", 2000);
    const qint64 firstUnread = native_crowd::setting("PELGAR_BENCH_FIRST_UNREAD", 10000);
    const qint64 moreUnread = native_crowd::setting("PELGAR_BENCH_MORE_UNREAD", 60000);
    const int afterSeconds = native_crowd::setting("PELGAR_BENCH_AFTER_SECONDS", 60);
    native_crowd::raiseOpenFilesLimit();
    for (auto _ : state) {
        qint64 general = 0;
        qint64 firstMessageId = 0;
        ServerChildProcess server([&](Engine& engine) { general = fill(engine, members, &firstMessageId); });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        QStringList names;
        for (int i = 1; i <= members; ++i) {
            names.append(memberName(i));
        }
        const QList<QByteArray> sessions = events_crowd::webLogins(server.port(), names);
        const qsizetype roomLists = sessions.size() == members ? askEveryRoomList(server.port(), sessions) : 0;
        if (roomLists != members) {
            state.SkipWithError(QStringLiteral("of %1 members, %2 logged in over the web and %3 room lists came")
                                    .arg(members)
                                    .arg(sessions.size())
                                    .arg(roomLists)
                                    .toStdString()
                                    .c_str());
            return;
        }

        // Beside: the same stop, start and first room list with General empty.
        const StopAndStart emptyRestart = stopAndStart(server);
        qint64 unread = 0;
        const double emptyRoomListMs = firstRoomListMs(server.port(), 2, general, &unread);
        if (askEveryRoomList(server.port(), sessions) != members) {
            state.SkipWithError("the members' room lists failed after the start");
            return;
        }
        QThread::msleep(2000);
        const qint64 rssEmpty = server.memoryFigure("VmRSS");

        Poster boss(server.port(), QStringLiteral("boss"));
        if (!boss.waitUntilIn() || !boss.post(general, firstUnread)) {
            state.SkipWithError("boss's posts failed");
            return;
        }
        QThread::msleep(2000);
        const qint64 rssFull = server.memoryFigure("VmRSS");

        const MarksFigures marks = markAll(server, firstMessageId, firstUnread, afterSeconds);
        if (!marks.isRun) {
            state.SkipWithError("a client could not log in");
            return;
        }

        // Quiet for the minute above, boss's first connection has been closed as any silent one is.
        Poster bossAgain(server.port(), QStringLiteral("boss"));
        if (!bossAgain.waitUntilIn() || !bossAgain.post(general, moreUnread)) {
            state.SkipWithError("boss's further posts failed");
            return;
        }
        const StopAndStart fullRestart = stopAndStart(server);
        qint64 memberUnread = 0;
        qint64 markerUnread = 0;
        const double roomListMs = firstRoomListMs(server.port(), 2, general, &memberUnread);
        const double markerRoomListMs = firstRoomListMs(server.port(), 1, general, &markerUnread);

        state.counters["members"] = members;
        state.counters["rss_empty_MiB"] = double(rssEmpty) / (1024 * 1024);
        state.counters["rss_at_first_unread_MiB"] = double(rssFull) / (1024 * 1024);
        state.counters["rss_growth_MiB"] = double(rssFull - rssEmpty) / (1024 * 1024);
        state.counters["marks_answer_ms"] = marks.answerMs;
        state.counters["marks_native_colleague_wait_ms"] = marks.nativeColleagueWaitMs;
        state.counters["marks_web_colleague_wait_ms"] = marks.webColleagueWaitMs;
        state.counters["marks_longest_freeze_ms"] = marks.freezeMs;
        state.counters["colleague_failed"] = marks.colleagueFailed ? 1 : 0;
        state.counters["empty_stop_ms"] = emptyRestart.stopMs;
        state.counters["empty_start_until_login_ms"] = emptyRestart.startUntilLoginMs;
        state.counters["empty_first_room_list_ms"] = emptyRoomListMs;
        state.counters["full_stop_ms"] = fullRestart.stopMs;
        state.counters["full_stop_critical_lines"] = double(fullRestart.criticalLines + emptyRestart.criticalLines);
        state.counters["full_start_until_login_ms"] = fullRestart.startUntilLoginMs;
        state.counters["full_first_room_list_ms"] = roomListMs;
        state.counters["full_first_room_list_unread"] = double(memberUnread);
        state.counters["marker_first_room_list_ms"] = markerRoomListMs;
        state.counters["marker_first_room_list_unread"] = double(markerUnread);
        state.counters["stop_ratio_to_empty"] = fullRestart.stopMs / emptyRestart.stopMs;
        state.counters["start_ratio_to_empty"] = fullRestart.startUntilLoginMs / emptyRestart.startUntilLoginMs;
        state.counters["room_list_ratio_to_empty"] = roomListMs / emptyRoomListMs;
        for (const QString& line : server.criticalLines()) {
            std::fprintf(stderr, "critical: %s\n", qPrintable(line));
        }
    }
}
BENCHMARK(BM_UnreadCountsOfOneRoomsMembers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
