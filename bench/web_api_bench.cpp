// The web API of the real server (a child process), measured from outside, each figure beside
// its baseline on the native protocol in the same run:
//   calls: 16 keep-alive HTTPS clients, each sending its next request when the last is answered:
//     GET /api/v1/status and POST /api/v1/login (requests per second, p99), beside 16 native
//     clients doing ping round trips the same way (the transport's floor);
//   fan-out: one message posted into a room, time until the last of N (100, 1000) WebSocket clients,
//     each of another member, has its event, beside the same message to N native clients alike;
//   idle memory: the server's memory per idle logged-in events channel (a web login and its
//     WebSocket), beside that per idle logged-in native client, each user with one session.
#include "EventsChannelCrowd.h"
#include "FloodingClient.h"
#include "RawProtocolClient.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QWebSocket>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using events_crowd::httpRequest;
using events_crowd::openEventsChannel;
using events_crowd::webLogins;
using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::Message;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kTextMessageCreatedEvent = 119;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr int kCallClients = 16;
constexpr int kCallsPerClient = 150;
constexpr int kFanOutPosts = 5;
constexpr int kIdleBatch = 100;
const QString kPassword = QStringLiteral("Secret-1");

struct Prepared {
    qint64 roomId = 0;
};

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

// alice and bob, and that many other members, in one public room.
void fill(Engine& engine, Prepared* prepared, int memberCount = 0)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    UserToRoomRelationSet relations;
    prepared->roomId = engine.roomEngine()->nextRoomId();
    QStringList names = { QStringLiteral("alice"), QStringLiteral("bob") };
    for (int i = 0; i < memberCount; ++i) {
        names.append(memberName(i));
    }
    for (const QString& name : std::as_const(names)) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
            UserStatus::Active, false, UserProperties(), now, now));
        relations.insert(UserToRoomRelation(userId, prepared->roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(
        Room(prepared->roomId, RoomType::Public, QStringLiteral("all"), RoomProperties(), now, now), relations);
}

QByteArray payloadOf(quint16 type, const Items& body)
{
    QByteArray payload(2, '\0');
    qToLittleEndian(type, payload.data());
    return payload + body.bytes();
}

// A connection that sends its next request as soon as the last is answered; the first answer
// (a warm-up, or the native handshake) is not counted.
class ClosedLoopClient {
public:
    ClosedLoopClient(quint16 port, int calls, std::vector<double>* latencies)
        : m_remaining(calls + 1)
        , m_latencies(latencies)
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(&m_socket, &QSslSocket::encrypted, [this] { sendNext(); });
        QObject::connect(&m_socket, &QSslSocket::readyRead, [this] { onReadyRead(); });
        m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    virtual ~ClosedLoopClient() = default;

    bool isDone() const { return m_remaining == 0 || m_isBroken; }
    bool isBroken() const { return m_isBroken; }

protected:
    virtual QByteArray nextRequest(bool isFirst) = 0;
    // The length of the complete answer at the start of the input; 0 while incomplete, -1 when
    // it does not read.
    virtual qsizetype completeAnswerLength(const QByteArray& input) const = 0;

private:
    void sendNext()
    {
        m_clock.start();
        m_socket.write(nextRequest(!m_hasSent));
        m_hasSent = true;
    }
    void onReadyRead()
    {
        m_input += m_socket.readAll();
        while (!isDone()) {
            const qsizetype length = completeAnswerLength(m_input);
            if (length < 0) {
                m_isBroken = true;
            }
            if (length <= 0) {
                return;
            }
            m_input.remove(0, length);
            if (m_hasAnswer) {
                m_latencies->push_back(double(m_clock.nsecsElapsed()) / 1e6);
            }
            m_hasAnswer = true;
            if (--m_remaining > 0) {
                sendNext();
            }
        }
    }

    QSslSocket m_socket;
    QByteArray m_input;
    QElapsedTimer m_clock;
    int m_remaining;
    std::vector<double>* m_latencies;
    bool m_hasSent = false;
    bool m_hasAnswer = false;
    bool m_isBroken = false;
};

class HttpClient : public ClosedLoopClient {
public:
    HttpClient(quint16 port, const QByteArray& request, int calls, std::vector<double>* latencies)
        : ClosedLoopClient(port, calls, latencies)
        , m_request(request)
    {
    }

protected:
    QByteArray nextRequest(bool) override { return m_request; }
    qsizetype completeAnswerLength(const QByteArray& input) const override
    {
        const qsizetype end = input.indexOf("\r\n\r\n");
        if (end < 0) {
            return 0;
        }
        static const QByteArray name = "\r\nContent-Length: ";
        const qsizetype at = input.indexOf(name);
        if (at < 0 || at > end) {
            return -1;
        }
        const qsizetype valueEnd = input.indexOf("\r\n", at + name.size());
        const qsizetype total = end + 4 + input.mid(at + name.size(), valueEnd - at - name.size()).toLongLong();
        return input.size() >= total ? total : 0;
    }

private:
    QByteArray m_request;
};

class NativePingClient : public ClosedLoopClient {
public:
    NativePingClient(quint16 port, int calls, std::vector<double>* latencies)
        : ClosedLoopClient(port, calls, latencies)
        , m_port(port)
    {
    }

protected:
    QByteArray nextRequest(bool isFirst) override
    {
        if (isFirst) {
            return raw_protocol::frame(payloadOf(kHandshakeRequest, nativeHandshakeBody(m_port)));
        }
        return raw_protocol::frame(payloadOf(kPingRequest, Items().int32(++m_requestId).int64(1).int16(0)));
    }
    qsizetype completeAnswerLength(const QByteArray& input) const override
    {
        if (input.size() < 16) {
            return 0;
        }
        const qsizetype total = 16 + qFromLittleEndian<qint32>(input.constData() + 8);
        return input.size() >= total ? total : 0;
    }

private:
    quint16 m_port;
    qint32 m_requestId = 100;
};

struct LoadFigures {
    double requestsPerSecond = 0;
    double p99Ms = 0;
};

template <typename MakeClient> LoadFigures runLoad(const MakeClient& makeClient, bool* ok)
{
    std::vector<double> latencies;
    std::vector<std::unique_ptr<ClosedLoopClient>> clients;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kCallClients; ++i) {
        clients.push_back(makeClient(&latencies));
    }
    const QDeadlineTimer deadline(300000);
    const auto allDone = [&] {
        return std::all_of(clients.begin(), clients.end(), [](const auto& client) { return client->isDone(); });
    };
    while (!allDone() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (const auto& client : clients) {
        *ok = *ok && client->isDone() && !client->isBroken();
    }
    return { double(latencies.size()) / seconds, percentile(latencies, 0.99) };
}

// Sends a native handshake and the user's login; the answers are left to the caller.
void sendNativeLogin(Client& client, quint16 port, const QString& userName)
{
    client.send(kHandshakeRequest, nativeHandshakeBody(port));
    client.send(
        kLoginRequest, Items().int32(2).string(userName).string(kPassword).int8(1).string(QString()).boolean(true));
}

// A native connection that has shaken hands and logged in; the session id, empty on failure.
QByteArray nativeLogin(Client& client, quint16 port, const QString& userName)
{
    sendNativeLogin(client, port, userName);
    const std::optional<Message> login = client.waitFor(kLoginResponse, 60000);
    if (!login || login->items.size() < 3 || login->items.at(1).value.toLongLong() != 0) {
        return QByteArray();
    }
    return login->items.at(2).value.toByteArray();
}

// A new native client that has sent its handshake and login; the answer is left to the caller.
std::unique_ptr<Client> startNativeLogin(quint16 port, const QString& userName)
{
    auto client = std::make_unique<Client>(port);
    sendNativeLogin(*client, port, userName);
    return client;
}

void BM_WebCallsBesideNativePings(benchmark::State& state)
{
    for (auto _ : state) {
        Prepared prepared;
        ServerChildProcess server([&](Engine& engine) { fill(engine, &prepared); });
        const quint16 port = server.port();
        if (port == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        Client bob(port);
        const QByteArray session = nativeLogin(bob, port, QStringLiteral("bob"));
        if (session.isEmpty()) {
            state.SkipWithError("no login");
            return;
        }
        bool ok = true;
        const LoadFigures ping = runLoad(
            [&](std::vector<double>* latencies) {
                return std::make_unique<NativePingClient>(port, kCallsPerClient, latencies);
            },
            &ok);
        const QByteArray statusRequest
            = httpRequest("GET", "/api/v1/status", "Authorization: Bearer " + session.toHex() + "\r\n");
        const LoadFigures status = runLoad(
            [&](std::vector<double>* latencies) {
                return std::make_unique<HttpClient>(port, statusRequest, kCallsPerClient, latencies);
            },
            &ok);
        const QByteArray loginRequest = httpRequest("POST", "/api/v1/login", "Content-Type: application/json\r\n",
            R"({"userName": "alice", "password": "Secret-1"})");
        const LoadFigures login = runLoad(
            [&](std::vector<double>* latencies) {
                return std::make_unique<HttpClient>(port, loginRequest, kCallsPerClient, latencies);
            },
            &ok);
        if (!ok) {
            state.SkipWithError("a client went unanswered");
            return;
        }
        state.counters["native_ping_per_s"] = ping.requestsPerSecond;
        state.counters["native_ping_p99_ms"] = ping.p99Ms;
        state.counters["web_status_per_s"] = status.requestsPerSecond;
        state.counters["web_status_p99_ms"] = status.p99Ms;
        state.counters["web_login_per_s"] = login.requestsPerSecond;
        state.counters["web_login_p99_ms"] = login.p99Ms;
        state.counters["status_vs_ping_rate"] = status.requestsPerSecond / ping.requestsPerSecond;
        state.counters["login_vs_ping_rate"] = login.requestsPerSecond / ping.requestsPerSecond;
    }
}
BENCHMARK(BM_WebCallsBesideNativePings)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posts a message as alice and runs the event loop until every receiver has it; the time in ms,
// -1 when not all had it within a minute.
template <typename HasIt> double fanOutMs(Client& alice, qint64 roomId, int post, const HasIt& hasIt)
{
    QElapsedTimer clock;
    clock.start();
    const QString text = QStringLiteral("fan-out %1").arg(post);
    alice.send(kCreateTextMessageRequest,
        Items().int32(1000 + post).int64(roomId).int64(0).int16(0).int8(1).string(text).byteArray(QByteArray()));
    const QDeadlineTimer deadline(60000);
    while (!hasIt(text)) {
        if (deadline.hasExpired()) {
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    alice.waitFor(kCreateTextMessageResponse, 60000);
    return ms;
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

void BM_EventFanOutWebSocketBesideNative(benchmark::State& state)
{
    const int clientCount = int(state.range(0));
    for (auto _ : state) {
        Prepared prepared;
        // Each client a member of its own: one account keeps only a few events channels open.
        ServerChildProcess server([&](Engine& engine) { fill(engine, &prepared, clientCount); });
        const quint16 port = server.port();
        Client alice(port);
        if (port == 0 || nativeLogin(alice, port, QStringLiteral("alice")).isEmpty()) {
            state.SkipWithError("the server did not start");
            return;
        }

        std::vector<double> native;
        {
            std::vector<std::unique_ptr<Client>> clients;
            // The clients made before read what the server sends them meanwhile: the server closes
            // a peer that takes none of its output.
            for (int i = 0; i < clientCount; ++i) {
                QCoreApplication::processEvents();
                clients.push_back(startNativeLogin(port, memberName(i)));
            }
            for (const auto& client : clients) {
                if (!client->waitFor(kLoginResponse, 60000)) {
                    state.SkipWithError("a native client was not logged in");
                    return;
                }
            }
            for (int post = 0; post < kFanOutPosts; ++post) {
                std::vector<bool> received(clients.size(), false);
                native.push_back(fanOutMs(alice, prepared.roomId, post, [&](const QString&) {
                    bool all = true;
                    for (size_t i = 0; i < clients.size(); ++i) {
                        received[i] = received[i] || clients[i]->waitFor(kTextMessageCreatedEvent, 0).has_value();
                        all = all && received[i];
                    }
                    return all;
                }));
            }
        }

        std::vector<double> web;
        {
            std::vector<std::unique_ptr<QWebSocket>> sockets;
            // Per socket, every text frame it received (the created message, then its room).
            std::vector<QString> received(clientCount);
            int open = 0;
            QStringList members;
            for (int i = 0; i < clientCount; ++i) {
                members.append(memberName(i));
            }
            const QList<QByteArray> sessions = webLogins(port, members);
            if (sessions.size() < clientCount) {
                state.SkipWithError("a web login failed");
                return;
            }
            for (int i = 0; i < clientCount; ++i) {
                std::unique_ptr<QWebSocket> socket = openEventsChannel(port, sessions.at(i));
                QObject::connect(socket.get(), &QWebSocket::connected, [&open] { ++open; });
                QObject::connect(socket.get(), &QWebSocket::textMessageReceived,
                    [&received, i](const QString& message) { received[i] += message; });
                sockets.push_back(std::move(socket));
            }
            const QDeadlineTimer deadline(300000);
            while (open < clientCount && !deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            }
            if (open < clientCount) {
                state.SkipWithError("not every WebSocket opened");
                return;
            }
            for (int post = kFanOutPosts; post < 2 * kFanOutPosts; ++post) {
                web.push_back(fanOutMs(alice, prepared.roomId, post, [&](const QString& text) {
                    return std::all_of(
                        received.begin(), received.end(), [&](const QString& frames) { return frames.contains(text); });
                }));
            }
        }
        if (std::count(native.begin(), native.end(), -1.0) + std::count(web.begin(), web.end(), -1.0) > 0) {
            state.SkipWithError("an event did not reach every client");
            return;
        }
        state.counters["native_ms"] = median(native);
        state.counters["websocket_ms"] = median(web);
        state.counters["websocket_vs_native"] = median(web) / median(native);
    }
}
BENCHMARK(BM_EventFanOutWebSocketBesideNative)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs the event loop until the condition holds, up to five minutes.
template <typename Condition> bool serveUntil(const Condition& condition)
{
    const QDeadlineTimer deadline(300000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

// The idle sessions' users, each with a session of its own: a user's connections hear of each
// new session of the user, which among one user's thousand would be the traffic measured.
QString idleUserName(int index)
{
    return QStringLiteral("idle%1").arg(index);
}

void addIdleUsers(Engine& engine, int count)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < count; ++i) {
        engine.userEngine()->createUser(User(engine.userEngine()->nextUserId(), idleUserName(i),
            User::passwordHashFromPassword(kPassword), UserStatus::Active, false, UserProperties(), now, now));
    }
}

void BM_IdleEventsChannelMemoryBesideNative(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        Prepared prepared;
        // The server writes every byte it allocates, so that its resident memory counts all it
        // holds, as a long-running server's recycled heap does, not only the pages touched so far.
        qputenv("MALLOC_PERTURB_", "85");
        ServerChildProcess server([&](Engine& engine) {
            fill(engine, &prepared);
            addIdleUsers(engine, 2 * count);
        });
        qunsetenv("MALLOC_PERTURB_");
        const quint16 port = server.port();
        if (port == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        const qint64 start = server.memoryFigure("VmRSS");
        // In batches, each logged in before the next connects: on a loaded machine a socket's
        // handshake must not outlast the server's wait for its first bytes.
        std::vector<std::unique_ptr<Client>> natives;
        while (int(natives.size()) < count) {
            const size_t batchStart = natives.size();
            while (int(natives.size()) < count && natives.size() < batchStart + kIdleBatch) {
                QCoreApplication::processEvents();
                natives.push_back(startNativeLogin(port, idleUserName(int(natives.size()))));
            }
            for (size_t i = batchStart; i < natives.size(); ++i) {
                if (!natives[i]->waitFor(kLoginResponse, 60000)) {
                    state.SkipWithError("a native client was not logged in");
                    return;
                }
            }
        }
        const qint64 afterNative = server.memoryFigure("VmRSS");

        QStringList webUsers;
        for (int i = count; i < 2 * count; ++i) {
            webUsers.append(idleUserName(i));
        }
        const QList<QByteArray> sessions = webLogins(port, webUsers);
        if (sessions.size() < count) {
            state.SkipWithError("a web login failed");
            return;
        }
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        int open = 0;
        for (const QByteArray& session : sessions) {
            std::unique_ptr<QWebSocket> socket = openEventsChannel(port, session);
            QObject::connect(socket.get(), &QWebSocket::connected, [&open] { ++open; });
            sockets.push_back(std::move(socket));
            QCoreApplication::processEvents();
            if (sockets.size() % kIdleBatch == 0 && !serveUntil([&] { return open == int(sockets.size()); })) {
                break;
            }
        }
        if (!serveUntil([&] { return open == count; })) {
            state.SkipWithError("not every WebSocket opened");
            return;
        }
        const qint64 afterWeb = server.memoryFigure("VmRSS");
        const double nativeKb = double(afterNative - start) / count / 1024;
        const double webKb = double(afterWeb - afterNative) / count / 1024;
        state.counters["native_KB"] = nativeKb;
        state.counters["websocket_KB"] = webKb;
        state.counters["websocket_vs_native"] = webKb / nativeKb;
    }
}
BENCHMARK(BM_IdleEventsChannelMemoryBesideNative)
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
