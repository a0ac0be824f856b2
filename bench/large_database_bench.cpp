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
//
// The organisation at its busiest (BM_OrganisationFirstUnreadCounts): 10,000 users, 3,000 rooms,
// "General" with every user and 15 % of the messages, the administrator in 1,500 rooms, nobody's
// unread counts read. Side by side in one run:
//   raw: a plain sqlite3 read of the same columns (message id, room and read marks) of the rooms
//     of the users whose counts are read, a user at a time, and of General once;
//   server: 40 users' first web room lists one after another, the administrator's first room
//     list, and a post into General with 300 events channels of users whose counts are not read,
//     while the colleague asks for a user record again and again.
// Reported: the lists' times, the post's answer, the time until every channel has the post and
// its room event, the colleague's longest wait, the longest "Freeze for", the raw reads and the
// ratios to them.
#include "NativeCrowdSupport.h"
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
#include <QHash>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslSocket>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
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
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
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

// The messages straight into the table, after the engine's turn has committed; each one's
// author and room as placed says. The id counter goes on after them.
void insertRawMessages(Engine& engine, const QString& databasePath, qint64 messageCount,
    const std::function<void(qint64 index, qint64* userId, qint64* roomId)>& place)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 firstId = engine.textMessageEngine()->nextTextMessageId();
    spin(300);
    RawConnection raw(databasePath);
    raw.exec("BEGIN");
    sqlite3_stmt* insert = raw.prepare(kRawTextMessageInsertSql);
    const QByteArray properties = TextMessageProperties().toByteArray();
    for (qint64 i = 0; i < messageCount; ++i) {
        const QByteArray text = (QStringLiteral("%1 ").arg(i) + benchText()).toUtf8();
        qint64 userId = 0;
        qint64 roomId = 0;
        place(i, &userId, &roomId);
        rawInsertTextMessage(insert, firstId + i, userId, roomId, text, properties, now + i, now + i + i % 7);
    }
    raw.exec("COMMIT");
    const QByteArray counter = QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3")
                                   .arg(firstId + messageCount)
                                   .toUtf8();
    raw.exec(counter.constData());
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
    insertRawMessages(engine, *databasePath, messageCount, [&](qint64 i, qint64* userId, qint64* roomId) {
        *userId = userIds.at(int(i % 2));
        *roomId = roomIds.at(int(i % kRooms));
    });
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
        std::unique_ptr<Client> boss = native_crowd::logIn(server.port(), QStringLiteral("boss"), kPassword);
        std::unique_ptr<Client> carol = native_crowd::logIn(server.port(), QStringLiteral("carol"), kPassword);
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

constexpr int kOrganisationUsers = 10000;
constexpr int kOrganisationRooms = 3000;
constexpr int kAdministratorRooms = 1500;
constexpr int kFirstListUsers = 40;
constexpr int kColdChannels = 300;

// The first user is the administrator "boss", the second the colleague "carol".
QString organisationUserName(int index)
{
    return index == 0 ? QStringLiteral("boss")
        : index == 1  ? QStringLiteral("carol")
                      : QStringLiteral("user%1").arg(index);
}

struct Organisation {
    QList<qint64> userIds;
    qint64 general = 0;
};

// The users and rooms through the engine; each ordinary user belongs to General and two more
// rooms. The messages straight into the table, 15 % of them in General, nobody's read marks.
void fillOrganisation(Engine& engine, qint64 messageCount, QString* databasePath, Organisation* organisation)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    for (int i = 0; i < kOrganisationUsers; ++i) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(
            userId, organisationUserName(i), passwordHash, UserStatus::Active, i == 0, UserProperties(), now, now));
        organisation->userIds.append(userId);
    }
    QList<QList<qint64>> memberIds(kOrganisationRooms);
    memberIds[0] = organisation->userIds;
    for (int room = 1; room <= kAdministratorRooms; ++room) {
        memberIds[room].append(organisation->userIds.first());
    }
    for (int i = 1; i < kOrganisationUsers; ++i) {
        for (const int room : { 1 + i % (kOrganisationRooms - 1), 1 + (i * 7 + 3) % (kOrganisationRooms - 1) }) {
            if (!memberIds.at(room).contains(organisation->userIds.at(i))) {
                memberIds[room].append(organisation->userIds.at(i));
            }
        }
    }
    QList<qint64> roomIds;
    for (int room = 0; room < kOrganisationRooms; ++room) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (const qint64 userId : std::as_const(memberIds.at(room))) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        const QString name = room == 0 ? QStringLiteral("General") : QStringLiteral("room %1").arg(room);
        engine.roomEngine()->createRoom(Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
        roomIds.append(roomId);
    }
    organisation->general = roomIds.first();
    insertRawMessages(engine, *databasePath, messageCount, [&](qint64 i, qint64* userId, qint64* roomId) {
        *userId = organisation->userIds.at(int(i % kOrganisationUsers));
        *roomId = i % 20 < 3 ? roomIds.first() : roomIds.at(int(1 + i % (kOrganisationRooms - 1)));
    });
}

// The columns an unread summary reads (id, room, read marks), of every room of each user in
// turn, then of General once; both times in ms.
void rawUnreadReadsMs(
    const QString& databasePath, const QList<qint64>& userIds, qint64 generalId, double* usersMs, double* generalMs)
{
    RawConnection raw(databasePath);
    sqlite3_stmt* ofUser = raw.prepare("SELECT TEXT_MESSAGE_ID, ROOM_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID IN "
                                       "(SELECT ROOM_ID FROM USER_TO_ROOM_RELATION WHERE USER_ID = ?) ORDER BY "
                                       "TEXT_MESSAGE_ID");
    sqlite3_stmt* ofRoom
        = raw.prepare("SELECT TEXT_MESSAGE_ID, PROPERTIES FROM TEXT_MESSAGE WHERE ROOM_ID = ? ORDER BY "
                      "TEXT_MESSAGE_ID");
    qint64 sum = 0;
    QElapsedTimer clock;
    clock.start();
    for (const qint64 userId : userIds) {
        sqlite3_bind_int64(ofUser, 1, userId);
        while (sqlite3_step(ofUser) == SQLITE_ROW) {
            sum += sqlite3_column_int64(ofUser, 0) + sqlite3_column_bytes(ofUser, 2);
        }
        sqlite3_reset(ofUser);
    }
    *usersMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    sqlite3_bind_int64(ofRoom, 1, generalId);
    while (sqlite3_step(ofRoom) == SQLITE_ROW) {
        sum += sqlite3_column_int64(ofRoom, 0) + sqlite3_column_bytes(ofRoom, 1);
    }
    *generalMs = double(clock.nsecsElapsed()) / 1e6;
    benchmark::DoNotOptimize(sum);
}

// One HTTPS call on a connection of its own, answered while the event loop runs.
class WebCall {
public:
    WebCall(quint16 port, const QByteArray& request)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(&m_socket, &QSslSocket::encrypted, [this, request] { m_socket.write(request); });
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { m_answer += m_socket.readAll(); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    // The body once the whole answer is in; null before.
    QByteArray body() const
    {
        const qsizetype end = m_answer.indexOf("\r\n\r\n");
        const qsizetype at = m_answer.indexOf("\r\nContent-Length: ");
        if (end < 0 || at < 0 || at > end) {
            return QByteArray();
        }
        const qsizetype length = m_answer.mid(at + 18, m_answer.indexOf("\r\n", at + 18) - at - 18).toLongLong();
        return m_answer.size() >= end + 4 + length ? m_answer.mid(end + 4, length) : QByteArray();
    }
    bool isBroken() const { return m_socket.state() == QAbstractSocket::UnconnectedState && body().isNull(); }

private:
    QSslSocket m_socket;
    QByteArray m_answer;
};

QByteArray webRequest(
    const QByteArray& method, const QByteArray& path, const QByteArray& session, const QByteArray& body = QByteArray())
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!session.isEmpty()) {
        request += "Cookie: PelgarUserSessionId=" + session + "\r\n";
    }
    return request + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        + body;
}

// The colleague's requests, one after another, while the call is not done: the longest wait.
template <typename Done> double askWhile(Client& colleague, const Done& isDone, bool* ok)
{
    double longestMs = 0;
    int requestId = 1000;
    while (!isDone()) {
        QElapsedTimer wait;
        wait.start();
        colleague.send(kUsersByUserIdsRequest, Items().int32(++requestId).int64List({ 1 }));
        if (!colleague.waitFor(kUsersByUserIdsResponse, 300000)) {
            *ok = false;
            return longestMs;
        }
        longestMs = std::max(longestMs, double(wait.nsecsElapsed()) / 1e6);
    }
    return longestMs;
}

// The user's web session id, empty when the login fails.
QByteArray webLogin(quint16 port, const QString& userName)
{
    WebCall call(port,
        webRequest("POST", "/api/v1/login", QByteArray(),
            R"({"userName": ")" + userName.toUtf8() + R"(", "password": "Secret-1"})"));
    const QDeadlineTimer deadline(60000);
    while (call.body().isNull() && !call.isBroken() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    static const QRegularExpression sessionId(QStringLiteral("\"userSessionId\"\\s*:\\s*\"([0-9a-fA-F]+)\""));
    const QRegularExpressionMatch match = sessionId.match(QString::fromUtf8(call.body()));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// A user's first room list, the colleague asking meanwhile; its time in ms, -1 on failure.
double firstRoomListMs(quint16 port, Client& colleague, const QString& userName, double* longestWaitMs)
{
    const QByteArray session = webLogin(port, userName);
    if (session.isEmpty()) {
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    WebCall call(port, webRequest("GET", "/api/v1/rooms", session));
    bool ok = true;
    *longestWaitMs = std::max(*longestWaitMs,
        askWhile(
            colleague, [&] { return !call.body().isNull() || call.isBroken(); }, &ok));
    return ok && !call.body().isEmpty() ? double(clock.nsecsElapsed()) / 1e6 : -1;
}

void BM_OrganisationFirstUnreadCounts(benchmark::State& state)
{
    const qint64 messageCount = state.range(0);
    for (auto _ : state) {
        QString databasePath;
        Organisation organisation;
        ServerChildProcess server(
            [&](Engine& engine) { fillOrganisation(engine, messageCount, &databasePath, &organisation); }, {},
            [&](const QString& path) { databasePath = path; });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        const quint16 port = server.port();
        // Logged in anew before each part: a native client that answers no ping is let go after
        // a while, and the channels' logins take that long.
        std::unique_ptr<Client> carol = native_crowd::logIn(port, QStringLiteral("carol"), kPassword);
        if (!carol) {
            state.SkipWithError("a login failed");
            return;
        }
        spin(1000);
        server.forgetFreezes();

        // First room lists of ordinary users, one after another.
        std::vector<double> listMs;
        double listWaitMs = 0;
        QList<qint64> listUserIds;
        for (int i = 0; i < kFirstListUsers; ++i) {
            listMs.push_back(firstRoomListMs(port, *carol, organisationUserName(2 + i), &listWaitMs));
            listUserIds.append(organisation.userIds.at(2 + i));
        }
        const double listFreezeMs = double(server.longestFreezeMsec());
        server.forgetFreezes();
        carol = native_crowd::logIn(port, QStringLiteral("carol"), kPassword);
        if (!carol) {
            state.SkipWithError("a login failed");
            return;
        }
        double adminWaitMs = 0;
        const double adminMs = firstRoomListMs(port, *carol, QStringLiteral("boss"), &adminWaitMs);
        const double adminFreezeMs = double(server.longestFreezeMsec());
        if (std::count(listMs.begin(), listMs.end(), -1.0) > 0 || adminMs < 0) {
            state.SkipWithError("a room list failed");
            return;
        }

        // Events channels of users whose counts are not read, then a post into General.
        std::vector<std::unique_ptr<QWebSocket>> channels;
        std::vector<QString> received(kColdChannels);
        int open = 0;
        for (int i = 0; i < kColdChannels; ++i) {
            const QByteArray session = webLogin(port, organisationUserName(100 + i));
            if (session.isEmpty()) {
                state.SkipWithError("a web login failed");
                return;
            }
            QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/api/v1/events").arg(port)));
            request.setRawHeader("Cookie", "PelgarUserSessionId=" + session);
            auto channel = std::make_unique<QWebSocket>();
            QObject::connect(channel.get(), &QWebSocket::sslErrors, channel.get(),
                [raw = channel.get()](const QList<QSslError>&) { raw->ignoreSslErrors(); });
            QObject::connect(channel.get(), &QWebSocket::connected, [&open] { ++open; });
            QObject::connect(channel.get(), &QWebSocket::textMessageReceived,
                [&received, i](const QString& message) { received[size_t(i)] += message; });
            channel->open(request);
            channels.push_back(std::move(channel));
        }
        const QDeadlineTimer openDeadline(300000);
        while (open < kColdChannels && !openDeadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (open < kColdChannels) {
            state.SkipWithError("not every channel opened");
            return;
        }
        carol = native_crowd::logIn(port, QStringLiteral("carol"), kPassword);
        std::unique_ptr<Client> poster
            = native_crowd::logIn(port, organisationUserName(kOrganisationUsers - 1), kPassword);
        if (!carol || !poster) {
            state.SkipWithError("a login failed");
            return;
        }
        spin(1000);
        server.forgetFreezes();
        const auto everyChannelHas = [&](const char* text) {
            return std::all_of(received.begin(), received.end(),
                [text](const QString& frames) { return frames.contains(QLatin1String(text)); });
        };
        QElapsedTimer clock;
        clock.start();
        poster->send(kCreateTextMessageRequest,
            Items()
                .int32(77)
                .int64(organisation.general)
                .int64(0)
                .int16(0)
                .int8(1)
                .string(QStringLiteral("to all"))
                .byteArray(QByteArray()));
        double postAnswerMs = -1;
        double createdMs = -1;
        bool ok = true;
        const double postWaitMs = askWhile(
            *carol,
            [&] {
                const double now = double(clock.nsecsElapsed()) / 1e6;
                if (postAnswerMs < 0 && poster->hasReceived(kCreateTextMessageResponse)) {
                    postAnswerMs = now;
                }
                if (createdMs < 0 && everyChannelHas("TextMessagesCreated")) {
                    createdMs = now;
                }
                return postAnswerMs >= 0 && createdMs >= 0 && everyChannelHas("RoomUpdated");
            },
            &ok);
        const double roomFramesMs = double(clock.nsecsElapsed()) / 1e6;
        const double postFreezeMs = double(server.longestFreezeMsec());
        if (!ok) {
            state.SkipWithError("the colleague went unanswered");
            return;
        }
        channels.clear();

        double rawListsMs = 0;
        double rawGeneralMs = 0;
        rawUnreadReadsMs(databasePath, listUserIds, organisation.general, &rawListsMs, &rawGeneralMs);
        std::sort(listMs.begin(), listMs.end());
        state.counters["lists_median_ms"] = listMs.at(listMs.size() / 2);
        state.counters["lists_max_ms"] = listMs.back();
        state.counters["lists_colleague_wait_ms"] = listWaitMs;
        state.counters["lists_freeze_ms"] = listFreezeMs;
        state.counters["raw_lists_ms"] = rawListsMs;
        state.counters["lists_to_raw_ratio"] = std::accumulate(listMs.begin(), listMs.end(), 0.0) / rawListsMs;
        state.counters["admin_list_ms"] = adminMs;
        state.counters["admin_colleague_wait_ms"] = adminWaitMs;
        state.counters["admin_freeze_ms"] = adminFreezeMs;
        state.counters["post_answer_ms"] = postAnswerMs;
        state.counters["post_created_ms"] = createdMs;
        state.counters["post_room_frames_ms"] = roomFramesMs;
        state.counters["post_colleague_wait_ms"] = postWaitMs;
        state.counters["post_freeze_ms"] = postFreezeMs;
        state.counters["raw_general_ms"] = rawGeneralMs;
        state.counters["room_frames_to_raw_ratio"] = roomFramesMs / rawGeneralMs;
        state.counters["server_peak_rss_MiB"] = double(server.memoryFigure("VmHWM")) / (1024 * 1024);
    }
}
BENCHMARK(BM_OrganisationFirstUnreadCounts)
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
