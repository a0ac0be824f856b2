// The whole server under load from outside, beside a bare epoll + OpenSSL server in the same run.
// Client processes of our own (forked before anything else starts) speak the framed protocol
// from its byte forms over TLS: connect, TLS handshake, protocol handshake, login, ping, logout.
// The real executable runs over a fresh storage with its own self-signed certificate; the bare
// server uses the same certificate and key, serves on as many epoll threads as the server has
// socket worker threads, and answers each request with the frames the real server answered it
// with (recorded at the start of the run).
//   storm: 64 clients each logging in and out again as fast as they can, with full or with
//     resumed TLS handshakes: logins per second; meanwhile a separate logged-in client pings
//     without pause: its round trip p50 and p99;
//   idle: as many logged-in idle sessions as the descriptor limit allows (each pinging every
//     15 s, as the server drops a connection silent for 31.5 s): resident memory per session,
//     CPU while holding them for one ping period, and the set-up rate of the last 1,000
//     sessions against the first 1,000.
// Ratios are the server's figure over the bare server's (for the set-up rate, last over first).
#include "BareTlsServerSupport.h"
#include "RawProtocolClient.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerChildProcess.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateGenerator.h"
#include "TcpListener.h"
#include "User.h"
#include "UserEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QtEndian>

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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace server_load_bench {

// In a storm process 0 carries the probe and the other seven share the 64 clients; for the idle
// sessions all eight take a share.
constexpr int kClientProcesses = 8;
// Storm clients use the users from 1 up, one user each, so this has to stay below kProbeUser.
constexpr int kStormClients = 64;
constexpr int kFullLogins = 1600;
constexpr int kResumedLogins = 3200;
constexpr int kKeepAliveMs = 15000;
// Below the descriptor limit of one process (the hard limit here is 20,000), with room for the
// server's own descriptors.
constexpr int kIdleSessions = 19500;
// The idle sessions open in three parts, the first and the last of this size, so kIdleSessions
// must be at least twice this value.
constexpr int kSetUpSample = 1000;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kPingResponse = 4;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kLogoutRequest = 159;
constexpr quint16 kLogoutResponse = 160;
constexpr int kHeaderSize = 16;
// Also keeps kHeaderSize + length within an int: the bounds are checked before the sum is made.
constexpr qint32 kMaxFrame = 8 * 1024 * 1024;

// Users 1..64 storm, user 65 probes, the idle sessions are users 101 and up.
constexpr int kProbeUser = 65;
constexpr int kFirstIdleUser = 101;
const char* const kPassword = "Load-Password-1";

QString userName(int user)
{
    return QStringLiteral("load%1").arg(user);
}

// Returns the whole frame ready for the wire, not just the payload: the type goes into the first
// two payload bytes in little-endian order, the items follow, and raw_protocol::frame() adds the
// rest.
std::string payloadOf(quint16 type, const raw_protocol::Items& body)
{
    QByteArray payload(2, '\0');
    qToLittleEndian(type, payload.data());
    payload += body.bytes();
    const QByteArray framed = raw_protocol::frame(payload);
    return std::string(framed.constData(), size_t(framed.size()));
}

// The request ids in these four builders are fixed at 1 to 4. The bare server replays recorded
// answers byte for byte, and a login response carries its request id, so the recording only fits
// later sessions if each of them sends the same ids.
std::string handshakeFrame(int port)
{
    return payloadOf(kHandshakeRequest,
        raw_protocol::Items()
            .int32(1)
            .int32(21)
            .string(QStringLiteral("127.0.0.1"))
            .uint16(quint16(port))
            .int16List({}));
}
std::string loginFrame(int user)
{
    // A Windows client without device token.
    return payloadOf(kLoginRequest,
        raw_protocol::Items()
            .int32(2)
            .string(userName(user))
            .string(QString::fromLatin1(kPassword))
            .int8(1)
            .string(QString())
            .boolean(true));
}
std::string pingFrame()
{
    return payloadOf(kPingRequest, raw_protocol::Items().int32(3).int64(1).int16(0));
}
std::string logoutFrame()
{
    return payloadOf(kLogoutRequest, raw_protocol::Items().int32(4));
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- one TLS connection speaking frames, blocking ----------------------------------------------

// The loopback address this process connects from: 127.0.0.1 in the benchmark's own process,
// 127.0.0.(2 + n) in client process n.
quint32 g_sourceAddress = INADDR_LOOPBACK;

// Owns the socket and the TLS object, which is why it cannot be copied. The calls are written for
// a blocking socket: once IdleSessions makes the socket non-blocking, await() would return false
// as soon as no data is there.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { close(); }

    // Meant for one call per object, since it does not close an earlier connection. After a
    // failure the socket or TLS object made so far stays in the members, and close() or the
    // destructor releases it. The session in resume stays the caller's.
    bool open(SSL_CTX* context, int port, SSL_SESSION* resume)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            return false;
        }
        // Each client process connects from a loopback address of its own, the port chosen
        // with the connect: with tens of thousands of connections from one address to one
        // port, the kernel's search for a free ephemeral port would slow every connect.
        const int one = 1;
        // Has to come before the bind: with port 0, bind would otherwise pick a port at once,
        // before the destination is known.
        setsockopt(m_fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
        sockaddr_in source {};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(g_sourceAddress);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            return false;
        }
        // Frames here are small and answered one by one, so waiting to merge them into larger
        // segments would show up in the measured round trips.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_ssl = SSL_new(context);
        SSL_set_fd(m_ssl, m_fd);
        if (resume != nullptr) {
            SSL_set_session(m_ssl, resume);
        }
        if (SSL_connect(m_ssl) != 1) {
            // OpenSSL keeps its errors in a queue per thread. An entry left behind here could make
            // SSL_get_error misjudge a later call on another connection of the same thread.
            ERR_clear_error();
            return false;
        }
        return true;
    }

    bool send(const std::string& frame)
    {
        // On a blocking socket, without partial writes enabled, SSL_write returns only when the
        // whole frame is written or the write failed, so there is no remainder to resend.
        if (SSL_write(m_ssl, frame.data(), int(frame.size())) == int(frame.size())) {
            return true;
        }
        ERR_clear_error();
        return false;
    }

    // Reads frames until one of that type; every frame read on the way is appended to
    // recorded, when given. The payload of the awaited frame is left in payload().
    bool await(quint16 type, std::string* recorded = nullptr)
    {
        for (;;) {
            // Works off what is already buffered before reading more: one read can bring several
            // frames, and those behind the awaited one stay in m_input for the next await().
            while (m_input.size() >= size_t(kHeaderSize)) {
                // The length stands at offset 8 of the header and counts the payload alone. With a
                // length of 30, the frame is complete at 16 + 30 = 46 bytes.
                const qint32 length = qFromLittleEndian<qint32>(m_input.data() + 8);
                // A payload shorter than 2 bytes cannot hold the type read below, and a negative
                // length would become huge when converted to size_t.
                if (length < 2 || length > kMaxFrame) {
                    return false;
                }
                if (m_input.size() < size_t(kHeaderSize + length)) {
                    break;
                }
                const quint16 received = qFromLittleEndian<quint16>(m_input.data() + kHeaderSize);
                // Recorded with its header, so that the bytes can be sent again as they are.
                if (recorded != nullptr) {
                    recorded->append(m_input, 0, size_t(kHeaderSize + length));
                }
                m_payload.assign(m_input, size_t(kHeaderSize), size_t(length));
                m_input.erase(0, size_t(kHeaderSize + length));
                if (received == type) {
                    return true;
                }
            }
            char buffer[16384];
            const int count = SSL_read(m_ssl, buffer, sizeof(buffer));
            // Covers an orderly end by the server as well as an error; in both cases the awaited
            // frame will not come.
            if (count <= 0) {
                ERR_clear_error();
                return false;
            }
            m_input.append(buffer, size_t(count));
        }
    }

    // A login response is: Int32 request id, Int8 status, ...: the status byte follows the
    // type, the request id's five bytes and the status item's type byte.
    bool isLoginAccepted() const { return m_payload.size() > 8 && m_payload[8] == 0; }

    SSL* ssl() const { return m_ssl; }
    int fd() const { return m_fd; }

    void close()
    {
        if (m_ssl != nullptr) {
            // Sends the closing notice without waiting for the one from the other side. SSL_free
            // then leaves the socket open, as SSL_set_fd does not hand over ownership, so the
            // descriptor is closed separately below.
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
            ERR_clear_error();
            // Resetting both members makes a second close() do nothing, which the destructor
            // relies on after an explicit call.
            m_ssl = nullptr;
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

private:
    SSL* m_ssl = nullptr;
    int m_fd = -1;
    std::string m_input;
    std::string m_payload;
};

// ---- the client processes ----------------------------------------------------------------------

// The steps of a login, timed: each step's microseconds are added to its total when it succeeds.
enum Step { TlsStep, HandshakeStep, LoginStep, LogoutStep, StepCount };
class StepClock {
public:
    // Without totals, nothing is timed.
    explicit StepClock(std::atomic<qint64>* totals)
        : m_totals(totals)
    {
    }
    // The step itself runs while the isDone argument is evaluated, so by the time the body reads
    // the clock the step is over. The clock restarts on each call, failed or not, and the next
    // step is measured from here.
    bool done(Step step, bool isDone)
    {
        const auto now = std::chrono::steady_clock::now();
        if (isDone && m_totals != nullptr) {
            // The storm threads of a process add to the same totals, hence the atomic addition.
            m_totals[step].fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count());
        }
        m_start = now;
        return isDone;
    }

private:
    std::atomic<qint64>* m_totals;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The && chain stops at the first step that fails, so later steps are neither tried nor timed. The
// handshake has to be answered before the login is sent. A null ticket means a full TLS handshake.
bool openAndLogIn(Connection& connection, SSL_CTX* context, int port, SSL_SESSION* ticket, int user, StepClock& clock)
{
    return clock.done(TlsStep, connection.open(context, port, ticket))
        && clock.done(HandshakeStep, connection.send(handshakeFrame(port)) && connection.await(kHandshakeResponse))
        && clock.done(LoginStep,
            connection.send(loginFrame(user)) && connection.await(kLoginResponse) && connection.isLoginAccepted());
}

// Starts at 1, so a Command left at its defaults names no operation. StopProbe is meant for the
// loop in probe(), which reads it itself; Quit is the one command that gets no Result.
enum Operation : int { Storm = 1, Probe, StopProbe, OpenIdle, CloseIdle, Quit };
// Travels as raw bytes over a socket pair between processes forked from the same program, so it
// must stay trivially copyable and hold no pointers. It is filled by position at the call sites,
// so the order of the fields matters too.
struct Command {
    int operation = 0;
    int port = 0;
    int count = 0;
    int clients = 0;
    int firstUser = 0;
    int isResumed = 0;
};
// Sent back as raw bytes like Command, hence the fixed array instead of a vector.
struct Result {
    double seconds = 0;
    double p50 = 0;
    double p99 = 0;
    int done = 0;
    // For CloseIdle this holds the number of sessions the server ended; receive() sets it to -1
    // when no whole Result could be read.
    int failures = 0;
    // Of a storm: the mean time of each step of a login, in microseconds (connect and TLS,
    // handshake, login, logout).
    double stepMeans[StepCount] = {};
};

// Takes a copy because it sorts. It picks an existing value without interpolating: of 4 values, p
// = 0.5 gives index 2, the upper of the two middle ones. The minimum keeps p = 1 inside the
// vector, and an empty vector gives 0.
double percentileOf(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Runs one thread per client. The threads draw from the shared counter until command.count logins
// have been started, so a fast client does more of them and the total does not depend on how they
// are spread. A failed login uses up its turn and is not repeated.
Result storm(SSL_CTX* context, const Command& command)
{
    std::atomic<int> next { 0 };
    std::atomic<int> failures { 0 };
    std::atomic<qint64> stepMicros[StepCount] = {};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < command.clients; ++t) {
        // The user is captured by value because t changes while the threads start. The rest is
        // captured by reference, which holds because the threads are joined before those locals go
        // away.
        threads.emplace_back([&, user = command.firstUser + t] {
            SSL_SESSION* ticket = nullptr;
            while (next.fetch_add(1) < command.count) {
                // A new connection per turn; its destructor closes it at the end of the turn,
                // which counts towards the storm's seconds but to none of the steps.
                Connection connection;
                StepClock clock(stepMicros);
                const bool isDone = openAndLogIn(connection, context, command.port, ticket, user, clock)
                    && clock.done(LogoutStep, connection.send(logoutFrame()) && connection.await(kLogoutResponse));
                if (!isDone) {
                    failures.fetch_add(1);
                } else if (command.isResumed != 0 && ticket == nullptr) {
                    // Taken after the logout answer rather than right after the connect: with TLS
                    // 1.3 the server sends its tickets after the handshake, and the client only
                    // takes them in while reading. The call adds a reference, so the session
                    // outlives the connection. The first successful login of each thread is
                    // therefore a full one even in a resumed storm.
                    ticket = SSL_get1_session(connection.ssl());
                }
            }
            SSL_SESSION_free(ticket);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Result result;
    result.seconds = secondsSince(start);
    // Counts the failed logins too; the benchmark reports an error as soon as there are failures,
    // so such a rate is not taken for a result.
    result.done = command.count;
    result.failures = failures.load();
    for (int i = 0; i < StepCount; ++i) {
        // The divisor is at least 1, so a storm in which every login failed does not divide by
        // zero.
        result.stepMeans[i] = double(stepMicros[i].load()) / std::max(1, command.count - result.failures);
    }
    return result;
}

// Pings without pause until the channel has a byte.
Result probe(SSL_CTX* context, const Command& command, int channel)
{
    Result result;
    Connection connection;
    StepClock untimed(nullptr);
    if (!openAndLogIn(connection, context, command.port, nullptr, command.firstUser, untimed)) {
        result.failures = 1;
        if (::write(channel, &result, sizeof(result)) != sizeof(result)) {
            _exit(1);
        }
        return result;
    }
    // The first of two answers to one Probe command: it says that the probe is logged in, and the
    // storm is held back until it arrives. The figures follow as the returned Result, which
    // runClient() writes.
    if (::write(channel, &result, sizeof(result)) != sizeof(result)) {
        _exit(1);
    }
    const std::string ping = pingFrame();
    std::vector<double> roundTrips;
    for (;;) {
        pollfd descriptor { channel, POLLIN, 0 };
        // A timeout of 0 only looks at the channel and never waits, so the pings follow each other
        // without a pause.
        if (::poll(&descriptor, 1, 0) == 1) {
            Command stop;
            // The stop command has to be taken off the channel here, or runClient() would read it
            // as the next command and answer it.
            if (::read(channel, &stop, sizeof(stop)) != sizeof(stop)) {
                _exit(1);
            }
            break;
        }
        const auto sent = std::chrono::steady_clock::now();
        if (!connection.send(ping) || !connection.await(kPingResponse)) {
            ++result.failures;
            break;
        }
        // From seconds to microseconds.
        roundTrips.push_back(secondsSince(sent) * 1e6);
    }
    connection.send(logoutFrame());
    connection.await(kLogoutResponse);
    result.p50 = percentileOf(roundTrips, 0.5);
    result.p99 = percentileOf(roundTrips, 0.99);
    result.done = int(roundTrips.size());
    return result;
}

// Idle sessions of this process and their keep-alive pings.
class IdleSessions {
public:
    explicit IdleSessions(SSL_CTX* context)
        : m_context(context)
        , m_poller(epoll_create1(EPOLL_CLOEXEC))
        , m_ping(pingFrame())
    {
    }

    // Called several times for the same server, the sessions adding up until close(). The first
    // successful session does a full TLS handshake and leaves its ticket in m_ticket; the
    // following ones, in later calls too, resume from it.
    Result open(const Command& command)
    {
        Result result;
        std::atomic<qint64> stepMicros[StepCount] = {};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < command.count; ++i) {
            auto connection = std::make_unique<Connection>();
            StepClock clock(stepMicros);
            if (!openAndLogIn(*connection, m_context, command.port, m_ticket, command.firstUser + i, clock)) {
                ++result.failures;
                // A failed login leaves no entry behind; its connection is closed when the pointer
                // goes out of scope.
                continue;
            }
            if (m_ticket == nullptr) {
                m_ticket = SSL_get1_session(connection->ssl());
            }
            // Only now, after the login, because open(), send() and await() count on a blocking
            // socket. From here on drain() needs the opposite: it reads until nothing is left and
            // must not block there.
            fcntl(connection->fd(), F_SETFL, fcntl(connection->fd(), F_GETFL) | O_NONBLOCK);
            epoll_event event {};
            event.events = EPOLLIN;
            // The address stays good when m_sessions grows: the vector moves the owning pointers,
            // not the connections themselves.
            event.data.ptr = connection.get();
            epoll_ctl(m_poller, EPOLL_CTL_ADD, connection->fd(), &event);
            m_sessions.push_back(std::move(connection));
            // Refers to the session by its index, which holds because sessions are never removed
            // one by one, only all together in close().
            m_pingDue.emplace(
                std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepAliveMs), m_sessions.size() - 1);
            // The sessions opened first must not fall silent while the rest open.
            serve(0);
        }
        result.seconds = secondsSince(start);
        result.done = command.count - result.failures;
        for (int i = 0; i < StepCount; ++i) {
            result.stepMeans[i] = double(stepMicros[i].load()) / std::max(1, result.done);
        }
        return result;
    }

    // The sessions the server ended since they were opened.
    int close()
    {
        // The count is taken and reset here, so that it covers the sessions of one server and does
        // not carry over to the next. The schedule has to go together with the sessions, as its
        // indexes point into them, and the ticket goes too because it belongs to the server just
        // left. With nothing open the call does no harm.
        const int lost = m_lost;
        m_lost = 0;
        m_sessions.clear();
        m_pingDue = {};
        SSL_SESSION_free(m_ticket);
        m_ticket = nullptr;
        return lost;
    }

    // Serves the keep-alives until the channel has a byte.
    void serveUntilCommand(int channel)
    {
        epoll_event event {};
        event.events = EPOLLIN;
        // The null pointer marks the channel; each session is registered with its own address,
        // which is never null.
        event.data.ptr = nullptr;
        epoll_ctl(m_poller, EPOLL_CTL_ADD, channel, &event);
        // Without sessions there is nothing to send, so it sleeps until a command comes. With
        // sessions it wakes at least every 10 ms, so a ping goes out about that much late at worst
        // while the loop keeps up.
        while (!serve(m_sessions.empty() ? -1 : 10)) { }
        // Taken out again so that the serve(0) calls within open() see sessions alone. The command
        // itself has not been read yet; runClient() does that.
        epoll_ctl(m_poller, EPOLL_CTL_DEL, channel, nullptr);
    }

private:
    // Sends the pings due and reads what came; true when the channel has a byte.
    bool serve(int timeoutMs)
    {
        sendDuePings();
        bool hasCommand = false;
        epoll_event events[256];
        const int count = epoll_wait(m_poller, events, 256, timeoutMs);
        for (int i = 0; i < count; ++i) {
            if (events[i].data.ptr == nullptr) {
                // Remembered instead of returned at once, so that the sessions reported in the
                // same batch are still drained.
                hasCommand = true;
            } else {
                drain(static_cast<Connection*>(events[i].data.ptr));
            }
        }
        return hasCommand;
    }

    // Every session pings one period after it opened and after each of its pings.
    void sendDuePings()
    {
        const auto now = std::chrono::steady_clock::now();
        while (!m_pingDue.empty() && m_pingDue.top().first <= now) {
            // A copy, not a reference, because pop() removes the element that top() refers to.
            const auto [due, at] = m_pingDue.top();
            m_pingDue.pop();
            // The result is not looked at here: sessions the server ended are noticed and counted
            // in drain().
            SSL_write(m_sessions[at]->ssl(), m_ping.data(), int(m_ping.size()));
            ERR_clear_error();
            // Counted from the due time and not from now, so that delays do not add up: a ping due
            // at 15.000 s but sent at 15.008 s is followed by one due at 30.000 s. This also keeps
            // the sessions spread over the period as they were opened.
            m_pingDue.emplace(due + std::chrono::milliseconds(kKeepAliveMs), at);
        }
    }

    // A session the server ended is counted and left alone.
    void drain(Connection* connection)
    {
        char buffer[4096];
        int count = 0;
        // Reads until nothing is left, since OpenSSL may hold decrypted bytes that epoll knows
        // nothing of. The answers to the pings are dropped unread.
        while ((count = SSL_read(connection->ssl(), buffer, sizeof(buffer))) > 0) { }
        // Must directly follow the SSL_read it judges and come before the error queue is cleared,
        // as it looks at that queue. SSL_ERROR_WANT_READ just means that all data has been read;
        // anything else is taken as the end of the session.
        if (SSL_get_error(connection->ssl(), count) != SSL_ERROR_WANT_READ) {
            // Without this the level-triggered poller would report the ended connection again and
            // again, and each report would be counted as one more loss. The session keeps its
            // place in m_sessions so that the indexes in m_pingDue stay right.
            epoll_ctl(m_poller, EPOLL_CTL_DEL, connection->fd(), nullptr);
            ++m_lost;
        }
        ERR_clear_error();
    }

    SSL_CTX* m_context;
    int m_poller;
    std::string m_ping;
    SSL_SESSION* m_ticket = nullptr;
    std::vector<std::unique_ptr<Connection>> m_sessions;
    using Due = std::pair<std::chrono::steady_clock::time_point, size_t>;
    // std::greater turns the queue round, so that the earliest due time is on top.
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_pingDue;
    int m_lost = 0;
};

// The loop of a client process: keep the idle sessions alive until a command arrives, carry it
// out, write one Result back. During a storm or a probe no keep-alives are sent, so idle sessions
// have to be closed before one starts.
[[noreturn]] void runClient(int channel)
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    // The certificate is self-signed, so there is no chain to check it against.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    IdleSessions idle(context);
    Command command;
    for (;;) {
        idle.serveUntilCommand(channel);
        // Also ends when the other end of the channel is closed, which shows as a read of 0 bytes.
        if (::read(channel, &command, sizeof(command)) != sizeof(command) || command.operation == Quit) {
            break;
        }
        Result result;
        if (command.operation == Storm) {
            result = storm(context, command);
        } else if (command.operation == Probe) {
            result = probe(context, command, channel);
        } else if (command.operation == OpenIdle) {
            result = idle.open(command);
        } else if (command.operation == CloseIdle) {
            result.failures = idle.close();
        }
        if (::write(channel, &result, sizeof(result)) != sizeof(result)) {
            break;
        }
    }
    idle.close();
    // Leaves without the exit handlers and stream buffers copied from the parent by the fork.
    _exit(0);
}

// ---- the bare server ---------------------------------------------------------------------------

// What the bare server is told at its start: the PEM texts and, per request type, the frames
// the real server answered it with.
struct BareSetup {
    // These fields cross the channel in this order, with a count before the answers.
    // World::startBare() writes them and runBareServer() reads them, so the two must change
    // together.
    int threads = 0;
    std::string certificate;
    std::string key;
    std::map<quint16, std::string> answers;
};

// Sends the length as 4 bytes in the machine's own order, then the text. Both ends run on the same
// machine, so no conversion is needed. An empty text is just a length of 0.
void writeString(int channel, const std::string& text)
{
    const auto size = quint32(text.size());
    if (::write(channel, &size, sizeof(size)) != sizeof(size)
        || ::write(channel, text.data(), text.size()) != ssize_t(text.size())) {
        std::abort();
    }
}

std::string readString(int channel)
{
    quint32 size = 0;
    if (::read(channel, &size, sizeof(size)) != sizeof(size)) {
        _exit(1);
    }
    std::string text(size, '\0');
    // A stream socket may hand over a long text in pieces, so it reads on until all of it is
    // there. A read of 0 bytes means that the other end is gone.
    for (size_t done = 0; done < size;) {
        const ssize_t count = ::read(channel, text.data() + done, size - done);
        if (count <= 0) {
            _exit(1);
        }
        done += size_t(count);
    }
    return text;
}

// Each thread runs its own epoll loop, and all of them watch the one listener. The threads never
// end and use this object without a lock, which works because setup, context and listener are
// complete before the first thread starts and do not change afterwards. The process has to leave
// by _exit, as destroying the running threads would terminate it.
class BareServer {
public:
    explicit BareServer(BareSetup setup)
        : m_setup(std::move(setup))
    {
        m_context = bare_tls_server::makeContext(
            QByteArray::fromStdString(m_setup.certificate), QByteArray::fromStdString(m_setup.key));
        m_listener = bare_tls_server::listenOnLoopback(&m_port);
        for (int t = 0; t < m_setup.threads; ++t) {
            m_threads.emplace_back([this] { run(); });
        }
    }
    int port() const { return m_port; }

private:
    // Belongs to the thread that accepted it for its whole life, so it needs no lock. Created in
    // run(), deleted in serve().
    struct Peer {
        SSL* ssl = nullptr;
        std::string input;
    };

    [[noreturn]] void run()
    {
        const int poller = epoll_create1(0);
        epoll_event event {};
        // With EPOLLEXCLUSIVE a new connection need not wake every thread that waits on the shared
        // listener.
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.ptr = nullptr;
        epoll_ctl(poller, EPOLL_CTL_ADD, m_listener, &event);
        epoll_event events[64];
        for (;;) {
            const int count = epoll_wait(poller, events, 64, -1);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.ptr == nullptr) {
                    // Takes one connection per event; as the listener is level-triggered, further
                    // waiting ones are reported again.
                    const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
                    if (fd < 0) {
                        continue;
                    }
                    const int one = 1;
                    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    auto* peer = new Peer;
                    peer->ssl = SSL_new(m_context);
                    SSL_set_fd(peer->ssl, fd);
                    // There is no separate handshake phase: in accept state the first SSL_read
                    // calls carry out the TLS handshake and ask for more data until it is done.
                    SSL_set_accept_state(peer->ssl);
                    epoll_event added {};
                    added.events = EPOLLIN;
                    added.data.ptr = peer;
                    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &added);
                } else {
                    serve(poller, static_cast<Peer*>(events[i].data.ptr));
                }
            }
        }
    }

    // Reads and answers until the socket has nothing more, then leaves the peer for its next
    // event. When the connection ends or sends an impossible frame, the peer is deleted. No later
    // event of the same batch can still point to it, since epoll reports a descriptor once per
    // batch.
    void serve(int poller, Peer* peer)
    {
        char buffer[16384];
        for (;;) {
            const int read = SSL_read(peer->ssl, buffer, sizeof(buffer));
            if (read > 0) {
                peer->input.append(buffer, size_t(read));
                if (answer(peer)) {
                    continue;
                }
            } else {
                const int error = SSL_get_error(peer->ssl, read);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                    return;
                }
            }
            ERR_clear_error();
            // Has to be fetched before SSL_free, and the descriptor closed separately, because the
            // TLS object does not own it.
            const int fd = SSL_get_fd(peer->ssl);
            epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
            SSL_free(peer->ssl);
            ::close(fd);
            delete peer;
            return;
        }
    }

    // Answers every complete frame; false on a frame that cannot be one.
    bool answer(Peer* peer)
    {
        // Moves an offset over the frames and erases once at the end, instead of shifting the
        // buffer for each frame. With frames of 46 and 40 bytes and 10 bytes of a third, it goes
        // 0, 46, 86, and the erase leaves the 10 bytes for the next read.
        size_t at = 0;
        while (peer->input.size() - at >= size_t(kHeaderSize)) {
            const qint32 length = qFromLittleEndian<qint32>(peer->input.data() + at + 8);
            if (length < 2 || length > kMaxFrame) {
                return false;
            }
            if (peer->input.size() - at < size_t(kHeaderSize + length)) {
                break;
            }
            const quint16 type = qFromLittleEndian<quint16>(peer->input.data() + at + kHeaderSize);
            const auto found = m_setup.answers.find(type);
            // A type without a recorded answer is passed over without a reply.
            if (found != m_setup.answers.end()) {
                SSL_write(peer->ssl, found->second.data(), int(found->second.size()));
            }
            at += size_t(kHeaderSize + length);
        }
        peer->input.erase(0, at);
        if (peer->input.empty()) {
            // erase() keeps the memory it had, while the swap gives it back. An idle peer then
            // holds no input buffer, which matters because resident memory per session is one of
            // the figures compared.
            std::string().swap(peer->input);
        }
        return true;
    }

    BareSetup m_setup;
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::vector<std::thread> m_threads;
};

[[noreturn]] void runBareServer(int channel)
{
    BareSetup setup;
    if (::read(channel, &setup.threads, sizeof(setup.threads)) != sizeof(setup.threads)) {
        _exit(1);
    }
    setup.certificate = readString(channel);
    setup.key = readString(channel);
    int answers = 0;
    if (::read(channel, &answers, sizeof(answers)) != sizeof(answers)) {
        _exit(1);
    }
    for (int i = 0; i < answers; ++i) {
        quint16 type = 0;
        if (::read(channel, &type, sizeof(type)) != sizeof(type)) {
            _exit(1);
        }
        setup.answers[type] = readString(channel);
    }
    BareServer server(std::move(setup));
    const int port = server.port();
    // The port is sent once the listener exists, so the benchmark process cannot connect too
    // early.
    if (::write(channel, &port, sizeof(port)) != sizeof(port)) {
        _exit(1);
    }
    // Until the benchmark closes its end.
    char end = 0;
    while (::read(channel, &end, 1) > 0) { }
    // Ends the epoll threads along with the process, without running the destructor of server.
    _exit(0);
}

// ---- the benchmark process ---------------------------------------------------------------------

struct Processes {
    // The index is the process number that send() and receive() take; clientIds runs in the same
    // order.
    std::vector<int> clients;
    std::vector<pid_t> clientIds;
    int bare = -1;
    pid_t bareId = 0;
};
Processes g_processes;

// Runs the event loop (the server's output is read and dropped there) until fn returns.
template <typename T, typename F> T whileServing(F fn)
{
    T value {};
    QEventLoop loop;
    // The blocking work moves to a second thread so that the calling thread can run its event
    // loop.
    std::thread worker([&] {
        value = fn();
        // Queued, so that the quit is handled inside exec(). If fn finished before exec() began, a
        // direct quit() would have no effect and the loop would then run for ever.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Only after the join is value certain to be written and free to be read here.
    worker.join();
    return value;
}

void send(int process, const Command& command)
{
    if (::write(g_processes.clients[size_t(process)], &command, sizeof(command)) != sizeof(command)) {
        std::abort();
    }
}

Result receive(int process)
{
    // The read may block for as long as the command takes, so it runs on the worker thread while
    // the event loop goes on.
    return whileServing<Result>([process] {
        Result result;
        if (::read(g_processes.clients[size_t(process)], &result, sizeof(result)) != sizeof(result)) {
            result.failures = -1;
        }
        return result;
    });
}

// One command to each of the given processes at once; their results.
std::vector<Result> everyone(int first, int last, const std::function<Command(int)>& commandOf)
{
    // All commands go out before the first answer is awaited, so the processes work at the same
    // time. The results come back in process order, and the call lasts as long as the slowest
    // process. Both first and last are included.
    for (int p = first; p <= last; ++p) {
        send(p, commandOf(p));
    }
    std::vector<Result> results;
    for (int p = first; p <= last; ++p) {
        results.push_back(receive(p));
    }
    return results;
}

// User and system time of a process, or of one of its threads.
double cpuSeconds(qint64 processId, qint64 threadId = 0)
{
    // Thread 0 stands for the whole process. On Linux the main thread has the same id as its
    // process, so passing the process id twice gives the main thread alone.
    const QString path = threadId == 0 ? QStringLiteral("/proc/%1/stat").arg(processId)
                                       : QStringLiteral("/proc/%1/task/%2/stat").arg(processId).arg(threadId);
    FILE* file = std::fopen(path.toLatin1().constData(), "r");
    if (file == nullptr) {
        return 0;
    }
    char text[1024] = {};
    const size_t size = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    // The fields after the command name in parentheses: state is the 3rd field, utime the 14th.
    const char* rest = std::strrchr(text, ')');
    // The search was for the last closing parenthesis, because the command name may contain one
    // itself.
    if (rest == nullptr || size == 0) {
        return 0;
    }
    unsigned long user = 0;
    unsigned long system = 0;
    // Two characters on, past the parenthesis and the space, stands the state. Eleven fields, the
    // 3rd to the 13th, are skipped; the two numbers read are the 14th and 15th, user and system
    // time.
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2) {
        return 0;
    }
    // The times are in clock ticks: at 100 ticks per second, 250 ticks are 2.5 s. Shorter spans
    // than a tick do not show.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// Made at the first call and then kept, so that the settings of the real server and the texts sent
// to the bare server come from the same pair.
const SslCertificateAndKey& serverPair()
{
    static const SslCertificateAndKey pair = SslCertificateGenerator::createSelfSigned();
    return pair;
}

class World {
public:
    // The order of the steps matters: the server has to run before its answers can be recorded,
    // and the bare server is started with those answers.
    World()
        : m_server([](Engine& engine) {
            engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(
                SelfSignedSslCertificateOptions(serverPair().certificate().toPem(), serverPair().key().toPem()));
            // One hash serves all users, as they share the same password.
            const QString hash = User::passwordHashFromPassword(QString::fromLatin1(kPassword));
            // Runs up to user 101 + 19,500 - 1 = 19,600, which covers the storm users, the probe
            // and the idle sessions.
            for (int user = 1; user < kFirstIdleUser + kIdleSessions; ++user) {
                engine.userEngine()->createUser(
                    User(user, userName(user), hash, UserStatus::Active, false, UserProperties(), 1, 1));
            }
        })
    {
        recordAnswers();
        startBare();
    }
    quint16 serverPort() const { return m_server.port(); }
    int barePort() const { return m_barePort; }
    qint64 serverId() const { return m_server.processId(); }
    ServerChildProcess& server() { return m_server; }
    int answerCount() const { return int(m_answers.size()); }
    // Four answers, for handshake, login, ping and logout. A failed recording leaves none, and a
    // bare server that did not start leaves its port at 0.
    bool isReady() const { return m_server.port() != 0 && m_barePort != 0 && m_answers.size() == 4; }

private:
    // What the server answers each request of a session with, frame by frame.
    void recordAnswers()
    {
        const int port = m_server.port();
        // Goes through one whole session as the probe user and logs out again, so that the user is
        // free for the probe later.
        m_answers = whileServing<std::map<quint16, std::string>>([port] {
            std::map<quint16, std::string> answers;
            SSL_CTX* context = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
            {
                Connection connection;
                // Each await() appends straight into the map entry of its request, including
                // frames that arrive before the awaited one. The entries come into being before
                // they are filled, and a std::map does not move them when others are added.
                if (connection.open(context, port, nullptr) && connection.send(handshakeFrame(port))
                    && connection.await(kHandshakeResponse, &answers[kHandshakeRequest])
                    && connection.send(loginFrame(kProbeUser))
                    && connection.await(kLoginResponse, &answers[kLoginRequest]) && connection.isLoginAccepted()
                    && connection.send(pingFrame()) && connection.await(kPingResponse, &answers[kPingRequest])
                    && connection.send(logoutFrame()) && connection.await(kLogoutResponse, &answers[kLogoutRequest])) {
                } else {
                    // Drops a partial recording, so that isReady() sees either all the answers or
                    // none.
                    answers.clear();
                }
            }
            SSL_CTX_free(context);
            return answers;
        });
    }

    void startBare()
    {
        const int channel = g_processes.bare;
        const int threads = QThread::idealThreadCount();
        if (::write(channel, &threads, sizeof(threads)) != sizeof(threads)) {
            return;
        }
        writeString(channel, serverPair().certificate().toPem().toStdString());
        writeString(channel, serverPair().key().toPem().toStdString());
        const int answers = int(m_answers.size());
        if (::write(channel, &answers, sizeof(answers)) != sizeof(answers)) {
            return;
        }
        for (const auto& [type, frames] : m_answers) {
            if (::write(channel, &type, sizeof(type)) != sizeof(type)) {
                return;
            }
            writeString(channel, frames);
        }
        // Waits until the bare server listens and tells its port.
        if (::read(channel, &m_barePort, sizeof(m_barePort)) != sizeof(m_barePort)) {
            m_barePort = 0;
        }
    }

    ServerChildProcess m_server;
    std::map<quint16, std::string> m_answers;
    int m_barePort = 0;
};
// The benchmark functions take no argument of ours, so they reach the World through this pointer.
// It is set only while the World in main() exists.
World* g_world = nullptr;

struct StormFigures {
    double loginsPerSecond = 0;
    double probeP50 = 0;
    double probeP99 = 0;
    double stepMeans[StepCount] = {};
    // Of one core: the whole process and, for the server, its main thread.
    double cpuPercent = 0;
    double mainThreadPercent = 0;
    int failures = 0;
};

// The probe in process 0, the storm spread over the others.
StormFigures stormAgainst(int port, qint64 processId, int logins, bool isResumed)
{
    StormFigures figures;
    // Processor time is read before and after and divided by the wall time between: 3 s of
    // processor time within 2 s are 150 percent, one and a half cores.
    const double processBefore = cpuSeconds(processId);
    const double mainBefore = cpuSeconds(processId, processId);
    const auto start = std::chrono::steady_clock::now();
    // The probe logs in before the storm starts, and its first answer is awaited here, so its own
    // login is not slowed by the load.
    send(0, Command { Probe, port, 0, 0, kProbeUser, 0 });
    if (receive(0).failures != 0) {
        figures.failures = 1;
        return figures;
    }
    const int stormers = kClientProcesses - 1;
    int firstUser = 1;
    std::vector<Command> commands;
    for (int p = 1; p <= stormers; ++p) {
        // 64 clients over 7 processes are 9 each and 1 left over: process 1 gets 10, the others 9.
        const int clients = kStormClients / stormers + (p <= kStormClients % stormers ? 1 : 0);
        // The logins are shared in proportion to the clients, multiplied first so that little is
        // lost to rounding: 1,600 * 10 / 64 = 250 and 1,600 * 9 / 64 = 225, and 250 + 6 * 225 is
        // 1,600 again.
        commands.push_back(
            Command { Storm, port, logins * clients / kStormClients, clients, firstUser, isResumed ? 1 : 0 });
        // Gives each process its own range of users, 1 to 10, then 11 to 19 and so on up to 64, so
        // that no two clients log in as the same user.
        firstUser += clients;
    }
    const std::vector<Result> results = everyone(1, stormers, [&commands](int p) { return commands[size_t(p - 1)]; });
    // Sent after the last storm result, so the probe pings for the whole length of the storm.
    send(0, Command { StopProbe, 0, 0, 0, 0, 0 });
    const Result probe = receive(0);
    double slowest = 0;
    int done = 0;
    for (const Result& result : results) {
        // The processes run side by side, so the overall rate is all logins over the time of the
        // slowest process, not the sum of the single rates.
        slowest = std::max(slowest, result.seconds);
        done += result.done;
        figures.failures += result.failures;
        for (int i = 0; i < StepCount; ++i) {
            // Weights the mean of each process by its share of the logins, 250 / 1,600 for the one
            // with ten clients.
            figures.stepMeans[i] += result.stepMeans[i] * result.done / logins;
        }
    }
    const double seconds = secondsSince(start);
    figures.cpuPercent = 100 * (cpuSeconds(processId) - processBefore) / seconds;
    figures.mainThreadPercent = 100 * (cpuSeconds(processId, processId) - mainBefore) / seconds;
    figures.loginsPerSecond = slowest > 0 ? done / slowest : 0;
    figures.probeP50 = probe.p50;
    figures.probeP99 = probe.p99;
    figures.failures += probe.failures;
    return figures;
}

void BM_LoginStorm(benchmark::State& state)
{
    const bool isResumed = state.range(0) != 0;
    const int logins = isResumed ? kResumedLogins : kFullLogins;
    StormFigures server;
    StormFigures bare;
    for (auto _ : state) {
        server = stormAgainst(g_world->serverPort(), g_world->serverId(), logins, isResumed);
        // Runs after the server's storm and not beside it, so that the two do not compete for the
        // processor.
        bare = stormAgainst(g_world->barePort(), g_processes.bareId, logins, isResumed);
    }
    // Failed logins are contained in the rates, so the run is marked as an error rather than
    // reported with a misleading figure.
    if (server.failures != 0 || bare.failures != 0) {
        state.SkipWithError(QStringLiteral("failures: server %1, bare %2")
                                .arg(server.failures)
                                .arg(bare.failures)
                                .toStdString()
                                .c_str());
    }
    state.counters["server_logins_s"] = server.loginsPerSecond;
    state.counters["bare_logins_s"] = bare.loginsPerSecond;
    state.counters["logins_ratio"] = bare.loginsPerSecond > 0 ? server.loginsPerSecond / bare.loginsPerSecond : 0;
    state.counters["server_ping_p50_us"] = server.probeP50;
    state.counters["server_ping_p99_us"] = server.probeP99;
    state.counters["bare_ping_p50_us"] = bare.probeP50;
    state.counters["bare_ping_p99_us"] = bare.probeP99;
    state.counters["ping_p99_ratio"] = bare.probeP99 > 0 ? server.probeP99 / bare.probeP99 : 0;
    state.counters["server_cpu_pct"] = server.cpuPercent;
    state.counters["server_main_cpu_pct"] = server.mainThreadPercent;
    state.counters["bare_cpu_pct"] = bare.cpuPercent;
    // In the order of the Step values, which index the means.
    const char* const steps[] = { "tls", "handshake", "login", "logout" };
    for (int i = 0; i < StepCount; ++i) {
        state.counters[std::string("server_") + steps[i] + "_us"] = server.stepMeans[i];
        state.counters[std::string("bare_") + steps[i] + "_us"] = bare.stepMeans[i];
    }
    state.SetLabel(isResumed ? "resumed" : "full");
}
// Argument 0 is the storm with full handshakes, 1 the one with resumed ones. Real time is used
// because the work is done in other processes, whose processor time the benchmark library does not
// see.
BENCHMARK(BM_LoginStorm)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct IdleFigures {
    double bytesPerSession = 0;
    double cpuPercent = 0;
    double firstRate = 0;
    double lastRate = 0;
    // The mean time of each step of a set-up among the first and among the last sessions.
    double firstSteps[StepCount] = {};
    double lastSteps[StepCount] = {};
    int failures = 0;
};

// Opens count sessions spread over all client processes, users from firstUser on; sessions
// per second.
double openIdle(int port, int count, int firstUser, int* failures, double* stepMeans = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Result> results = everyone(0, kClientProcesses - 1, [&](int p) {
        // The remainder goes to the first processes: of 17,500 sessions, processes 0 to 3 open
        // 2,188 and the others 2,187.
        const int share = count / kClientProcesses + (p < count % kClientProcesses ? 1 : 0);
        // The number of sessions given to the processes before this one, so that the user ranges
        // join without gap or overlap: for process 5 it is 5 * 2,187 + 4 = 10,939.
        const int before = p * (count / kClientProcesses) + std::min(p, count % kClientProcesses);
        return Command { OpenIdle, port, share, 0, firstUser + before, 1 };
    });
    const double seconds = secondsSince(start);
    for (const Result& result : results) {
        *failures += result.failures;
        for (int i = 0; stepMeans != nullptr && i < StepCount; ++i) {
            stepMeans[i] += result.stepMeans[i] * result.done / count;
        }
    }
    return count / seconds;
}

IdleFigures idleAgainst(int port, qint64 processId, const std::function<qint64()>& residentBytes)
{
    IdleFigures figures;
    const qint64 before = residentBytes();
    // The three calls cover the users 101 to 1,100, 1,101 to 18,600 and 18,601 to 19,600. Only the
    // first and last are kept as rates; the middle one builds up the load between them.
    figures.firstRate = openIdle(port, kSetUpSample, kFirstIdleUser, &figures.failures, figures.firstSteps);
    openIdle(port, kIdleSessions - 2 * kSetUpSample, kFirstIdleUser + kSetUpSample, &figures.failures);
    figures.lastRate = openIdle(
        port, kSetUpSample, kFirstIdleUser + kIdleSessions - kSetUpSample, &figures.failures, figures.lastSteps);
    // One whole keep-alive period, every session pinging once.
    const double cpuBefore = cpuSeconds(processId);
    const auto start = std::chrono::steady_clock::now();
    // This process only waits; the client processes send the keep-alive pings on their own
    // meanwhile.
    whileServing<int>([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kKeepAliveMs));
        return 0;
    });
    figures.cpuPercent = 100 * (cpuSeconds(processId) - cpuBefore) / secondsSince(start);
    // Read while the sessions are still open, so it has to come before they are closed. The memory
    // in use before the first session is taken off: a growth of 390,000,000 bytes over 19,500
    // sessions would be 20,000 bytes each.
    figures.bytesPerSession = double(residentBytes() - before) / kIdleSessions;
    // Closing brings back how many sessions the server ended on its own, and each of those counts
    // as a failure. It also frees the descriptors and drops the tickets before the next server has
    // its turn.
    for (const Result& closed : everyone(0, kClientProcesses - 1, [](int) {
             return Command { CloseIdle, 0, 0, 0, 0, 0 };
         })) {
        figures.failures += closed.failures;
    }
    return figures;
}

void BM_IdleSessions(benchmark::State& state)
{
    IdleFigures server;
    IdleFigures bare;
    for (auto _ : state) {
        server = idleAgainst(
            g_world->serverPort(), g_world->serverId(), [] { return g_world->server().memoryFigure("VmRSS"); });
        bare = idleAgainst(
            g_world->barePort(), g_processes.bareId, [] { return processMemoryFigure(g_processes.bareId, "VmRSS"); });
    }
    if (server.failures != 0 || bare.failures != 0) {
        state.SkipWithError(QStringLiteral("failures: server %1, bare %2")
                                .arg(server.failures)
                                .arg(bare.failures)
                                .toStdString()
                                .c_str());
    }
    state.counters["sessions"] = kIdleSessions;
    state.counters["server_KB"] = server.bytesPerSession / 1024;
    state.counters["bare_KB"] = bare.bytesPerSession / 1024;
    state.counters["memory_ratio"] = bare.bytesPerSession > 0 ? server.bytesPerSession / bare.bytesPerSession : 0;
    state.counters["server_cpu_pct"] = server.cpuPercent;
    state.counters["bare_cpu_pct"] = bare.cpuPercent;
    state.counters["cpu_ratio"] = bare.cpuPercent > 0 ? server.cpuPercent / bare.cpuPercent : 0;
    state.counters["server_setup_first_s"] = server.firstRate;
    state.counters["server_setup_last_s"] = server.lastRate;
    state.counters["setup_last_over_first"] = server.firstRate > 0 ? server.lastRate / server.firstRate : 0;
    state.counters["bare_setup_last_over_first"] = bare.firstRate > 0 ? bare.lastRate / bare.firstRate : 0;
    const char* const steps[] = { "tls", "handshake", "login" };
    // Setting up an idle session has no logout, so only the first three steps are shown; this
    // relies on LogoutStep being the last one.
    for (int i = 0; i < 3; ++i) {
        state.counters[std::string("server_first_") + steps[i] + "_us"] = server.firstSteps[i];
        state.counters[std::string("server_last_") + steps[i] + "_us"] = server.lastSteps[i];
    }
}
BENCHMARK(BM_IdleSessions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace server_load_bench

// The order is part of the design: the descriptor limit and the ignored signal are set first
// because forked processes inherit both, the forks come before Qt and its threads, and the World
// is built last, as it needs the channel to the bare server.
int main(int argc, char** argv)
{
    using namespace server_load_bench;
    // Room for the sessions in every process, the server's included.
    TcpListener::raiseOpenFilesLimit();
    // A peer that closed its end is a failure to count, not the end of a process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so the children start clean.
    for (int p = 0; p < kClientProcesses; ++p) {
        // End 0 stays with this process and end 1 goes to the child; each side closes the one it
        // does not use.
        int channel[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
            return 1;
        }
        const pid_t child = fork();
        if (child == 0) {
            ::close(channel[0]);
            // Set after the fork, so it changes the child's own copy only. The idle sessions then
            // come to about 2,440 per address.
            g_sourceAddress = INADDR_LOOPBACK + 1 + quint32(p);
            // Does not return, so the child never goes on with this loop and forks no children of
            // its own.
            runClient(channel[1]);
        }
        ::close(channel[1]);
        g_processes.clients.push_back(channel[0]);
        g_processes.clientIds.push_back(child);
    }
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        return 1;
    }
    g_processes.bareId = fork();
    if (g_processes.bareId == 0) {
        ::close(channel[0]);
        runBareServer(channel[1]);
    }
    ::close(channel[1]);
    g_processes.bare = channel[0];

    QCoreApplication application(argc, argv);
    int status = 0;
    {
        // The block ends the World while the application object still exists, and before the
        // client processes are told to quit.
        World world;
        g_world = &world;
        if (!world.isReady()) {
            std::fprintf(stderr, "Not started: server port %d, bare port %d, answers recorded %d.\n",
                int(world.serverPort()), world.barePort(), world.answerCount());
            // The last 4,000 characters of the server's output, where the reason for a failed
            // start is most likely to be found.
            std::fprintf(stderr, "%s\n", qPrintable(world.server().output().right(4000)));
            status = 1;
        } else {
            benchmark::Initialize(&argc, argv);
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
        g_world = nullptr;
    }
    for (int p = 0; p < kClientProcesses; ++p) {
        // Each client process gets its Quit and is waited for before the next one, so none is left
        // as a zombie.
        send(p, Command { Quit, 0, 0, 0, 0, 0 });
        waitpid(g_processes.clientIds[size_t(p)], nullptr, 0);
    }
    ::close(g_processes.bare);
    // The channel has to be closed before this wait, because its end is what makes the bare server
    // exit.
    waitpid(g_processes.bareId, nullptr, 0);
    return status;
}
