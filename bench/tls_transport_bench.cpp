// The server's TLS transport against a bare epoll + OpenSSL server, side by side in one run:
//   handshakes: full and resumed TLS handshakes per second, each followed by one small echoed
//     frame, from a client process of its own (forked before anything else starts) over
//     loopback, against the listener's TLS sockets served on as many event-loop threads as
//     the bare server has epoll threads; both use the server's own kind of self-signed key;
//   idle sessions: resident memory per idle TLS session in this process, for the server's TLS
//     socket, for QSslSocket (what each connection cost before) and for the bare server.
// The ratios are the server's figure over the bare server's.
#include "BareTlsServerSupport.h"
#include "HostPort.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateGenerator.h"
#include "TcpListener.h"
#include "TlsServerContext.h"
#include "TlsSocket.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace tls_transport_bench {

constexpr int kThreads = 4;
constexpr int kHandshakes = 400;
constexpr char kFrame[] = "ROVOVOZ:pingpong";
// The array's size counts the terminating NUL, so one is taken off: 17 bytes in the array, 16 on
// the wire. The client's write and read both check against this exact length.
constexpr int kFrameSize = sizeof(kFrame) - 1;

// ---- the client process -------------------------------------------------------------------

enum Operation : int { Storm = 1, OpenIdle = 2, CloseIdle = 3, Quit = 4 };
// Sent over the channel as raw bytes. Both ends come from one binary through fork, so the layout
// agrees without any encoding. Each command except Quit is answered with one double, negative on
// failure.
struct Command {
    int operation = 0;
    int port = 0;
    int count = 0;
    int isResumed = 0;
};

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    // Turns off Nagle's algorithm, so the small frame is not held back waiting for an
    // acknowledgement and the timings show TLS work rather than delays.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

// One blocking TLS session that has echoed one frame; null on failure.
SSL* openSession(SSL_CTX* context, int port, SSL_SESSION* resume, SSL_SESSION** issued)
{
    const int fd = connectTo(port);
    if (fd < 0) {
        return nullptr;
    }
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // OpenSSL takes its own reference to the session, so several threads can offer the same ticket
    // while the caller keeps ownership of it.
    if (resume != nullptr) {
        SSL_set_session(ssl, resume);
    }
    char echo[kFrameSize];
    if (SSL_connect(ssl) != 1 || SSL_write(ssl, kFrame, kFrameSize) != kFrameSize
        || SSL_read(ssl, echo, kFrameSize) != kFrameSize) {
        // The error queue belongs to the thread, not to the session, so entries left here would
        // carry over into the next session opened on this thread.
        ERR_clear_error();
        // SSL_set_fd does not hand over the descriptor, so freeing the session leaves it open and
        // it has to be closed separately.
        SSL_free(ssl);
        ::close(fd);
        return nullptr;
    }
    // Taken after the echo because TLS 1.3 tickets arrive after the handshake and are picked up
    // during a read. Only an empty slot is filled, so a caller that passes the same slot
    // repeatedly keeps its first session. The caller owns the reference and must free it.
    if (issued != nullptr && *issued == nullptr) {
        *issued = SSL_get1_session(ssl);
    }
    return ssl;
}

void closeSession(SSL* ssl)
{
    // Fetched first, since the descriptor can't be asked for once the session is freed. The single
    // SSL_shutdown call sends the close notice without waiting for the peer's.
    const int fd = SSL_get_fd(ssl);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ::close(fd);
}

// Serves one command at a time until Quit, a closed channel or a short read. A storm answers with
// its duration in seconds; the idle commands answer 0, or -1 when a session could not be opened.
[[noreturn]] void runClient(int channel)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    std::vector<SSL*> idle;
    Command command;
    while (::read(channel, &command, sizeof(command)) == sizeof(command)) {
        double result = 0;
        if (command.operation == Storm) {
            SSL_SESSION* ticket = nullptr;
            if (command.isResumed != 0) {
                // The full handshake that earns the ticket happens before the clock starts, so it
                // is not part of the measured time.
                if (SSL* first = openSession(context, command.port, nullptr, &ticket)) {
                    closeSession(first);
                }
            }
            std::atomic<int> next { 0 };
            std::atomic<int> failures { 0 };
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::thread> threads;
            for (int t = 0; t < 2 * kThreads; ++t) {
                threads.emplace_back([&] {
                    // fetch_add returns the old value, so for a count of 400 the threads share out
                    // 0 to 399 and each stops on its first number of 400 or more. No handshake is
                    // done twice, however the threads interleave.
                    while (next.fetch_add(1) < command.count) {
                        if (SSL* ssl = openSession(context, command.port, ticket, nullptr)) {
                            closeSession(ssl);
                        } else {
                            failures.fetch_add(1);
                        }
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // A single failed session voids the whole storm, because a time over fewer handshakes
            // would give a wrong rate.
            result = failures.load() > 0 ? -1 : seconds;
            // Must follow the joins, as the threads offer this ticket. A null ticket, as in a full
            // storm, is accepted.
            SSL_SESSION_free(ticket);
        } else if (command.operation == OpenIdle) {
            SSL_SESSION* ticket = nullptr;
            for (int i = 0; i < command.count; ++i) {
                // The ticket is null the first time round, so session 0 makes a full handshake and
                // fills it. The later ones offer that same ticket, whatever isResumed says.
                SSL* ssl = openSession(context, command.port, ticket, &ticket);
                if (ssl == nullptr) {
                    result = -1;
                    break;
                }
                idle.push_back(ssl);
            }
            SSL_SESSION_free(ticket);
        } else if (command.operation == CloseIdle) {
            for (SSL* ssl : idle) {
                closeSession(ssl);
            }
            // The pointers were freed just above; leaving them would make the next CloseIdle free
            // them again.
            idle.clear();
        } else {
            break;
        }
        if (::write(channel, &result, sizeof(result)) != sizeof(result)) {
            break;
        }
    }
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent at the
    // fork.
    _exit(0);
}

// The parent's end of the socket pair, set in main after the fork and before any benchmark runs.
int g_channel = -1;

// Runs this thread's event loop until the client process answers.
double ask(const Command& command)
{
    if (::write(g_channel, &command, sizeof(command)) != sizeof(command)) {
        return -1;
    }
    for (;;) {
        pollfd descriptor { g_channel, POLLIN, 0 };
        // The zero timeout only looks, so the event loop below gets its turn at once. A client
        // that has gone also makes the channel readable; the read then comes up short and gives -1
        // instead of looping forever.
        if (::poll(&descriptor, 1, 0) == 1) {
            double result = 0;
            return ::read(g_channel, &result, sizeof(result)) == sizeof(result) ? result : -1;
        }
        // Handles pending events for up to about 5 ms and returns early if there are none. Without
        // it the listener, created on this thread, could not take the connections the client is
        // waiting on.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// ---- the bare server ----------------------------------------------------------------------

class BareServer {
public:
    explicit BareServer(const SslCertificateAndKey& pair)
    {
        m_context = bare_tls_server::makeContext(pair.certificate().toPem(), pair.key().toPem());
        // Fills in m_port before any thread starts, so port() needs no lock.
        m_listener = bare_tls_server::listenOnLoopback(&m_port);
        if (::pipe(m_stop) != 0) {
            return;
        }
        for (int t = 0; t < kThreads; ++t) {
            m_threads.emplace_back([this] { run(); });
        }
    }
    ~BareServer()
    {
        // One byte stops all four threads: nobody reads it, so the level-triggered pipe stays
        // readable in every thread's epoll set. The joins must come before the closes and the
        // context's release, since the threads use them.
        if (::write(m_stop[1], "x", 1) != 1) {
            std::abort();
        }
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        ::close(m_listener);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
        SSL_CTX_free(m_context);
    }
    int port() const { return m_port; }

private:
    // Each thread has its own epoll set, with the listener and stop pipe shared among them. A
    // connection stays with the thread that accepted it, so no SSL object is used by two threads.
    void run()
    {
        const int poller = epoll_create1(0);
        epoll_event event {};
        // Keeps one incoming connection from waking every thread that waits on the listener.
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        // The pointer tells the events apart: null is the listener, the address of m_stop is the
        // stop pipe, and anything else is a connection's SSL object.
        event.data.ptr = nullptr;
        epoll_ctl(poller, EPOLL_CTL_ADD, m_listener, &event);
        event.events = EPOLLIN;
        event.data.ptr = &m_stop;
        epoll_ctl(poller, EPOLL_CTL_ADD, m_stop[0], &event);
        epoll_event events[64];
        for (bool running = true; running;) {
            const int count = epoll_wait(poller, events, 64, -1);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.ptr == &m_stop) {
                    // Ends the outer loop only after the rest of this batch has been handled.
                    running = false;
                } else if (events[i].data.ptr == nullptr) {
                    // Takes one connection per event; the level-triggered listener is reported
                    // again while more are queued. The accepted socket is non-blocking so that one
                    // slow peer can't stall the thread's other sessions.
                    const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
                    if (fd < 0) {
                        continue;
                    }
                    SSL* ssl = SSL_new(m_context);
                    SSL_set_fd(ssl, fd);
                    // There is no separate accept call: in this state the reads in serve() carry
                    // the handshake forward until data flows.
                    SSL_set_accept_state(ssl);
                    epoll_event added {};
                    added.events = EPOLLIN;
                    added.data.ptr = ssl;
                    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &added);
                } else {
                    serve(poller, static_cast<SSL*>(events[i].data.ptr));
                }
            }
        }
        ::close(poller);
    }

    static void serve(int poller, SSL* ssl)
    {
        char buffer[4096];
        // Reads until OpenSSL wants more input. Stopping earlier could strand bytes it has already
        // taken off the socket, which epoll would not report.
        for (;;) {
            const int read = SSL_read(ssl, buffer, sizeof(buffer));
            if (read > 0) {
                SSL_write(ssl, buffer, read);
                continue;
            }
            const int error = SSL_get_error(ssl, read);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                return;
            }
            // Stale entries in this thread's error queue would make SSL_get_error misjudge the
            // next session served here.
            ERR_clear_error();
            const int fd = SSL_get_fd(ssl);
            epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }

    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    // Read end, watched by every thread, then write end, used by the destructor.
    int m_stop[2] = { -1, -1 };
    std::vector<std::thread> m_threads;
};

// ---- the server's transport ---------------------------------------------------------------

// The listener's sockets on event-loop threads, each echoing what it reads; with legacy set,
// QSslSocket with its own context per connection, as every connection had before.
class ServerTransport {
public:
    ServerTransport(const SslCertificateAndKey& pair, bool isLegacy)
        : m_pair(pair)
        , m_listener(HostPort(QStringLiteral("127.0.0.1"), 0), pair.certificate(), pair.key())
    {
        for (int t = 0; t < kThreads; ++t) {
            auto* thread = new QThread();
            thread->start();
            auto* context = new QObject();
            // The object's thread decides where queued calls to it run, so each context stands for
            // one event loop. All of them exist before the handler below can index them.
            context->moveToThread(thread);
            m_threads.push_back(thread);
            m_contexts.push_back(context);
        }
        m_listener.setDescriptorHandler([this, isLegacy, tls = m_listener.tlsContext()](qintptr descriptor) {
            // Deals connections out in turn: with four threads, connections 0 and 4 go to context
            // 0 and connection 5 to context 1.
            QObject* context = m_contexts[size_t(m_next++ % kThreads)];
            QMetaObject::invokeMethod(
                context, [this, context, isLegacy, tls, descriptor] { accept(context, isLegacy, tls, descriptor); },
                Qt::QueuedConnection);
        });
    }
    ~ServerTransport()
    {
        for (size_t t = 0; t < m_threads.size(); ++t) {
            QObject* context = m_contexts[t];
            // Sockets belong to their context's thread, so the deletion is run there while this
            // thread waits. Accepts queued earlier to the same context run first.
            QMetaObject::invokeMethod(
                context, [context] { qDeleteAll(context->children()); }, Qt::BlockingQueuedConnection);
            m_contexts[t]->deleteLater();
            m_threads[t]->quit();
            // A QThread must not be destroyed while it is still running, so the wait has to come
            // before the delete.
            m_threads[t]->wait();
            delete m_threads[t];
        }
    }
    int port() const { return m_listener.serverPort(); }

private:
    // Runs on the context's own thread, so the socket is created where its signals and I/O will be
    // handled.
    void accept(QObject* context, bool isLegacy, const std::shared_ptr<const TlsServerContext>& tls, qintptr descriptor)
    {
        QTcpSocket* socket = nullptr;
        if (isLegacy) {
            auto* ssl = new QSslSocket(context);
            ssl->setSocketDescriptor(descriptor);
            // Key and certificate have to be set before encryption starts, because the handshake
            // uses them.
            ssl->setPrivateKey(m_pair.key());
            ssl->setLocalCertificate(m_pair.certificate());
            ssl->startServerEncryption();
            socket = ssl;
        } else {
            socket = TcpListener::createSocket(descriptor, tls);
            // Parenting lets the destructor find the open sockets through the context; it requires
            // both objects to be on the same thread.
            socket->setParent(context);
        }
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket] { socket->write(socket->readAll()); });
        // Frees each connection as it ends, once control is back in the event loop, instead of
        // keeping it until the server is torn down.
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }

    SslCertificateAndKey m_pair;
    TcpListener m_listener;
    std::vector<QThread*> m_threads;
    std::vector<QObject*> m_contexts;
    std::atomic<int> m_next { 0 };
};

// Created on first use and kept, so every server in the run presents the same key and certificate
// and differences in key cost can't skew the ratios.
const SslCertificateAndKey& serverPair()
{
    // The kind of key the server makes for itself.
    static const SslCertificateAndKey pair = SslCertificateGenerator::createSelfSigned();
    return pair;
}

qint64 residentBytes()
{
    // The second field of statm is the resident size in pages: 1000 pages of 4096 bytes give
    // 4,096,000 bytes. If it can't be read the result is 0.
    FILE* file = std::fopen("/proc/self/statm", "r");
    long pages = 0;
    long resident = 0;
    if (file != nullptr) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(file);
    }
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

double handshakesPerSecond(int port, bool isResumed)
{
    const double seconds = ask(Command { Storm, port, kHandshakes, isResumed ? 1 : 0 });
    // 400 handshakes in 0.5 seconds give 800 per second. A failed storm, reported as -1, gives 0.
    return seconds > 0 ? kHandshakes / seconds : 0;
}

void BM_Handshakes(benchmark::State& state)
{
    const bool isResumed = state.range(0) != 0;
    ServerTransport server(serverPair(), false);
    BareServer bare(serverPair());
    double ours = 0;
    double baseline = 0;
    for (auto _ : state) {
        // The two storms run one after the other, so the servers never compete for the processors
        // under load.
        ours = handshakesPerSecond(server.port(), isResumed);
        baseline = handshakesPerSecond(bare.port(), isResumed);
    }
    state.counters["server_per_s"] = ours;
    state.counters["bare_per_s"] = baseline;
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
    state.SetLabel(isResumed ? "resumed" : "full");
}
// Argument 0 is the full case and 1 the resumed one. A single iteration is already a whole storm
// per server. Real time is used because the work happens on other threads and in the client
// process.
BENCHMARK(BM_Handshakes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident bytes per idle session: sessions opened, the figure taken, the sessions closed.
double bytesPerIdleSession(int port, int sessions)
{
    // Clears events already pending, so that their effect is not counted as session memory.
    QCoreApplication::processEvents();
    const qint64 before = residentBytes();
    if (ask(Command { OpenIdle, port, sessions, 1 }) < 0) {
        return -1;
    }
    // What the last sessions' sockets still had queued.
    for (int i = 0; i < 20; ++i) {
        // At most about 100 ms in all, and less when nothing is pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 after = residentBytes();
    ask(Command { CloseIdle, 0, 0, 0 });
    // Growth of 40,960,000 bytes over 2000 sessions is 20,480 bytes each, shown as 20 KB.
    return double(after - before) / sessions;
}

// Each server lives in its own scope and is torn down before the next is measured. When the second
// argument is 0 the QSslSocket pass is skipped and its counter stays 0.
void BM_IdleSessionMemory(benchmark::State& state)
{
    const int sessions = int(state.range(0));
    double ours = 0;
    double legacy = 0;
    double baseline = 0;
    for (auto _ : state) {
        {
            BareServer bare(serverPair());
            baseline = bytesPerIdleSession(bare.port(), sessions);
        }
        {
            ServerTransport server(serverPair(), false);
            ours = bytesPerIdleSession(server.port(), sessions);
        }
        if (state.range(1) != 0) {
            ServerTransport server(serverPair(), true);
            legacy = bytesPerIdleSession(server.port(), sessions);
        }
    }
    state.counters["server_KB"] = ours / 1024;
    state.counters["qsslsocket_KB"] = legacy / 1024;
    state.counters["bare_KB"] = baseline / 1024;
    state.counters["ratio"] = baseline > 0 ? ours / baseline : 0;
}
BENCHMARK(BM_IdleSessionMemory)->Args({ 2000, 1 })->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace tls_transport_bench

int main(int argc, char** argv)
{
    // Room for the idle sessions in both processes.
    TcpListener::raiseOpenFilesLimit();
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, channel) != 0) {
        return 1;
    }
    // Before any thread exists, so the client process starts clean.
    const pid_t client = fork();
    // The child never gets past runClient, so only the parent sets up Qt and runs benchmarks.
    if (client == 0) {
        ::close(channel[0]);
        tls_transport_bench::runClient(channel[1]);
    }
    ::close(channel[1]);
    // With the parent's copy of the client's end closed, a client that dies shows up as end of
    // file, which ask() turns into -1.
    tls_transport_bench::g_channel = channel[0];
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tls_transport_bench::Command quit;
    quit.operation = tls_transport_bench::Quit;
    // Quit gets no answer, so nothing is read back; the wait below collects the exited child.
    if (::write(channel[0], &quit, sizeof(quit)) != sizeof(quit)) {
        return 1;
    }
    waitpid(client, nullptr, 0);
    return 0;
}
