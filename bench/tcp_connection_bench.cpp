// The TCP connection layer against bare Qt sockets, side by side in one run:
//   fan-out: one event sent through a TcpConnectionList to 10, 100 and 1,000 loopback
//     clients, against one thread writing the same frame to as many bare QTcpSockets; the
//     time until the last client has read it (p50, p99);
//   idle memory: process RSS per idle connection, plain and TLS, at 1,000 and 10,000
//     connections, against bare sockets kept by the listener's thread;
//   hostile input: peak RSS while a client streams 1 GiB without a frame signature, and
//     RSS held for a frame that declares 8 MiB and stops short, against a bare Qt reader.
// The clients of the memory and hostile-input runs live in a child process, so that their
// memory is not counted. The ratios to the baselines are printed after the table.
#include "DataFrame.h"
#include "EventLoopWait.h"
#include "GreenTimerContext.h"
#include "HostPort.h"
#include "OpenSslCertificateHolder.h"
#include "ServerErrorEvent.h"
#include "TcpConnection.h"
#include "TcpConnectionList.h"
#include "TcpConnectionPool.h"
#include "TcpListener.h"
#include "TcpSocketWorkerThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Green timers stand still: no connection of a long run is closed for silence.
qint64 frozenGreenNow()
{
    return 1000000;
}

rlim_t fileLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return -1;
}

qint64 settledRss()
{
    malloc_trim(0);
    return statusBytes("VmRSS");
}

void resetPeakRss()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write("5");
    }
}

int connectRawClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Servers: the connection layer, or bare sockets on this thread.

namespace {

struct SslCertificateAndKeyPair {
    QSslCertificate certificate;
    QSslKey key;
};

const SslCertificateAndKeyPair& benchCertificate()
{
    static const SslCertificateAndKeyPair pair = [] {
        OpenSslCertificateHolder holder;
        holder.generate(QSsl::Ec);
        SslCertificateAndKeyPair made;
        holder.toQt(&made.certificate, &made.key);
        return made;
    }();
    return pair;
}

class BenchServer {
public:
    virtual ~BenchServer() = default;
    virtual quint16 port() const = 0;
    virtual int connectionCount() const = 0;
    virtual void sendToAll(const QByteArray& frame, const client_server_protocol::NetworkMessage& message) = 0;
    // Whether every connection has gone since the clients left.
    virtual bool isEmpty() const = 0;
    virtual int acceptedCount() const = 0;
};

// Sockets handed to the pool: served on its threads.
class PoolServer : public BenchServer {
public:
    explicit PoolServer(bool isTls)
        : m_listener(HostPort("127.0.0.1", 0), isTls ? benchCertificate().certificate : QSslCertificate(),
            isTls ? benchCertificate().key : QSslKey())
    {
        QObject::connect(&m_listener, &TcpListener::newConnection, &m_pool,
            [this](QTcpSocket* socket) { m_pool.createConnection(socket); });
        QObject::connect(&m_pool, &TcpConnectionPool::connectionCreated, &m_pool, [this](TcpConnection* connection) {
            ++m_accepted;
            connection->setClientProtocolVersion(21);
            m_list.append(connection);
        });
        QObject::connect(&m_pool, &TcpConnectionPool::connectionIsAboutToBeDestroyed, &m_pool,
            [this](TcpConnection* connection) { m_list.removeAll(connection); });
    }
    quint16 port() const override { return m_listener.serverPort(); }
    int connectionCount() const override { return m_pool.connectionCount(); }
    void sendToAll(const QByteArray&, const client_server_protocol::NetworkMessage& message) override
    {
        m_list.sendToClient(message);
    }
    bool isEmpty() const override { return m_pool.connectionCount() == 0; }
    int acceptedCount() const override { return m_accepted; }

private:
    TcpListener m_listener;
    TcpConnectionPool m_pool;
    TcpConnectionList m_list;
    int m_accepted = 0;
};

// The baseline: the same listener, its sockets kept and written on this thread.
class BareServer : public BenchServer {
public:
    explicit BareServer(bool isTls)
        : m_listener(HostPort("127.0.0.1", 0), isTls ? benchCertificate().certificate : QSslCertificate(),
            isTls ? benchCertificate().key : QSslKey())
    {
        QObject::connect(&m_listener, &TcpListener::newConnection, &m_listener, [this](QTcpSocket* socket) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_sockets.emplace_back(socket);
            QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this] { ++m_disconnected; });
        });
    }
    quint16 port() const override { return m_listener.serverPort(); }
    int connectionCount() const override { return int(m_sockets.size()); }
    void sendToAll(const QByteArray& frame, const client_server_protocol::NetworkMessage&) override
    {
        for (const auto& socket : m_sockets) {
            socket->write(frame);
            socket->flush();
        }
    }
    bool isEmpty() const override { return m_disconnected == int(m_sockets.size()); }
    int acceptedCount() const override { return int(m_sockets.size()); }

private:
    TcpListener m_listener;
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
    int m_disconnected = 0;
};

std::unique_ptr<BenchServer> makeServer(bool isPool, bool isTls)
{
    if (isPool) {
        return std::make_unique<PoolServer>(isTls);
    }
    return std::make_unique<BareServer>(isTls);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Fan-out.

namespace {

// Raw client sockets read by one epoll thread, which notes when the last of them has read
// the bytes of the current round.
class FanOutClients {
public:
    FanOutClients(BenchServer* server, int count)
        : m_received(count, 0)
        , m_counted(count, 0)
    {
        m_epoll = epoll_create1(0);
        m_wake = eventfd(0, 0);
        epoll_event wake {};
        wake.events = EPOLLIN;
        wake.data.u64 = quint64(-1);
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
        // In batches, so that the listen backlog never overflows while this thread accepts.
        for (int i = 0; i < count; ++i) {
            const int fd = connectRawClient(server->port());
            if (fd < 0) {
                m_failed = true;
                return;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            m_fds.push_back(fd);
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.u64 = quint64(i);
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
            if (i % 16 == 15 || i + 1 == count) {
                runUntil([&] { return server->connectionCount() == i + 1; });
            }
        }
        m_thread = std::thread([this] { run(); });
    }

    ~FanOutClients()
    {
        m_stop = true;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const int fd : m_fds) {
            ::close(fd);
        }
        ::close(m_wake);
        ::close(m_epoll);
    }

    bool failed() const { return m_failed; }

    // Arms a round in which every client must read bytesPerClient more bytes.
    void armRound(qint64 bytesPerClient)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target += bytesPerClient;
        ++m_round;
        m_done = 0;
        m_isRoundComplete = false;
    }

    // When the last client completed the round; false on time-out.
    bool waitRound(Clock::time_point* finishedAt)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_roundCompleted.wait_for(lock, std::chrono::seconds(30), [this] { return m_isRoundComplete; })) {
            return false;
        }
        *finishedAt = m_finishedAt;
        return true;
    }

private:
    void run()
    {
        std::vector<epoll_event> events(1024);
        std::vector<char> scratch(64 * 1024);
        while (!m_stop) {
            const int ready = epoll_wait(m_epoll, events.data(), int(events.size()), -1);
            for (int e = 0; e < ready; ++e) {
                const quint64 index = events[e].data.u64;
                if (index == quint64(-1)) {
                    continue;
                }
                for (;;) {
                    const ssize_t n = ::read(m_fds[index], scratch.data(), scratch.size());
                    if (n <= 0) {
                        break;
                    }
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received[index] += n;
                    if (m_received[index] >= m_target && m_counted[index] < m_round) {
                        m_counted[index] = m_round;
                        if (++m_done == int(m_fds.size())) {
                            m_finishedAt = Clock::now();
                            m_isRoundComplete = true;
                            m_roundCompleted.notify_one();
                        }
                    }
                }
            }
        }
    }

    std::vector<int> m_fds;
    std::vector<qint64> m_received;
    std::vector<qint64> m_counted;
    int m_epoll = -1;
    int m_wake = -1;
    bool m_failed = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_roundCompleted;
    qint64 m_target = 0;
    qint64 m_round = 0;
    int m_done = 0;
    bool m_isRoundComplete = false;
    Clock::time_point m_finishedAt;
};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[at];
}

void BM_FanOut(benchmark::State& state, bool isPool)
{
    const int count = int(state.range(0));
    const std::unique_ptr<BenchServer> server = makeServer(isPool, false);
    FanOutClients clients(server.get(), count);
    if (clients.failed()) {
        state.SkipWithError("cannot connect the clients");
        return;
    }
    const client_server_protocol::ServerErrorEvent event(QStringLiteral("Room 17 was renamed."));
    const QByteArray frame = DataFrame(event.toByteArray(false)).toByteArray();

    // A first round that is not measured: every worker has started and every path is warm.
    clients.armRound(frame.size());
    server->sendToAll(frame, event);
    Clock::time_point finishedAt;
    if (!clients.waitRound(&finishedAt)) {
        state.SkipWithError("the clients did not read the warm-up round");
        return;
    }
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        clients.armRound(frame.size());
        const Clock::time_point start = Clock::now();
        server->sendToAll(frame, event);
        if (!clients.waitRound(&finishedAt)) {
            state.SkipWithError("the clients did not read a round");
            return;
        }
        const double seconds = std::chrono::duration<double>(finishedAt - start).count();
        latenciesUs.push_back(seconds * 1e6);
        state.SetIterationTime(seconds);
    }
    state.counters["p50_us"] = percentile(latenciesUs, 0.5);
    state.counters["p99_us"] = percentile(latenciesUs, 0.99);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Idle memory, with the clients in a child process.

namespace {

const char* const kClientModeArgument = "--bench-client";
constexpr qint64 kGarbageBytes = qint64(1) << 30;

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// The child's clients, by mode:
//   plain, tls: count idle connections (TLS ones complete their handshake);
//   garbage: one connection that streams 1 GiB without a frame signature, then closes it;
//   stalled: one connection with a header that declares 8 MiB and all of the payload but
//     its last byte, until the server has taken it all.
// Then "ready" on standard output, and it holds its connections until standard input closes.
int runChildClients(const char* mode, quint16 port, int count)
{
    TcpListener::raiseOpenFilesLimit();
    const bool isTls = std::strcmp(mode, "tls") == 0;
    SSL_CTX* context = nullptr;
    if (isTls) {
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    std::vector<int> fds;
    std::vector<SSL*> sessions;
    for (int i = 0; i < count; ++i) {
        const int fd = connectRawClient(port);
        if (fd < 0) {
            std::fprintf(stderr, "client %d cannot connect: %s\n", i, std::strerror(errno));
            return 1;
        }
        fds.push_back(fd);
        // Paced, so that the listen queue (50) never overflows into one-second retries.
        usleep(200);
        if (isTls) {
            SSL* session = SSL_new(context);
            SSL_set_fd(session, fd);
            if (SSL_connect(session) != 1) {
                std::fprintf(stderr, "client %d: TLS handshake failed\n", i);
                return 1;
            }
            sessions.push_back(session);
        }
    }
    if (std::strcmp(mode, "garbage") == 0) {
        const std::vector<char> chunk(1024 * 1024, 'g');
        for (qint64 sent = 0; sent < kGarbageBytes; sent += qint64(chunk.size())) {
            if (!writeAll(fds.front(), chunk.data(), qint64(chunk.size()))) {
                return 1;
            }
        }
        ::shutdown(fds.front(), SHUT_WR);
    } else if (std::strcmp(mode, "stalled") == 0) {
        const QByteArray frame = DataFrame(QByteArray(8 * 1024 * 1024, 'p')).toByteArray();
        if (!writeAll(fds.front(), frame.constData(), frame.size() - 1)) {
            return 1;
        }
        // Taken once the kernel here holds nothing unsent or unacknowledged.
        int unsent = 1;
        while (ioctl(fds.front(), SIOCOUTQ, &unsent) == 0 && unsent > 0) {
            usleep(1000);
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    for (SSL* session : sessions) {
        SSL_free(session);
    }
    for (const int fd : fds) {
        ::close(fd);
    }
    if (context != nullptr) {
        SSL_CTX_free(context);
    }
    return 0;
}

struct ChildClients {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

ChildClients startChildClients(const char* mode, quint16 port, int count)
{
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        return {};
    }
    const std::string portText = std::to_string(port);
    const std::string countText = std::to_string(count);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        execl("/proc/self/exe", "tcp_connection_bench", kClientModeArgument, mode, portText.c_str(), countText.c_str(),
            static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    fcntl(fromChild[0], F_SETFL, fcntl(fromChild[0], F_GETFL) | O_NONBLOCK);
    return { pid, toChild[1], fromChild[0] };
}

// Serves until the child says "ready" (or ends); true when it did.
bool waitForChildReady(const ChildClients& child)
{
    QByteArray said;
    bool ended = false;
    runUntil(
        [&] {
            char buffer[64];
            const ssize_t n = ::read(child.fromChild, buffer, sizeof buffer);
            if (n > 0) {
                said.append(buffer, n);
            } else if (n == 0) {
                ended = true;
            }
            return ended || said.contains("ready");
        },
        600000);
    return said.contains("ready");
}

void endChild(const ChildClients& child)
{
    ::close(child.toChild);
    ::close(child.fromChild);
    int status = 0;
    waitpid(child.pid, &status, 0);
}

void BM_IdleMemory(benchmark::State& state, bool isPool, bool isTls)
{
    const int count = int(state.range(0));
    if (rlim_t(count) + 64 > fileLimit()) {
        state.SkipWithError("the open file limit is below the number of connections");
        return;
    }
    for (auto _ : state) {
        const std::unique_ptr<BenchServer> server = makeServer(isPool, isTls);
        runFor(100);
        const qint64 before = settledRss();
        const ChildClients child = startChildClients(isTls ? "tls" : "plain", server->port(), count);
        if (child.pid < 0 || !waitForChildReady(child)) {
            endChild(child);
            state.SkipWithError("the client process could not connect");
            return;
        }
        runUntil([&] { return server->connectionCount() == count; }, 120000);
        // Handshakes finish on the server after the client has its answer.
        runFor(1000);
        const qint64 after = settledRss();
        state.counters["connections"] = server->connectionCount();
        state.counters["rss_bytes_per_connection"] = double(after - before) / count;
        endChild(child);
        runUntil([&] { return server->isEmpty(); }, 120000);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Hostile input.

namespace {

// 1 GiB without "ROVOVOZ:" in it; the connection is closed afterwards.
void BM_GarbageStream(benchmark::State& state, bool isPool)
{
    for (auto _ : state) {
        const std::unique_ptr<BenchServer> server = makeServer(isPool, false);
        runFor(100);
        const qint64 before = settledRss();
        resetPeakRss();
        const Clock::time_point start = Clock::now();
        const ChildClients child = startChildClients("garbage", server->port(), 1);
        const bool isSent = child.pid > 0 && waitForChildReady(child);
        runUntil([&] { return server->acceptedCount() == 1 && server->isEmpty(); }, 600000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["peak_rss_growth_bytes"] = double(statusBytes("VmHWM") - before);
        state.counters["MiB_per_s"] = double(kGarbageBytes) / (1 << 20) / seconds;
        endChild(child);
        if (!isSent) {
            state.SkipWithError("the stream was cut");
        }
    }
}

// A header that declares 8 MiB, then all of the payload but its last byte, then nothing.
void BM_StalledFrame(benchmark::State& state, bool isPool)
{
    for (auto _ : state) {
        const std::unique_ptr<BenchServer> server = makeServer(isPool, false);
        runFor(100);
        const qint64 before = settledRss();
        const ChildClients child = startChildClients("stalled", server->port(), 1);
        if (child.pid < 0 || !waitForChildReady(child)) {
            endChild(child);
            state.SkipWithError("the client could not send");
            return;
        }
        runFor(500);
        state.counters["rss_growth_bytes"] = double(settledRss() - before);
        endChild(child);
        runUntil([&] { return server->isEmpty(); });
    }
}

// Prints the table as usual, then each figure of the connection layer over its baseline.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            for (const auto& [name, counter] : run.counters) {
                m_figures[run.benchmark_name() + " " + name] = counter.value;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-58s %14s %14s %8s\n", "figure", "layer", "bare Qt", "ratio");
        for (const auto& [key, value] : m_figures) {
            if (key.rfind("BM_Pool", 0) != 0) {
                continue;
            }
            const std::string baselineKey = "BM_Bare" + key.substr(7);
            const auto baseline = m_figures.find(baselineKey);
            if (baseline == m_figures.end()) {
                continue;
            }
            std::printf("%-58s %14.1f %14.1f %8.2f\n", key.c_str() + 7, value, baseline->second,
                baseline->second != 0 ? value / baseline->second : 0.0);
        }
    }

private:
    std::map<std::string, double> m_figures;
};

} // namespace

int main(int argc, char** argv)
{
    // Quiet: the layer logs every connection at debug level.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (argc == 5 && std::strcmp(argv[1], kClientModeArgument) == 0) {
        return runChildClients(argv[2], quint16(std::atoi(argv[3])), std::atoi(argv[4]));
    }
    signal(SIGPIPE, SIG_IGN);
    TcpListener::raiseOpenFilesLimit();
    QCoreApplication app(argc, argv);
    GreenTimerContext::setClock(&frozenGreenNow);
    // The pool's threads exist before anything is measured.
    tcp_connection_impl::TcpSocketWorkerThread::pool();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    for (const int count : { 10, 100, 1000 }) {
        for (const bool isPool : { false, true }) {
            benchmark::RegisterBenchmark(isPool ? "BM_PoolFanOut" : "BM_BareFanOut",
                [isPool](benchmark::State& state) { BM_FanOut(state, isPool); })
                ->Arg(count)
                ->Iterations(count >= 1000 ? 300 : 1000)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    // Before the idle runs, whose thousands of freed connections would leave the heap
    // fragmented under these peaks.
    for (const bool isPool : { false, true }) {
        benchmark::RegisterBenchmark(isPool ? "BM_PoolGarbageStream" : "BM_BareGarbageStream",
            [isPool](benchmark::State& state) { BM_GarbageStream(state, isPool); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(isPool ? "BM_PoolStalledFrame" : "BM_BareStalledFrame",
            [isPool](benchmark::State& state) { BM_StalledFrame(state, isPool); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const bool isTls : { false, true }) {
        for (const int count : { 1000, 10000 }) {
            for (const bool isPool : { false, true }) {
                const std::string name
                    = std::string(isPool ? "BM_Pool" : "BM_Bare") + (isTls ? "IdleTls" : "IdlePlain");
                benchmark::RegisterBenchmark(
                    name.c_str(), [isPool, isTls](benchmark::State& state) { BM_IdleMemory(state, isPool, isTls); })
                    ->Arg(count)
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
