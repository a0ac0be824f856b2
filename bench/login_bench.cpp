// Logins per second through the request processor, against bare Qt sockets, side by side:
//   login: 100 concurrent loopback clients, each repeating connect, handshake, login, logout
//     (the server then closes the connection), through the server's own TLS listener with its
//     default self-signed certificate, and through a plain listener feeding the same server;
//   baseline: the same clients and the same three request frames against a bare Qt server on
//     the main thread that answers every frame with one small frame, over TLS and plain TCP.
//   login among the account's own sessions: one plain client repeating the same cycle while the
//     account holds no other session and while it holds 999 web sessions, so that the login makes
//     it 1,000; and one plain Android client logging in with a new device token each cycle and
//     leaving without logout (its session stays, held by nothing), on an account that starts
//     empty and on one at its bound of 1,000 such sessions, where every login ends the least
//     recently used one: a login's cost must not grow with the sessions the account has.
// The clients run on their own thread. Besides logins per second every run reports the CPU
// time of the main thread per cycle; the bare TLS and plain runs differ by the TLS handshake,
// which the server also does on its main thread, so their difference over the main-thread time
// of a TLS login is the handshake's share of it (printed after the table).
#include "DataFrame.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "LogoutRequest.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PushNotificationOptions.h"
#include "ServerPropertyEngine.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateManager.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "TcpListener.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kClients = 100;
constexpr int kCyclesPerRun = 2000;
constexpr int kCyclesAmongOwnSessions = 500;
const QString kUserName = QStringLiteral("bench");
const QString kPassword = QStringLiteral("Bench-Password-1");

struct Figures {
    double cyclesPerSecond = 0;
    double mainCpuUsPerCycle = 0;
};
std::map<std::string, Figures> g_figures;

qint64 mainThreadCpuNanos()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QByteArray frameOfMessage(const client_server_protocol::NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

// The clients of one run, on their own thread: each repeats connect, three request frames
// (each sent when the answer to the previous one has come), close, until the run's count of
// cycles is reached. Against the server an answer is the response of the request's type;
// against the bare server any frame is.
// A mobile client logs in with a device token of its own each cycle and leaves without logout.
class LoginClients : public QObject {
public:
    LoginClients(quint16 port, bool isTls, bool isBare, int cycles, int clients = kClients, bool isMobile = false)
        : m_port(port)
        , m_isTls(isTls)
        , m_isBare(isBare)
        , m_isMobile(isMobile)
        , m_clients(clients)
        , m_cyclesToStart(cycles)
    {
        m_requests = { frameOfMessage(client_server_protocol::HandshakeRequest(
                           1, 21, HostPort(QStringLiteral("127.0.0.1"), port), FlatSet<qint16>())),
            frameOfMessage(
                client_server_protocol::LoginRequest(2, kUserName, kPassword, ClientType::Windows, {}, false)),
            frameOfMessage(client_server_protocol::LogoutRequest(3)) };
        if (isMobile) {
            m_requests.removeLast();
        }
    }

    // On the clients' thread.
    void start()
    {
        for (int i = 0; i < m_clients; ++i) {
            startCycle(new Client { nullptr, {}, 0 });
        }
    }

    std::atomic<int> finished { 0 };
    std::atomic<int> failed { 0 };

private:
    struct Client {
        QSslSocket* socket;
        QByteArray buffer;
        int step;
    };

    void startCycle(Client* client)
    {
        if (client->socket != nullptr) {
            client->socket->deleteLater();
            client->socket = nullptr;
        }
        if (m_cyclesToStart <= 0) {
            delete client;
            return;
        }
        --m_cyclesToStart;
        if (m_isMobile) {
            m_requests[1] = frameOfMessage(client_server_protocol::LoginRequest(
                2, kUserName, kPassword, ClientType::Android, QStringLiteral("device-%1").arg(m_cyclesToStart), false));
        }
        client->buffer.clear();
        client->step = 0;
        auto* socket = new QSslSocket(this);
        client->socket = socket;
        connect(socket, &QSslSocket::readyRead, this, [this, client] { onReadyRead(client); });
        if (m_isTls) {
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            connect(socket, &QSslSocket::encrypted, this, [this, client] { client->socket->write(m_requests[0]); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        } else {
            connect(socket, &QSslSocket::connected, this, [this, client] { client->socket->write(m_requests[0]); });
            socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        }
    }

    void onReadyRead(Client* client)
    {
        client->buffer.append(client->socket->readAll());
        for (;;) {
            const DataFrame frame = DataFrame::readFrom(&client->buffer, 8 * 1024 * 1024);
            if (frame.isNull()) {
                return;
            }
            if (!isAnswer(frame.data(), client->step)) {
                continue;
            }
            if (++client->step < m_requests.size()) {
                client->socket->write(m_requests[client->step]);
                continue;
            }
            ++finished;
            client->socket->disconnect(this);
            client->socket->abort();
            startCycle(client);
            return;
        }
    }

    bool isAnswer(const QByteArray& payload, int step)
    {
        if (m_isBare) {
            return true;
        }
        const std::unique_ptr<client_server_protocol::NetworkMessage> message(
            client_server_protocol::NetworkMessage::createFromByteArray(payload));
        if (!message) {
            return false;
        }
        static const qint16 kAnswers[] = { 2, 8, 160 };
        if (message->type().value() != kAnswers[step]) {
            return false;
        }
        if (step == 1
            && !(static_cast<const client_server_protocol::LoginResponse&>(*message).status()
                == LoginResponseStatus::Success)) {
            ++failed;
        }
        return true;
    }

    const quint16 m_port;
    const bool m_isTls;
    const bool m_isBare;
    const bool m_isMobile;
    const int m_clients;
    int m_cyclesToStart;
    QList<QByteArray> m_requests;
};

// Runs one batch of cycles against the port while the main thread serves; the wall time and the
// main thread's CPU time are taken around it.
Figures runClients(benchmark::State& state, quint16 port, bool isTls, bool isBare, int cycles = kCyclesPerRun,
    int clientCount = kClients, bool isMobile = false)
{
    QThread thread;
    thread.start();
    auto* clients = new LoginClients(port, isTls, isBare, cycles, clientCount, isMobile);
    clients->moveToThread(&thread);
    const qint64 cpuBefore = mainThreadCpuNanos();
    const auto wallBefore = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(clients, [clients] { clients->start(); });
    // The main thread sleeps while nothing is to be done, so that its CPU time is the server's
    // work; the timer wakes it to look at the clients' count.
    QTimer wake;
    wake.start(5);
    while (clients->finished.load() < cycles) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const qint64 cpu = mainThreadCpuNanos() - cpuBefore;
    state.SetIterationTime(seconds);
    if (clients->failed.load() != 0) {
        state.SkipWithError("logins failed");
    }
    QMetaObject::invokeMethod(
        clients, [clients] { delete clients; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    // Let the server drop the last connections and sessions.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return { cycles / seconds, double(cpu) / 1000.0 / cycles };
}

void report(benchmark::State& state, const std::string& name, const Figures& figures, int cycles = kCyclesPerRun)
{
    state.SetItemsProcessed(state.iterations() * cycles);
    state.counters["main_cpu_us_per_cycle"] = figures.mainCpuUsPerCycle;
    g_figures[name] = figures;
}

struct World {
    QTemporaryDir dir;
    std::unique_ptr<engine_impl::EngineImpl> engine;
    std::unique_ptr<PelgarServer> server;
    NetworkMessageProcessor* processor = nullptr;
    std::unique_ptr<TcpListener> plainListener;
};
World* g_world = nullptr;

void BM_LoginCycle(benchmark::State& state)
{
    const bool isTls = state.range(0) != 0;
    const quint16 port
        = isTls ? g_world->server->listenHostPort().port() : quint16(g_world->plainListener->serverPort());
    Figures figures;
    for (auto _ : state) {
        figures = runClients(state, port, isTls, false);
    }
    report(state, isTls ? "login_tls" : "login_plain", figures);
}

// Baseline: a bare Qt server on the main thread that answers each frame with one small frame.
void BM_BareThreeRoundTrips(benchmark::State& state)
{
    const bool isTls = state.range(0) != 0;
    const SslCertificateAndKey certificate = g_world->server->sslCertificateManager()->sslCertificate();
    TcpListener listener(HostPort(QStringLiteral("127.0.0.1"), 0),
        isTls ? certificate.certificate() : QSslCertificate(), isTls ? certificate.key() : QSslKey());
    const QByteArray answer = DataFrame(QByteArray(16, 'a')).toByteArray();
    QObject::connect(&listener, &TcpListener::newConnection, &listener, [&answer](QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, &answer] {
            buffer->append(socket->readAll());
            while (!DataFrame::readFrom(buffer.get(), 8 * 1024 * 1024).isNull()) {
                socket->write(answer);
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
    Figures figures;
    for (auto _ : state) {
        figures = runClients(state, quint16(listener.serverPort()), isTls, true);
    }
    report(state, isTls ? "bare_tls" : "bare_plain", figures);
}

// The account of the logins with that many sessions nothing holds (web sessions, or mobile ones
// whose client has left), and none else; the turn that completes them done.
void setAccountSessions(int count, const ClientType& clientType)
{
    UserSessionPool* pool = g_world->server->userSessionPool();
    for (UserSession* session : pool->userSessionsByUserId(1)) {
        delete session;
    }
    for (int i = 0; i < count; ++i) {
        pool->createUserSession(1, generateUserSessionId(), clientType,
            clientType.isMobile() ? QStringLiteral("held-%1").arg(i) : QString(), QString(), QByteArray(), false);
    }
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

const char* const kAmongNames[] = { "among_1", "among_1000", "mobile_fresh", "mobile_at_bound" };

// Arg 0: a login among the account's only session, 1: among 1,000; 2 and 3 the mobile logins on
// an empty account and on one at its bound.
void BM_LoginAmongOwnSessions(benchmark::State& state)
{
    const int which = int(state.range(0));
    const bool isMobile = which >= 2;
    const quint16 port = quint16(g_world->plainListener->serverPort());
    const int bound = UserSessionPool::kMaxUserSessionsPerUser;
    const int held = which == 1 ? bound - 1 : which == 3 ? bound : 0;
    // The best of the runs: a loaded machine only ever adds time.
    Figures figures;
    for (auto _ : state) {
        state.PauseTiming();
        setAccountSessions(held, isMobile ? ClientType::Android : ClientType::Web);
        state.ResumeTiming();
        const Figures run = runClients(state, port, false, false, kCyclesAmongOwnSessions, 1, isMobile);
        if (figures.cyclesPerSecond == 0 || run.mainCpuUsPerCycle < figures.mainCpuUsPerCycle) {
            figures.mainCpuUsPerCycle = run.mainCpuUsPerCycle;
        }
        figures.cyclesPerSecond = std::max(figures.cyclesPerSecond, run.cyclesPerSecond);
    }
    if (which == 3 && g_world->server->userSessionPool()->liveUserSessionCountOfUser(1) != bound) {
        state.SkipWithError("the account left its bound");
    }
    setAccountSessions(0, ClientType::Web);
    report(state, kAmongNames[which], figures, kCyclesAmongOwnSessions);
}

void printShares()
{
    auto figure = [](const char* name) { return g_figures.count(name) ? g_figures[name] : Figures(); };
    std::printf("\ncycles per second, ours vs bare (connect, 3 round trips, close):\n");
    for (const auto& [ours, bare] :
        { std::pair { "login_tls", "bare_tls" }, std::pair { "login_plain", "bare_plain" } }) {
        std::printf("%-12s %9.1f vs %9.1f  ratio %5.2f   main-thread CPU us per cycle %8.1f vs %8.1f\n", ours,
            figure(ours).cyclesPerSecond, figure(bare).cyclesPerSecond,
            figure(ours).cyclesPerSecond / figure(bare).cyclesPerSecond, figure(ours).mainCpuUsPerCycle,
            figure(bare).mainCpuUsPerCycle);
    }
    const double handshake = figure("bare_tls").mainCpuUsPerCycle - figure("bare_plain").mainCpuUsPerCycle;
    const double login = figure("login_tls").mainCpuUsPerCycle;
    std::printf("TLS handshake on the main thread: %.1f us, %.0f%% of the main thread's %.1f us per TLS login\n",
        handshake, login > 0 ? 100.0 * handshake / login : 0.0, login);
    std::printf("\none plain client, the account's own sessions, the best of 5 runs each (goal: ratio within noise of"
                " 1;\nat the bound each login also ends a session):\n");
    for (const auto& [many, few] :
        { std::pair { "among_1000", "among_1" }, std::pair { "mobile_at_bound", "mobile_fresh" } }) {
        std::printf("%-16s vs %-13s cycles/s %8.1f vs %8.1f  ratio %5.2f   main-thread CPU us per cycle %7.1f vs "
                    "%7.1f  ratio %5.2f\n",
            many, few, figure(many).cyclesPerSecond, figure(few).cyclesPerSecond,
            figure(many).cyclesPerSecond / figure(few).cyclesPerSecond, figure(many).mainCpuUsPerCycle,
            figure(few).mainCpuUsPerCycle, figure(many).mainCpuUsPerCycle / figure(few).mainCpuUsPerCycle);
    }
}

} // namespace

BENCHMARK(BM_LoginCycle)->ArgName("tls")->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoginAmongOwnSessions)
    ->ArgName("case")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_BareThreeRoundTrips)
    ->ArgName("tls")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    // The server logs every connection; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World world;
    g_world = &world;
    auto* storage = new StorageImpl(world.dir.filePath(QStringLiteral("bench.db")), nullptr);
    world.engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
    world.engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
    world.engine->userEngine()->createUser(User(1, kUserName, User::passwordHashFromPassword(kPassword),
        UserStatus::Active, false, UserProperties(), 1000, 1000));
    // The default certificate: the self-signed one the server makes for itself.
    world.server = std::make_unique<PelgarServer>(
        PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, QString(), 1800, 604800),
        world.engine.get(), nullptr);
    world.processor = new NetworkMessageProcessor(world.server.get(), world.server.get());
    world.server->restartTcpUdpListeners();
    world.plainListener
        = std::make_unique<TcpListener>(HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
    QObject::connect(world.plainListener.get(), &TcpListener::newConnection, world.server->tcpConnectionPool(),
        qOverload<QTcpSocket*>(&TcpConnectionPool::createConnection));
    QCoreApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    printShares();
    world.plainListener.reset();
    world.server.reset();
    world.engine.reset();
    benchmark::Shutdown();
    return 0;
}
