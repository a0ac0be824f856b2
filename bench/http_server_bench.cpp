// The HTTP kit on its one thread against Debian's nginx, side by side in the same run:
//   throughput: keep-alive clients (1 and 16, each on its own thread with blocking sockets)
//     repeating GET of a 5-byte answer and of a 1 MiB file, over TLS with the same certificate
//     and file for both servers, and over plain TCP; requests per second and p99 latency.
//     nginx runs with one worker process, as the kit serves everything on the main thread.
//     For the kit the main thread's CPU time per request is reported too: the plain and TLS
//     runs differ by the encryption, which the kit also does on its main thread.
//   downloads of a 64 MiB file by 1 and 4 keep-alive clients, TLS and plain: the kit, which
//     caps the unsent bytes the kernel keeps for a connection, beside the same kit with the cap
//     lifted on its sockets and beside nginx, the three in turn in each iteration; MiB per
//     second and the ratios.
//   a pipelining client: 10,000 pipelined GET requests of 4 KiB answers on one keep-alive
//     connection, read only from 2 s on, against the kit and against nginx with the same 1,000 requests a connection:
//     the answers that arrive, whether the last says it closes, whether the connection ends
//     cleanly or is reset, and the time from the first read to the end.
//   hostile input against the kit alone: 1,000 slow senders (one byte a second), a declared
//     200 MiB body that never comes, and a 1 GiB multipart upload; the process's resident memory
//     and the temporary files of the upload are sampled while it runs.
// nginx is started here on a free loopback port with a configuration in a temporary folder and
// stopped at the end (bash scripts/install-deps.sh --bench installs it).
#include "HostPort.h"
#include "HttpBenchSupport.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "OpenSslCertificateHolder.h"
#include "TcpListener.h"
#include "TlsSocket.h"
#include "impl/HttpKitTcpListener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kFileSize = 1048576;
constexpr qint64 kLargeFileSize = 64 * 1048576;
// About a room list's answer: a thousand of them outgrow what the kernel's buffers hold.
constexpr qint64 kPipelinedAnswerSize = 4096;

enum Target { KitTls = 0, KitPlain = 1, NginxTls = 2, NginxPlain = 3, UncappedKitTls = 4, UncappedKitPlain = 5 };
const char* const kTargetNames[]
    = { "kit_tls", "kit_plain", "nginx_tls", "nginx_plain", "uncapped_kit_tls", "uncapped_kit_plain" };

bool isTlsTarget(Target target)
{
    return target == KitTls || target == NginxTls || target == UncappedKitTls;
}

struct Figures {
    double requestsPerSecond = 0;
    double p99Ms = 0;
    double mainCpuUsPerRequest = 0;
};
std::map<std::string, Figures> g_figures;

qint64 threadCpuNanos()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// Called by a client thread after it changed what the main thread waits for.
void wakeMainThread()
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// The main thread serves (and sleeps between events) until the condition holds; its CPU time
// then counts only what the server does.
template <typename Condition> void serveWhileWaiting(const Condition& isDone)
{
    while (!isDone()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// Everything the runs share: certificate, file, the kit with its listeners, nginx.
struct World {
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<http_server_core_impl::TcpListener> tlsListener;
    std::unique_ptr<http_server_core_impl::TcpListener> plainListener;
    // The kit again, its sockets given back the kernel's unbounded unsent bytes.
    std::unique_ptr<http_server_core_impl::TcpListener> uncappedTlsListener;
    std::unique_ptr<http_server_core_impl::TcpListener> uncappedPlainListener;
    QProcess nginx;
    quint16 nginxTlsPort = 0;
    quint16 nginxPlainPort = 0;
    QList<QPointer<HttpRequestContext>> held;
    std::atomic<int> uploadsDone { 0 };

    bool start();
    void answer(HttpRequestContext* context);
    bool startNginx();
    quint16 port(Target target) const;
};
World* g_world = nullptr;

void World::answer(HttpRequestContext* context)
{
    HttpResponse* response = context->response();
    const QString path = context->request()->path();
    if (path == QLatin1String("/small")) {
        response->setContentType(QStringLiteral("text/plain"));
        response->send(QByteArray("hello"));
    } else if (path == QLatin1String("/pipelined")) {
        response->setContentType(QStringLiteral("application/octet-stream"));
        response->send(QByteArray(kPipelinedAnswerSize, 'p'));
    } else if (path == QLatin1String("/file1m") || path == QLatin1String("/file64m")) {
        response->setContentType(QStringLiteral("application/octet-stream"));
        auto* file = new QFile(dir.filePath(QStringLiteral("www") + path));
        file->open(QIODevice::ReadOnly);
        response->send(file);
    } else if (path == QLatin1String("/upload")) {
        ++uploadsDone;
        response->send(QByteArray::number(context->request()->multipartFormData().parts().size()));
    } else {
        response->setStatusCode(404);
        response->send(QByteArray());
    }
}

bool World::start()
{
    OpenSslCertificateHolder holder;
    holder.generate(QSsl::Ec);
    holder.toQt(&certificate, &key);
    QDir().mkpath(dir.filePath(QStringLiteral("www")));
    QFile file(dir.filePath(QStringLiteral("www/file1m")));
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(kFileSize, 'f')) != kFileSize) {
        return false;
    }
    file.close();
    QFile pipelinedFile(dir.filePath(QStringLiteral("www/pipelined")));
    if (!pipelinedFile.open(QIODevice::WriteOnly)
        || pipelinedFile.write(QByteArray(kPipelinedAnswerSize, 'p')) != kPipelinedAnswerSize) {
        return false;
    }
    pipelinedFile.close();
    QFile largeFile(dir.filePath(QStringLiteral("www/file64m")));
    if (!largeFile.open(QIODevice::WriteOnly) || !largeFile.resize(kLargeFileSize)) {
        return false;
    }
    largeFile.close();
    server = std::make_unique<HttpServer>();
    QObject::connect(
        server.get(), &HttpServer::httpRequest, server.get(), [this](HttpRequestContext* context) { answer(context); });
    tlsListener = std::make_unique<http_server_core_impl::TcpListener>(
        HostPort(QStringLiteral("127.0.0.1"), 0), certificate, key);
    plainListener = std::make_unique<http_server_core_impl::TcpListener>(
        HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
    uncappedTlsListener = std::make_unique<http_server_core_impl::TcpListener>(
        HostPort(QStringLiteral("127.0.0.1"), 0), certificate, key);
    uncappedPlainListener = std::make_unique<http_server_core_impl::TcpListener>(
        HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
    for (auto* listener :
        { tlsListener.get(), plainListener.get(), uncappedTlsListener.get(), uncappedPlainListener.get() }) {
        QObject::connect(listener, &http_server_core_impl::TcpListener::newConnection, server.get(),
            &HttpServer::handleIncomingConnection);
    }
    // After the kit's own set-up of the socket: 0 is the system's default, no bound.
    for (auto* listener : { uncappedTlsListener.get(), uncappedPlainListener.get() }) {
        QObject::connect(listener, &http_server_core_impl::TcpListener::newConnection, [](QTcpSocket* socket) {
            const int unbounded = 0;
            ::setsockopt(
                int(socketDescriptorOf(socket)), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unbounded, sizeof(unbounded));
        });
    }
    return startNginx();
}

bool World::startNginx()
{
    QFile::setPermissions(dir.filePath(QStringLiteral("www")),
        QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    nginxTlsPort = http_bench::freeLoopbackPort();
    nginxPlainPort = http_bench::freeLoopbackPort();
    return http_bench::startNginx(&nginx, dir.path(), certificate, key, nginxTlsPort, nginxPlainPort,
        QStringLiteral("location = /small { default_type text/plain; return 200 \"hello\"; }\n"
                       "    location = /pipelined { keepalive_requests 1000; root %1/www; "
                       "default_type application/octet-stream; }\n"
                       "    location / { root %1/www; default_type application/octet-stream; }")
            .arg(dir.path()));
}

quint16 World::port(Target target) const
{
    switch (target) {
    case KitTls:
        return tlsListener->port();
    case KitPlain:
        return plainListener->port();
    case NginxTls:
        return nginxTlsPort;
    case NginxPlain:
        return nginxPlainPort;
    case UncappedKitTls:
        return uncappedTlsListener->port();
    case UncappedKitPlain:
        return uncappedPlainListener->port();
    }
    return 0;
}

// What one run of keep-alive clients took; failures stop the run.
struct ClientsRun {
    double seconds = 0;
    qint64 mainCpuNanos = 0;
    std::vector<double> latencies;
    bool isFailed = false;
};

ClientsRun runKeepAliveClients(Target target, int clients, const QByteArray& path, int requestsPerClient)
{
    ClientsRun run;
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<int> failures { 0 };
    std::atomic<int> running { clients };
    const qint64 cpuBefore = threadCpuNanos();
    const auto before = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            http_bench::runKeepAliveClient(g_world->port(target), isTlsTarget(target),
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n", requestsPerClient,
                &latencies[size_t(i)], &failures);
            --running;
            wakeMainThread();
        });
    }
    serveWhileWaiting([&running] { return running.load() == 0; });
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    run.mainCpuNanos = threadCpuNanos() - cpuBefore;
    for (std::thread& thread : threads) {
        thread.join();
    }
    run.isFailed = failures.load() != 0;
    for (const auto& list : latencies) {
        run.latencies.insert(run.latencies.end(), list.begin(), list.end());
    }
    std::sort(run.latencies.begin(), run.latencies.end());
    // Let the server drop the closed connections.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return run;
}

void BM_KeepAliveRequests(benchmark::State& state)
{
    const auto target = static_cast<Target>(state.range(0));
    const int clients = int(state.range(1));
    const bool isFile = state.range(2) != 0;
    const int requestsPerClient = (isFile ? 400 : 8000) / clients;
    // As many requests a connection as nginx is given here.
    g_world->server->setKeepAliveLimits(HttpServer::kDefaultKeepAliveIdleMs, 100000000);
    Figures figures;
    for (auto _ : state) {
        const ClientsRun run = runKeepAliveClients(target, clients, isFile ? "/file1m" : "/small", requestsPerClient);
        state.SetIterationTime(run.seconds);
        if (run.isFailed) {
            state.SkipWithError("requests failed");
            break;
        }
        figures.requestsPerSecond = double(run.latencies.size()) / run.seconds;
        figures.p99Ms = http_bench::percentile(run.latencies, 0.99);
        figures.mainCpuUsPerRequest
            = run.latencies.empty() ? 0 : double(run.mainCpuNanos) / 1000.0 / double(run.latencies.size());
    }
    state.SetItemsProcessed(state.iterations() * requestsPerClient * clients);
    state.counters["p99_ms"] = figures.p99Ms;
    state.counters["main_cpu_us_per_request"] = figures.mainCpuUsPerRequest;
    g_figures[std::string(kTargetNames[target]) + (isFile ? "_file1m_" : "_small_") + std::to_string(clients)]
        = figures;
}

// MiB per second of the large downloads, by target and clients.
std::map<std::string, double> g_downloadRates;

// The kit, the kit uncapped and nginx in turn within each iteration, so that the machine's load
// weighs on the three alike.
void BM_LargeDownloads(benchmark::State& state)
{
    const bool isTls = state.range(0) != 0;
    const int clients = int(state.range(1));
    const int requestsPerClient = std::max(2, 8 / clients);
    const Target targets[]
        = { isTls ? KitTls : KitPlain, isTls ? UncappedKitTls : UncappedKitPlain, isTls ? NginxTls : NginxPlain };
    std::map<Target, double> seconds;
    std::map<Target, qint64> downloads;
    for (auto _ : state) {
        for (const Target target : targets) {
            const ClientsRun run = runKeepAliveClients(target, clients, "/file64m", requestsPerClient);
            if (run.isFailed) {
                state.SkipWithError("downloads failed");
                return;
            }
            seconds[target] += run.seconds;
            downloads[target] += qint64(run.latencies.size());
            if (target == targets[0]) {
                state.SetIterationTime(run.seconds);
            }
        }
    }
    for (const Target target : targets) {
        const double rate = double(downloads[target]) * double(kLargeFileSize) / 1048576.0 / seconds[target];
        g_downloadRates[std::string(kTargetNames[target]) + "_" + std::to_string(clients)] = rate;
        state.counters[std::string(kTargetNames[target]) + "_MiB_per_s"] = rate;
    }
}

// One client's pipelined requests and what came back of them.
struct PipelineOutcome {
    int answers = 0;
    bool isLastClosing = false;
    // The server ended the connection with its end of output (and a TLS close_notify).
    bool isCleanEnd = false;
    bool isReset = false;
    double secondsFromFirstRead = 0;
};

int openLoopbackSocket(quint16 port);

// Sends the requests as the server takes them and reads nothing before readFrom has passed,
// then reads until the server ends the connection.
PipelineOutcome runPipelinedClient(quint16 port, bool isTls, int requests, std::chrono::milliseconds readFrom)
{
    PipelineOutcome outcome;
    const int fd = openLoopbackSocket(port);
    if (fd < 0) {
        return outcome;
    }
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    if (isTls) {
        context = SSL_CTX_new(TLS_client_method());
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) {
            SSL_free(ssl);
            SSL_CTX_free(context);
            ::close(fd);
            return outcome;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // With a session cookie, as the web client sends: more than the socket buffers ahead of its reader.
    const QByteArray data = ("GET /pipelined HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: PelgarUserSessionId="
        + QByteArray(64, 'c') + "\r\n\r\n")
                                .repeated(requests);
    qsizetype sent = 0;
    QByteArray received;
    const auto start = std::chrono::steady_clock::now();
    const auto readingFrom = start + readFrom;
    bool hasEnded = false;
    char buffer[65536];
    while (!hasEnded) {
        const auto now = std::chrono::steady_clock::now();
        const bool isReading = now >= readingFrom;
        pollfd polled { fd, short((sent < data.size() ? POLLOUT : 0) | (isReading ? POLLIN : 0)), 0 };
        const int waitMs = isReading
            ? 30000
            : int(std::chrono::duration_cast<std::chrono::milliseconds>(readingFrom - now).count()) + 1;
        if (::poll(&polled, 1, waitMs) < 0 || (isReading && polled.revents == 0)) {
            break;
        }
        if (sent < data.size() && (polled.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const int size = int(std::min<qsizetype>(16384, data.size() - sent));
            const qint64 count = ssl != nullptr ? SSL_write(ssl, data.constData() + sent, size)
                                                : ::send(fd, data.constData() + sent, size_t(size), MSG_NOSIGNAL);
            const bool isWaiting = ssl != nullptr ? count <= 0 && SSL_get_error(ssl, int(count)) == SSL_ERROR_WANT_WRITE
                                                  : count < 0 && errno == EAGAIN;
            // A server that no longer reads takes nothing more.
            sent = count > 0 ? sent + count : (isWaiting ? sent : data.size());
        }
        while (isReading && !hasEnded) {
            ERR_clear_error();
            const qint64 count
                = ssl != nullptr ? SSL_read(ssl, buffer, sizeof(buffer)) : ::recv(fd, buffer, sizeof(buffer), 0);
            if (count > 0) {
                received.append(buffer, count);
                continue;
            }
            const int error = ssl != nullptr ? SSL_get_error(ssl, int(count)) : SSL_ERROR_NONE;
            const bool isWaiting = ssl != nullptr ? error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE
                                                  : count < 0 && errno == EAGAIN;
            if (isWaiting) {
                break;
            }
            hasEnded = true;
            outcome.isCleanEnd = ssl != nullptr ? error == SSL_ERROR_ZERO_RETURN : count == 0;
            outcome.isReset = !outcome.isCleanEnd && errno == ECONNRESET;
        }
    }
    outcome.secondsFromFirstRead
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - readingFrom).count();
    outcome.answers = int(received.count("HTTP/1.1 200 OK"));
    const qsizetype lastHead = received.lastIndexOf("HTTP/1.1 200 OK");
    outcome.isLastClosing = lastHead >= 0
        && received.mid(lastHead, received.indexOf("\r\n\r\n", lastHead) - lastHead)
               .toLower()
               .contains("connection: close");
    if (ssl != nullptr) {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    ::close(fd);
    return outcome;
}

std::map<std::string, PipelineOutcome> g_pipelineOutcomes;

void BM_PipelinedClient(benchmark::State& state)
{
    constexpr int kRequests = 10000;
    const auto target = static_cast<Target>(state.range(0));
    // The server's own count, which nginx is given for this path.
    g_world->server->setKeepAliveLimits(
        HttpServer::kDefaultKeepAliveIdleMs, HttpServer::kDefaultMaxRequestsPerConnection);
    PipelineOutcome outcome;
    for (auto _ : state) {
        std::atomic<bool> done { false };
        std::thread client([&] {
            outcome
                = runPipelinedClient(g_world->port(target), isTlsTarget(target), kRequests, std::chrono::seconds(2));
            done = true;
            wakeMainThread();
        });
        serveWhileWaiting([&done] { return done.load(); });
        client.join();
        state.SetIterationTime(outcome.secondsFromFirstRead);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    state.counters["answers"] = outcome.answers;
    state.counters["last_says_close"] = outcome.isLastClosing ? 1 : 0;
    state.counters["clean_end"] = outcome.isCleanEnd ? 1 : 0;
    state.counters["reset"] = outcome.isReset ? 1 : 0;
    g_pipelineOutcomes[kTargetNames[target]] = outcome;
}

// A plain socket of the hostile clients, non-blocking.
int openLoopbackSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

// Runs the main thread's event loop until the flag is set, sampling resident memory and the
// upload's temporary files.
struct Peaks {
    qint64 residentKiB = 0;
    qint64 temporaryBytes = 0;
};

// Upload parts are unnamed temporary files (O_TMPFILE) while nobody asks for their name: they are
// found through this process's open descriptors.
qint64 temporaryUploadBytes()
{
    const QByteArray tempPath = QDir::tempPath().toLocal8Bit() + '/';
    qint64 total = 0;
    const QStringList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& descriptor : descriptors) {
        const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + descriptor.toLatin1();
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
        struct stat status { };
        if (length > 0 && QByteArray(target, length).startsWith(tempPath) && ::stat(link.constData(), &status) == 0
            && S_ISREG(status.st_mode)) {
            total += status.st_size;
        }
    }
    return total;
}

Peaks serveUntil(const std::atomic<bool>& done)
{
    Peaks peaks;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peaks] {
        peaks.residentKiB = std::max(peaks.residentKiB, residentKiB());
        peaks.temporaryBytes = std::max(peaks.temporaryBytes, temporaryUploadBytes());
    });
    sampler.start(100);
    serveWhileWaiting([&done] { return done.load(); });
    return peaks;
}

void BM_HostileSlowSenders(benchmark::State& state)
{
    constexpr int kSenders = 1000;
    constexpr int kSeconds = 5;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        std::atomic<bool> done { false };
        std::atomic<int> connected { 0 };
        std::thread senders([&] {
            std::vector<int> fds;
            for (int i = 0; i < kSenders; ++i) {
                const int fd = openLoopbackSocket(g_world->plainListener->port());
                if (fd >= 0) {
                    fds.push_back(fd);
                }
            }
            connected = int(fds.size());
            const char request[] = "GET /small HTTP/1.1\r\n";
            for (int second = 0; second < kSeconds; ++second) {
                for (int fd : fds) {
                    sendAll(fd, request + second, 1);
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            for (int fd : fds) {
                ::close(fd);
            }
            done = true;
            wakeMainThread();
        });
        const Peaks peaks = serveUntil(done);
        senders.join();
        state.counters["senders"] = connected.load();
        state.counters["rss_growth_KiB"] = double(peaks.residentKiB - before);
        state.counters["KiB_per_sender"] = double(peaks.residentKiB - before) / std::max(1, connected.load());
    }
}

void BM_HostileDeclaredBodyNeverComes(benchmark::State& state)
{
    constexpr int kClients = 10;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        std::atomic<bool> done { false };
        std::thread clients([&] {
            std::vector<int> fds;
            const QByteArray head
                = "POST /x HTTP/1.1\r\nContent-Length: 209715200\r\nContent-Type: a/b\r\n\r\n" + QByteArray(1000, 'b');
            for (int i = 0; i < kClients; ++i) {
                const int fd = openLoopbackSocket(g_world->plainListener->port());
                if (fd >= 0 && sendAll(fd, head.constData(), head.size())) {
                    fds.push_back(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::seconds(2));
            for (int fd : fds) {
                ::close(fd);
            }
            done = true;
            wakeMainThread();
        });
        const Peaks peaks = serveUntil(done);
        clients.join();
        state.counters["rss_growth_KiB"] = double(peaks.residentKiB - before);
        state.counters["KiB_per_client"] = double(peaks.residentKiB - before) / kClients;
    }
}

void BM_HostileGibibyteMultipart(benchmark::State& state)
{
    constexpr qint64 kBodyData = 1073741824;
    for (auto _ : state) {
        const qint64 before = residentKiB();
        const int uploadsBefore = g_world->uploadsDone.load();
        std::atomic<bool> sent { false };
        std::atomic<bool> failed { false };
        std::atomic<bool> done { false };
        const auto start = std::chrono::steady_clock::now();
        std::thread client([&] {
            const int fd = openLoopbackSocket(g_world->plainListener->port());
            const QByteArray head
                = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B0undary\r\n\r\n"
                  "--B0undary\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n\r\n";
            const QByteArray tail = "\r\n--B0undary--\r\n";
            QByteArray chunk(1048576, Qt::Uninitialized);
            for (qsizetype i = 0; i < chunk.size(); ++i) {
                chunk[i] = char(i * 131 % 251);
            }
            bool ok = fd >= 0 && sendAll(fd, head.constData(), head.size());
            for (qint64 sentBytes = 0; ok && sentBytes < kBodyData; sentBytes += chunk.size()) {
                ok = sendAll(fd, chunk.constData(), chunk.size());
            }
            ok = ok && sendAll(fd, tail.constData(), tail.size());
            failed = !ok;
            sent = true;
            char answer[256];
            if (ok) {
                ::recv(fd, answer, sizeof(answer), 0);
            }
            if (fd >= 0) {
                ::close(fd);
            }
            done = true;
            wakeMainThread();
        });
        const Peaks peaks = serveUntil(done);
        client.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (failed.load() || g_world->uploadsDone.load() != uploadsBefore + 1) {
            state.SkipWithError("upload failed");
            break;
        }
        state.counters["MiB_per_s"] = double(kBodyData) / 1048576.0 / seconds;
        state.counters["rss_growth_KiB"] = double(peaks.residentKiB - before);
        state.counters["temp_peak_MiB"] = double(peaks.temporaryBytes) / 1048576.0;
        state.counters["temp_after_MiB"] = double(temporaryUploadBytes()) / 1048576.0;
    }
}

void printRatios()
{
    std::printf("\n64 MiB downloads, MiB/s: kit (kernel's unsent bytes capped) vs the kit uncapped and nginx:\n");
    for (const char* transport : { "tls", "plain" }) {
        for (const int clients : { 1, 4 }) {
            const std::string suffix = std::string(transport) + "_" + std::to_string(clients);
            const double kit = g_downloadRates["kit_" + suffix];
            const double uncapped = g_downloadRates["uncapped_kit_" + suffix];
            const double nginx = g_downloadRates["nginx_" + suffix];
            std::printf("%-5s %d client(s) %8.0f vs uncapped %8.0f (ratio %4.2f) vs nginx %8.0f (ratio %4.2f)\n",
                transport, clients, kit, uncapped, uncapped > 0 ? kit / uncapped : 0.0, nginx,
                nginx > 0 ? kit / nginx : 0.0);
        }
    }
    std::printf("\n10,000 pipelined requests read from 2 s on: answers, last says close, clean end, reset, s to end\n");
    for (const char* name : { "kit_tls", "nginx_tls", "kit_plain", "nginx_plain" }) {
        const PipelineOutcome& outcome = g_pipelineOutcomes[name];
        std::printf("%-12s %5d %d %d %d %6.3f\n", name, outcome.answers, outcome.isLastClosing ? 1 : 0,
            outcome.isCleanEnd ? 1 : 0, outcome.isReset ? 1 : 0, outcome.secondsFromFirstRead);
    }
    std::printf("\nrequests per second and p99 ms, kit vs nginx (one worker):\n");
    for (const char* load : { "small_1", "small_16", "file1m_1", "file1m_16" }) {
        for (const char* transport : { "tls", "plain" }) {
            const Figures kit = g_figures[std::string("kit_") + transport + "_" + load];
            const Figures nginx = g_figures[std::string("nginx_") + transport + "_" + load];
            std::printf("%-10s %-5s %9.0f vs %9.0f req/s  ratio %5.2f   p99 %7.2f vs %7.2f ms   kit main-thread CPU "
                        "%7.1f us/request\n",
                load, transport, kit.requestsPerSecond, nginx.requestsPerSecond,
                nginx.requestsPerSecond > 0 ? kit.requestsPerSecond / nginx.requestsPerSecond : 0.0, kit.p99Ms,
                nginx.p99Ms, kit.mainCpuUsPerRequest);
        }
    }
}

} // namespace

BENCHMARK(BM_KeepAliveRequests)
    ->ArgNames({ "target", "clients", "file1m" })
    ->ArgsProduct({ { KitTls, NginxTls, KitPlain, NginxPlain }, { 1, 16 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LargeDownloads)
    ->ArgNames({ "tls", "clients" })
    ->ArgsProduct({ { 1, 0 }, { 1, 4 } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_PipelinedClient)
    ->ArgNames({ "target" })
    ->Args({ KitTls })
    ->Args({ NginxTls })
    ->Args({ KitPlain })
    ->Args({ NginxPlain })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_HostileSlowSenders)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileDeclaredBodyNeverComes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HostileGibibyteMultipart)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Kit failures (the hostile runs) are logged; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;*.critical=false");
    // 1,000 slow senders and their server sockets need more descriptors than the usual 1,024.
    TcpListener::raiseOpenFilesLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    World world;
    g_world = &world;
    if (!world.start()) {
        std::fprintf(stderr, "cannot start the servers\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    world.nginx.terminate();
    world.nginx.waitForFinished(10000);
    return 0;
}
