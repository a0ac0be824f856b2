// What holding answers until their turn's commit costs the clients, each figure beside the same
// server sending at once (its commit gate switched off) in the same run:
//   round trip of a turn without a write (a binding to no session, which the main thread
//     refuses at once; a ping would not do, as the socket worker answers it): one client, p50
//     and p99, reported as "ping";
//   post round trip (a turn with a write and its commit): one client in a room of its own;
//   posting throughput: 20 clients in one room, each posting again as soon as its previous post
//     is answered; messages per second and messages per commit;
//   raw SQLite: the same rows inserted into the same database with sqlite3, 20 to a commit (one
//     per posting client, the most a commit can carry while each waits for its answer) and
//     each commit synced as the server's are; the floor that posting is measured against.
// The clients are plain blocking sockets on threads of their own; the server is the real one in
// process (storage, engine, connections, request processor) on a plain listener.
// Per run: 2,000 pings, 500 posts, 2,000 posts by the 20 clients; three runs of each.
#include "CommitGate.h"
#include "CreateTextMessageRequest.h"
#include "DataFrame.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "InitConnectionRequest.h"
#include "LoginRequest.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PingRequest.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SQLiteDatabase.h"
#include "ServerPropertyEngine.h"
#include "SqliteBenchSupport.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "TcpListener.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace client_server_protocol;

constexpr int kPosters = 20;
constexpr quint16 kHandshakeResponseType = 2;
constexpr quint16 kPingResponseType = 4;
constexpr quint16 kInitConnectionResponseType = 6;
constexpr quint16 kLoginResponseType = 8;
constexpr quint16 kCreateTextMessageResponseType = 199;
const QString kPassword = QStringLiteral("Bench-Password-1");

constexpr int kPings = 2000;
constexpr int kPosts = 500;
constexpr int kPostingMessages = 2000;

qint64 nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray frameOf(const NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

// A blocking loopback client that reads frames until one of the awaited type comes.
class Client {
public:
    explicit Client(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_isConnected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool send(const QByteArray& frame)
    {
        qsizetype sent = 0;
        while (m_isConnected && sent < frame.size()) {
            const ssize_t written = ::send(m_fd, frame.constData() + sent, size_t(frame.size() - sent), MSG_NOSIGNAL);
            if (written <= 0) {
                m_isConnected = false;
            } else {
                sent += written;
            }
        }
        return m_isConnected;
    }

    // Frames of other types (the events of the client's own posts) are skipped.
    bool awaitType(quint16 type)
    {
        for (;;) {
            while (m_input.size() >= DataFrame::kHeaderSize) {
                const qint32 length = qFromLittleEndian<qint32>(m_input.constData() + 8);
                if (m_input.size() < DataFrame::kHeaderSize + length) {
                    break;
                }
                const quint16 received = qFromLittleEndian<quint16>(m_input.constData() + DataFrame::kHeaderSize);
                m_input.remove(0, DataFrame::kHeaderSize + length);
                if (received == type) {
                    return true;
                }
            }
            char buffer[65536];
            const ssize_t count = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (count <= 0) {
                m_isConnected = false;
                return false;
            }
            m_input.append(buffer, qsizetype(count));
        }
    }

    bool logIn(const QString& userName)
    {
        return send(frameOf(HandshakeRequest(1, 21, HostPort(QStringLiteral("127.0.0.1"), 1), FlatSet<qint16>())))
            && awaitType(kHandshakeResponseType)
            && send(frameOf(LoginRequest(2, userName, kPassword, ClientType::Windows, QString(), false)))
            && awaitType(kLoginResponseType);
    }

private:
    int m_fd = -1;
    bool m_isConnected = false;
    QByteArray m_input;
};

class World {
public:
    World()
    {
        m_storage = new StorageImpl(m_dir.filePath(QStringLiteral("bench.db")), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(m_storage, nullptr), nullptr);
        m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        m_engine->serverPropertyEngine()->serverId();
        m_databasePath = m_dir.filePath(QStringLiteral("bench.db"));
        m_soloRoomId = createRoom(QStringLiteral("solo%1"), 1);
        m_postersRoomId = createRoom(QStringLiteral("poster%1"), kPosters);
        endBenchTurn(m_storage);
        sqlite3_stmt* probe = m_storage->statementCache()->database()->prepareStmt(QStringLiteral("SELECT 1"));
        // The server's commits, to tell how many posts one commit carried; on this thread only.
        sqlite3_commit_hook(
            sqlite3_db_handle(probe),
            [](void* commits) {
                ++*static_cast<qint64*>(commits);
                return 0;
            },
            &m_commits);
        sqlite3_finalize(probe);

        m_server = std::make_unique<PelgarServer>(
            PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, QString(), 1800, 604800),
            m_engine.get(), nullptr);
        new NetworkMessageProcessor(m_server.get(), m_server.get());
        m_listener
            = std::make_unique<TcpListener>(HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
        QObject::connect(m_listener.get(), &TcpListener::newConnection, m_server->tcpConnectionPool(),
            &TcpConnectionPool::createConnection);

        const quint16 port = quint16(m_listener->serverPort());
        m_solo = std::make_unique<Client>(port);
        for (int i = 0; i < kPosters; ++i) {
            m_posters.push_back(std::make_unique<Client>(port));
        }
        std::vector<std::function<bool()>> logins { [this] { return m_solo->logIn(QStringLiteral("solo0")); } };
        for (int i = 0; i < kPosters; ++i) {
            logins.push_back([this, i] { return m_posters[size_t(i)]->logIn(QStringLiteral("poster%1").arg(i)); });
        }
        m_isReady = runClients(logins);
    }

    ~World()
    {
        m_posters.clear();
        m_solo.reset();
        m_listener.reset();
        m_server.reset();
        m_engine.reset();
    }

    bool isReady() const { return m_isReady; }

    // A ping from each poster, so that none sits silent past the server's ping time-out while
    // the other figures are taken.
    bool keepPostersAlive()
    {
        std::vector<std::function<bool()>> pings;
        for (int i = 0; i < kPosters; ++i) {
            pings.push_back([this, i] {
                return m_posters[size_t(i)]->send(frameOf(PingRequest(1, 0, 0)))
                    && m_posters[size_t(i)]->awaitType(kPingResponseType);
            });
        }
        return runClients(pings);
    }
    qint64 commits() const { return m_commits; }

    // Runs each job on a thread of its own while this thread serves the server; true when every
    // job succeeded.
    bool runClients(const std::vector<std::function<bool()>>& jobs)
    {
        QEventLoop loop;
        std::atomic<int> left { int(jobs.size()) };
        std::atomic<bool> isOk { true };
        std::vector<std::thread> threads;
        for (const std::function<bool()>& job : jobs) {
            threads.emplace_back([&, job] {
                if (!job()) {
                    isOk = false;
                }
                if (--left == 0) {
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                }
            });
        }
        loop.exec();
        for (std::thread& thread : threads) {
            thread.join();
        }
        endBenchTurn(m_storage);
        return isOk;
    }

    // Round trips in microseconds of `count` requests of the solo client, one after the other.
    std::vector<double> roundTrips(int count, const std::function<QByteArray(qint32)>& request, quint16 answerType)
    {
        std::vector<double> samples;
        samples.reserve(size_t(count));
        runClients({ [&] {
            for (qint32 i = 0; i < count; ++i) {
                const qint64 start = nowNanos();
                if (!m_solo->send(request(i + 10)) || !m_solo->awaitType(answerType)) {
                    return false;
                }
                samples.push_back(double(nowNanos() - start) / 1e3);
            }
            return true;
        } });
        return samples;
    }

    QByteArray post(qint32 requestId, qint64 roomId) const
    {
        static const QByteArray properties = TextMessageProperties().toByteArray();
        return frameOf(CreateTextMessageRequest(
            requestId, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, benchText(), properties));
    }

    qint64 soloRoomId() const { return m_soloRoomId; }
    qint64 postersRoomId() const { return m_postersRoomId; }
    qint64 firstPosterUserId() const { return m_firstPosterUserId; }
    const QString& databasePath() const { return m_databasePath; }
    Client& poster(int i) { return *m_posters[size_t(i)]; }

private:
    qint64 createRoom(const QString& namePattern, int members)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 roomId = m_engine->roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        for (int i = 0; i < members; ++i) {
            const qint64 userId = m_engine->userEngine()->nextUserId();
            if (m_firstPosterUserId == 0 && members == kPosters) {
                m_firstPosterUserId = userId;
            }
            m_engine->userEngine()->createUser(User(userId, namePattern.arg(i),
                User::passwordHashFromPassword(kPassword), UserStatus::Active, false, UserProperties(), now, now));
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
        m_engine->roomEngine()->createRoom(
            Room(roomId, RoomType::Public, namePattern.arg(QString()), RoomProperties(), now, now), relations);
        return roomId;
    }

    QTemporaryDir m_dir;
    StorageImpl* m_storage = nullptr;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<PelgarServer> m_server;
    std::unique_ptr<TcpListener> m_listener;
    std::unique_ptr<Client> m_solo;
    std::vector<std::unique_ptr<Client>> m_posters;
    QString m_databasePath;
    qint64 m_soloRoomId = 0;
    qint64 m_postersRoomId = 0;
    qint64 m_firstPosterUserId = 0;
    bool m_isReady = false;
    qint64 m_commits = 0;
};
World* g_world = nullptr;

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// The figures of both modes, by name: "held" answers after the commit, "at once" the baseline.
std::map<std::string, std::vector<double>> g_samples;

const char* modeName(int64_t isHeld)
{
    return isHeld != 0 ? "held" : "at once";
}

// A series of round trips of the solo client in the given mode, its percentiles over every run.
void measureRoundTrips(benchmark::State& state, const std::string& name, int count,
    const std::function<QByteArray(qint32)>& request, quint16 answerType)
{
    CommitGate::instance().setEnabled(state.range(0) != 0);
    std::vector<double>& all = g_samples[name + " " + modeName(state.range(0))];
    for (auto _ : state) {
        // A slow disk makes a series longer than the server's ping time-out.
        if (!g_world->keepPostersAlive()) {
            state.SkipWithError("posters lost");
            break;
        }
        const qint64 start = nowNanos();
        const std::vector<double> samples = g_world->roundTrips(count, request, answerType);
        state.SetIterationTime(double(nowNanos() - start) / 1e9);
        if (int(samples.size()) != count) {
            state.SkipWithError("requests unanswered");
            break;
        }
        all.insert(all.end(), samples.begin(), samples.end());
    }
    state.counters["p50_us"] = percentile(all, 0.5);
    state.counters["p99_us"] = percentile(all, 0.99);
    CommitGate::instance().setEnabled(true);
}

void BM_PingRoundTrip(benchmark::State& state)
{
    measureRoundTrips(
        state, "ping", kPings, [](qint32 id) { return frameOf(InitConnectionRequest(id, QByteArray())); },
        kInitConnectionResponseType);
}

void BM_PostRoundTrip(benchmark::State& state)
{
    measureRoundTrips(
        state, "post", kPosts, [](qint32 id) { return g_world->post(id, g_world->soloRoomId()); },
        kCreateTextMessageResponseType);
}

void BM_PostingThroughput(benchmark::State& state)
{
    CommitGate::instance().setEnabled(state.range(0) != 0);
    const int perPoster = std::max(1, kPostingMessages / kPosters);
    std::vector<double>& rates = g_samples[std::string("posting ") + modeName(state.range(0))];
    std::vector<double>& batches = g_samples[std::string("batch ") + modeName(state.range(0))];
    std::vector<double>& postLatencies = g_samples[std::string("in load ") + modeName(state.range(0))];
    for (auto _ : state) {
        if (!g_world->keepPostersAlive()) {
            state.SkipWithError("posters lost");
            break;
        }
        std::vector<std::function<bool()>> jobs;
        std::vector<std::vector<double>> latencies(kPosters);
        for (int i = 0; i < kPosters; ++i) {
            jobs.push_back([i, perPoster, &latencies] {
                for (int n = 0; n < perPoster; ++n) {
                    const qint64 sent = nowNanos();
                    if (!g_world->poster(i).send(g_world->post(n + 10, g_world->postersRoomId()))
                        || !g_world->poster(i).awaitType(kCreateTextMessageResponseType)) {
                        return false;
                    }
                    latencies[size_t(i)].push_back(double(nowNanos() - sent) / 1e3);
                }
                return true;
            });
        }
        const qint64 commitsBefore = g_world->commits();
        const qint64 start = nowNanos();
        const bool isOk = g_world->runClients(jobs);
        const double seconds = double(nowNanos() - start) / 1e9;
        if (!isOk) {
            state.SkipWithError("posts unanswered");
            break;
        }
        state.SetIterationTime(seconds);
        for (const std::vector<double>& poster : latencies) {
            postLatencies.insert(postLatencies.end(), poster.begin(), poster.end());
        }
        rates.push_back(double(perPoster * kPosters) / seconds);
        batches.push_back(
            double(perPoster * kPosters) / double(std::max<qint64>(1, g_world->commits() - commitsBefore)));
    }
    state.counters["msgs_per_s"] = percentile(rates, 0.5);
    state.counters["msgs_per_commit"] = percentile(batches, 0.5);
    CommitGate::instance().setEnabled(true);
}

// The posting clients' rows written straight with sqlite3 into the server's database (idle
// between the benchmarks), kPosters to a transaction, each commit synced.
void BM_RawInserts(benchmark::State& state)
{
    RawConnection raw(g_world->databasePath());
    sqlite3_stmt* insert = raw.prepare(kRawTextMessageInsertSql);
    const QByteArray text = benchText().toUtf8();
    const QByteArray properties = TextMessageProperties().toByteArray();
    // Far above the ids the server draws.
    static qint64 nextId = qint64(1) << 40;
    std::vector<double>& rates = g_samples["posting raw"];
    for (auto _ : state) {
        const qint64 start = nowNanos();
        bool isOk = true;
        for (int n = 0; n < kPostingMessages && isOk; n += kPosters) {
            raw.exec("BEGIN");
            for (int i = 0; i < kPosters && isOk; ++i) {
                const qint64 now = QDateTime::currentMSecsSinceEpoch();
                isOk = rawInsertTextMessage(insert, nextId++, g_world->firstPosterUserId() + i,
                    g_world->postersRoomId(), text, properties, now, now);
            }
            raw.exec("COMMIT");
        }
        const double seconds = double(nowNanos() - start) / 1e9;
        if (!isOk) {
            state.SkipWithError("raw insert refused");
            break;
        }
        state.SetIterationTime(seconds);
        rates.push_back(double(kPostingMessages) / seconds);
    }
    state.counters["msgs_per_s"] = percentile(rates, 0.5);
}

void printSummary()
{
    const auto ratio = [](const char* name, double share) {
        const double held = percentile(g_samples[std::string(name) + " held"], share);
        const double atOnce = percentile(g_samples[std::string(name) + " at once"], share);
        std::printf("  %-8s p%-3.0f held %9.1f   at once %9.1f   held / at once %.2f\n", name, share * 100, held,
            atOnce, atOnce > 0 ? held / atOnce : 0);
    };
    std::printf("\nround trips in microseconds, answers held until their turn's commit against sent at once:\n");
    for (const char* name : { "ping", "post" }) {
        ratio(name, 0.5);
        ratio(name, 0.99);
    }
    std::printf("posting by %d clients in one room, messages per second (median of runs):\n", kPosters);
    ratio("posting", 0.5);
    ratio("batch", 0.5);
    std::printf("the posting clients' round trips in microseconds:\n");
    ratio("in load", 0.5);
    ratio("in load", 0.99);
    const double raw = percentile(g_samples["posting raw"], 0.5);
    std::printf("  raw SQLite, %d rows to a synced commit: %9.1f   held / raw %.2f   at once / raw %.2f\n", kPosters,
        raw, raw > 0 ? percentile(g_samples["posting held"], 0.5) / raw : 0,
        raw > 0 ? percentile(g_samples["posting at once"], 0.5) / raw : 0);
}

} // namespace

int main(int argc, char** argv)
{
    // The server logs every connection; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each figure with its baseline beside it: at once (0), then held (1).
    for (const auto& [name, function] :
        std::vector<std::pair<const char*, void (*)(benchmark::State&)>> { { "BM_PingRoundTrip", BM_PingRoundTrip },
            { "BM_PostRoundTrip", BM_PostRoundTrip }, { "BM_PostingThroughput", BM_PostingThroughput } }) {
        benchmark::RegisterBenchmark(name, function)
            ->ArgName("held")
            ->Arg(0)
            ->Arg(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RegisterBenchmark("BM_RawInserts", BM_RawInserts)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    {
        World world;
        if (!world.isReady()) {
            std::fprintf(stderr, "the clients could not log in\n");
            return 1;
        }
        g_world = &world;
        benchmark::RunSpecifiedBenchmarks();
        printSummary();
        g_world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
