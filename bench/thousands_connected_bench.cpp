// Thousands connected at once to the real executable (a child process over a fresh storage with N
// users and a poster in one room, pushes off), each figure beside its native twin and beside a bare
// broadcaster in the same run:
//   login wave: N native logins (TLS, handshake, login), 64 in flight: the time of the last fifth
//     over that of the first, and the connections the server closed meanwhile; the bare twin is N
//     WebSocket upgrades, 64 in flight;
//   idle: the N connections held for a fixed window: CPU in % of a core, the whole process and its
//     main thread;
//   fan-out: posts by the poster (a native connection), one after another, each awaited until every
//     one of the N has it: main-thread and total CPU per post, the time until the last has it, the
//     longest event-loop pass the server logged ("Freeze for N millis");
//   mass close: the N aborted at once (RST): the time until the process's descriptors are back, the
//     longest freeze meanwhile, and how long a surviving connection's pings wait from the reset until
//     a second after the descriptors are back (one ping in flight at a time, the next 50 ms after
//     its answer; a native ping, or a WebSocket ping that the bare broadcaster answers with a pong).
//     Natively and at the bare broadcaster the reset is tried several times, the N connected again
//     before each.
// The N are native connections (handshake, login, a ping every 15 s), then web events channels (a
// web login per user, then the WebSocket of its session; pongs to the server's pings), then plain
// WebSocket clients of the bare broadcaster: one epoll thread over OpenSSL with the server's
// certificate and key (so the same TLS), which answers upgrades and, for a post, writes one text
// frame as large as the web channel's event frame to every client.
// The clients are epoll loops on threads of this process, connecting from eight loopback addresses.
// Unless told otherwise, the server and the bare broadcaster run on two cores and the clients on the
// others. Settings from the environment: PELGAR_BENCH_CONNECTIONS (N, 10000), PELGAR_BENCH_POSTS
// (10), PELGAR_BENCH_IDLE_SECONDS (20), PELGAR_BENCH_RESETS (3), PELGAR_BENCH_SERVER_CPUS (2; 0 for
// no pinning).
#include "BareTlsServerSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "SelfSignedSslCertificateOptions.h"
#include "ServerChildProcess.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateGenerator.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

namespace thousands_bench {

using Clock = std::chrono::steady_clock;

constexpr int kInFlight = 64;
constexpr int kClientThreads = 4;
constexpr int kSourceAddresses = 8;
constexpr int kNativePingMs = 15000;
// A wave that completes nothing for this long is given up.
constexpr int kStallMs = 180000;
constexpr int kDeliveryTimeoutMs = 60000;
constexpr int kPosterLoginTimeoutMs = 300000;
// The aborted connections' descriptors count as back once at most this many of them are left.
constexpr int kDescriptorSlack = 8;
constexpr int kDescriptorTimeoutMs = 60000;
// A surviving connection's next ping goes this long after the answer to its last one.
constexpr int kSurvivorPingSpacingMs = 50;
// Pinged on after the descriptors are back: the last closes may still be handled.
constexpr int kSurvivorAfterMs = 1000;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kPingResponse = 4;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kTextMessageCreatedEvent = 119;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr int kHeaderSize = 16;
constexpr qint32 kMaxFrame = 8 * 1024 * 1024;

const char* const kPassword = "Thousands-Password-1";
const char* const kPoster = "poster";
// Every post's text, and the bare broadcaster's frame, carry this and the post's number.
const char* const kMarker = "thousands-post-";

int setting(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

struct Settings {
    int connections = setting("PELGAR_BENCH_CONNECTIONS", 10000);
    int posts = setting("PELGAR_BENCH_POSTS", 10);
    int idleSeconds = setting("PELGAR_BENCH_IDLE_SECONDS", 20);
    int resets = setting("PELGAR_BENCH_RESETS", 3);
    int serverCpus
        = std::getenv("PELGAR_BENCH_SERVER_CPUS") != nullptr ? std::atoi(std::getenv("PELGAR_BENCH_SERVER_CPUS")) : 2;
};
const Settings& settings()
{
    static const Settings values;
    return values;
}

std::string memberName(int index)
{
    return "member" + std::to_string(index);
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

std::string nativeFrame(quint16 type, const raw_protocol::Items& body)
{
    const QByteArray framed = raw_protocol::frame(raw_protocol::payload(type, body));
    return framed.toStdString();
}

std::string nativeLoginFrame(const std::string& userName)
{
    // A Windows client without device token.
    return nativeFrame(kLoginRequest,
        raw_protocol::Items()
            .int32(2)
            .string(QString::fromStdString(userName))
            .string(QString::fromLatin1(kPassword))
            .int8(1)
            .string(QString())
            .boolean(true));
}

// A client's frame is masked; the zero key leaves the payload as it is.
std::string maskedClientFrame(int opcode, const std::string& payload)
{
    std::string frame;
    frame += char(0x80 | opcode);
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    frame.append(4, '\0');
    return frame + payload;
}

std::string serverTextFrame(const std::string& payload)
{
    std::string frame(1, char(0x81));
    if (payload.size() < 126) {
        frame += char(payload.size());
    } else if (payload.size() < 65536) {
        frame += char(126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    } else {
        frame += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) {
            frame += char((quint64(payload.size()) >> shift) & 0xff);
        }
    }
    return frame + payload;
}

// The post number after the marker in those bytes; -1 for none.
int markedPost(const char* data, size_t size)
{
    const std::string_view bytes(data, size);
    const size_t at = bytes.find(kMarker);
    if (at == std::string_view::npos) {
        return -1;
    }
    int post = 0;
    bool hasDigit = false;
    for (size_t i = at + std::strlen(kMarker); i < size && data[i] >= '0' && data[i] <= '9'; ++i) {
        post = post * 10 + (data[i] - '0');
        hasDigit = true;
    }
    return hasDigit ? post : -1;
}

// ---- what the client threads share with the benchmark ------------------------------------------

enum class Kind { Native, WebLogin, WebChannel };

// One wave of connections opened (or of web logins made), at most kInFlight at a time over all
// client threads.
struct Wave {
    Kind kind = Kind::Native;
    int port = 0;
    int count = 0;
    // The post numbers below it are not this wave's.
    int firstPost = 0;
    Clock::time_point start;
    std::atomic<int> next { 0 };
    std::atomic<int> settled { 0 };
    std::atomic<int> failures { 0 };
    std::mutex mutex;
    std::vector<double> doneSeconds;
};

struct Shared {
    std::vector<std::atomic<int>> reached;
    std::vector<std::atomic<qint64>> completeNanos;
    // The members' connections open now, and those a post is complete at (the side's open ones).
    std::atomic<int> openNow { 0 };
    std::atomic<int> target { 0 };
    std::atomic<int> closedByServer { 0 };
    std::atomic<int> frameBytes { 0 };
    std::atomic<bool> posterReady { false };
    std::vector<std::string> sessions;
    int connections = 0;
};
Shared* g_shared = nullptr;

qint64 nanosNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ---- the client connections ---------------------------------------------------------------------

// What a surviving connection's pings waited through a mass reset.
struct SurvivorPings {
    std::vector<double> waitsMs;
    // A ping still unanswered at the end has waited this long; the survivor may have been closed.
    double unansweredMs = 0;
    bool isLost = false;
};

// The request id of a survivor's pings: the members' own pings (and the poster's) use another.
constexpr qint32 kSurvivorPingId = 77;

struct Peer {
    enum Stage { Tls, Greeting, LoggingIn, Open, Dead };
    Kind kind = Kind::Native;
    int index = -1; // the member; -1 for the poster
    Wave* wave = nullptr;
    int port = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    Stage stage = Tls;
    std::string input;
    std::string output;
    int seenPost = -1;
    Clock::time_point nextPing;
};

class ClientLoop {
public:
    ClientLoop(SSL_CTX* context, int id)
        : m_context(context)
        , m_id(id)
        , m_poller(epoll_create1(EPOLL_CLOEXEC))
        , m_wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        epoll_event event {};
        event.events = EPOLLIN;
        event.data.ptr = nullptr;
        epoll_ctl(m_poller, EPOLL_CTL_ADD, m_wake, &event);
        m_thread = std::thread([this] { run(); });
    }
    ~ClientLoop()
    {
        post([this] { m_isStopping = true; });
        m_thread.join();
        abortAll(true);
        for (Peer* peer : m_peers) {
            delete peer;
        }
        ::close(m_wake);
        ::close(m_poller);
    }

    void post(std::function<void()> task)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        const quint64 one = 1;
        if (::write(m_wake, &one, sizeof(one)) != sizeof(one)) {
            std::abort();
        }
    }

    // Takes part in the wave: opens its next connections while fewer than its share are in flight.
    void join(Wave* wave)
    {
        post([this, wave] {
            m_wave = wave;
            m_inFlight = 0;
            openMore();
        });
    }

    // A poster of its own for each side's posts: the server may have closed an older one.
    void openPoster(int port)
    {
        post([this, port] {
            closePosterNow();
            m_poster = open(Kind::Native, port, -1, nullptr);
        });
    }

    void closePoster()
    {
        post([this] { closePosterNow(); });
    }

    // A connection that outlives the members' reset: a native poster, or a WebSocket client of
    // the bare broadcaster.
    void openSurvivor(Kind kind, int port)
    {
        post([this, kind, port] {
            closePosterNow();
            m_poster = open(kind, port, -1, nullptr);
        });
    }

    // The poster pings, one ping in flight at a time, until told to stop; what the pings waited
    // is in pings once done is set.
    void startSurvivorPings(SurvivorPings* pings)
    {
        post([this, pings] {
            m_survivorPings = pings;
            m_isPingInFlight = false;
            m_nextSurvivorPing = Clock::now();
            pingSurvivor();
        });
    }
    void stopSurvivorPings(std::atomic<bool>* done)
    {
        post([this, done] {
            if (m_survivorPings != nullptr) {
                if (m_isPingInFlight) {
                    m_survivorPings->unansweredMs = 1000 * secondsBetween(m_pingSentAt, Clock::now());
                }
                m_survivorPings->isLost = m_poster == nullptr || m_poster->stage != Peer::Open;
            }
            m_survivorPings = nullptr;
            done->store(true);
        });
    }

    void sendPost(qint64 roomId, int post)
    {
        this->post([this, roomId, post] {
            if (m_poster == nullptr || m_poster->stage != Peer::Open) {
                return;
            }
            const QString text = QString::fromLatin1(kMarker) + QString::number(post);
            send(m_poster,
                nativeFrame(kCreateTextMessageRequest,
                    raw_protocol::Items()
                        .int32(1000 + post)
                        .int64(roomId)
                        .int64(0)
                        .int16(0)
                        .int8(1)
                        .string(text)
                        .byteArray(QByteArray())));
        });
    }

    // Resets every connection but the poster's at once; done is counted down when all are.
    void abortMembers(std::atomic<int>* done)
    {
        post([this, done] {
            abortAll(false);
            done->fetch_sub(1);
        });
    }

private:
    void run()
    {
        epoll_event events[256];
        auto nextSweep = Clock::now();
        while (!m_isStopping) {
            const int count = epoll_wait(m_poller, events, 256, m_survivorPings != nullptr ? 5 : 100);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.ptr == nullptr) {
                    runTasks();
                } else {
                    drive(static_cast<Peer*>(events[i].data.ptr));
                }
            }
            pingSurvivor();
            if (Clock::now() >= nextSweep) {
                sweep();
                nextSweep = Clock::now() + std::chrono::milliseconds(500);
            }
        }
    }

    void pingSurvivor()
    {
        if (m_survivorPings == nullptr || m_isPingInFlight || m_poster == nullptr || m_poster->stage != Peer::Open
            || Clock::now() < m_nextSurvivorPing) {
            return;
        }
        m_isPingInFlight = true;
        m_pingSentAt = Clock::now();
        if (m_poster->kind == Kind::Native) {
            send(m_poster, nativeFrame(kPingRequest, raw_protocol::Items().int32(kSurvivorPingId).int64(1).int16(0)));
        } else {
            send(m_poster, maskedClientFrame(0x9, "survivor"));
        }
    }

    void onSurvivorAnswer()
    {
        if (m_survivorPings == nullptr || !m_isPingInFlight) {
            return;
        }
        const auto now = Clock::now();
        m_survivorPings->waitsMs.push_back(1000 * secondsBetween(m_pingSentAt, now));
        m_isPingInFlight = false;
        m_nextSurvivorPing = now + std::chrono::milliseconds(kSurvivorPingSpacingMs);
    }

    void runTasks()
    {
        quint64 count = 0;
        if (::read(m_wake, &count, sizeof(count)) < 0) {
            return;
        }
        std::vector<std::function<void()>> tasks;
        {
            const std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (const auto& task : tasks) {
            task();
        }
    }

    void openMore()
    {
        const int share = kInFlight / kClientThreads;
        while (m_wave != nullptr && m_inFlight < share) {
            const int index = m_wave->next.fetch_add(1);
            if (index >= m_wave->count) {
                return;
            }
            if (open(m_wave->kind, m_wave->port, index, m_wave) != nullptr) {
                ++m_inFlight;
            } else {
                m_wave->failures.fetch_add(1);
                m_wave->settled.fetch_add(1);
            }
        }
    }

    Peer* open(Kind kind, int port, int index, Wave* wave)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return nullptr;
        }
        // Each source address has its own ephemeral ports: tens of thousands of connections to
        // one port from one address would run the kernel's search for a free port long.
        const int one = 1;
        setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof(one));
        sockaddr_in source {};
        source.sin_family = AF_INET;
        source.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + quint32((index + 1 + m_id) % kSourceAddresses));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On loopback the kernel completes the connect whatever the server's event loop does.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) != 0
            || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return nullptr;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        auto peer = std::make_unique<Peer>();
        peer->kind = kind;
        peer->index = index;
        peer->wave = wave;
        peer->port = port;
        peer->fd = fd;
        peer->seenPost = wave != nullptr ? wave->firstPost - 1 : -1;
        peer->ssl = SSL_new(m_context);
        SSL_set_fd(peer->ssl, fd);
        SSL_set_connect_state(peer->ssl);
        epoll_event event {};
        event.events = EPOLLIN | EPOLLOUT | EPOLLET;
        event.data.ptr = peer.get();
        epoll_ctl(m_poller, EPOLL_CTL_ADD, fd, &event);
        // Its first drive comes with the edge of its writable socket.
        Peer* raw = peer.get();
        m_peers.insert(peer.release());
        return raw;
    }

    // A connection of the wave has its end: open, or failed.
    void settle(Wave* wave, bool isOpen)
    {
        record(wave, isOpen);
        if (wave == m_wave) {
            --m_inFlight;
            openMore();
        }
    }

    static void record(Wave* wave, bool isDone)
    {
        if (isDone) {
            const std::lock_guard lock(wave->mutex);
            wave->doneSeconds.push_back(secondsBetween(wave->start, Clock::now()));
        } else {
            wave->failures.fetch_add(1);
        }
        wave->settled.fetch_add(1);
    }

    void send(Peer* peer, const std::string& bytes)
    {
        peer->output += bytes;
        flush(peer);
    }

    void flush(Peer* peer)
    {
        while (!peer->output.empty() && peer->stage != Peer::Dead) {
            const int written = SSL_write(peer->ssl, peer->output.data(), int(peer->output.size()));
            if (written > 0) {
                peer->output.erase(0, size_t(written));
                continue;
            }
            const int error = SSL_get_error(peer->ssl, written);
            ERR_clear_error();
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
                lose(peer, true);
            }
            return;
        }
    }

    void drive(Peer* peer)
    {
        if (peer->stage == Peer::Tls) {
            const int result = SSL_do_handshake(peer->ssl);
            if (result != 1) {
                const int error = SSL_get_error(peer->ssl, result);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    lose(peer, true);
                }
                return;
            }
            peer->stage = Peer::Greeting;
            greet(peer);
        }
        flush(peer);
        char buffer[16384];
        while (peer->stage != Peer::Dead) {
            const int count = SSL_read(peer->ssl, buffer, sizeof(buffer));
            if (count <= 0) {
                const int error = SSL_get_error(peer->ssl, count);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    lose(peer, true);
                }
                return;
            }
            peer->input.append(buffer, size_t(count));
            if (!take(peer)) {
                lose(peer, false);
                return;
            }
        }
    }

    void greet(Peer* peer)
    {
        const std::string host = "Host: 127.0.0.1\r\n";
        if (peer->kind == Kind::Native) {
            send(peer, nativeFrame(kHandshakeRequest, nativeHandshakeBody(quint16(peer->port))));
        } else if (peer->kind == Kind::WebLogin) {
            const std::string body = R"({"userName": ")" + memberName(peer->index) + R"(", "password": ")"
                + std::string(kPassword) + R"("})";
            send(peer,
                "POST /api/v1/login HTTP/1.1\r\n" + host
                    + "Connection: keep-alive\r\nContent-Type: application/json\r\nContent-Length: "
                    + std::to_string(body.size()) + "\r\n\r\n" + body);
        } else {
            const std::string session = peer->index >= 0 ? g_shared->sessions[size_t(peer->index)] : std::string();
            send(peer,
                "GET /api/v1/events HTTP/1.1\r\n" + host
                    + "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    + (session.empty() ? std::string() : "Cookie: PelgarUserSessionId=" + session + "\r\n") + "\r\n");
        }
    }

    // Takes what is complete of the input; false when it cannot be what was awaited.
    bool take(Peer* peer)
    {
        if (peer->kind == Kind::Native) {
            return takeNative(peer);
        }
        if (peer->stage == Peer::Greeting) {
            const size_t end = peer->input.find("\r\n\r\n");
            if (end == std::string::npos) {
                return true;
            }
            if (peer->kind == Kind::WebLogin) {
                return takeLoginAnswer(peer, end);
            }
            if (peer->input.compare(0, 12, "HTTP/1.1 101") != 0) {
                return false;
            }
            peer->input.erase(0, end + 4);
            becomeOpen(peer);
        }
        return takeWebSocket(peer);
    }

    bool takeNative(Peer* peer)
    {
        while (peer->input.size() >= size_t(kHeaderSize)) {
            const qint32 length = qFromLittleEndian<qint32>(peer->input.data() + 8);
            if (length < 2 || length > kMaxFrame) {
                return false;
            }
            if (peer->input.size() < size_t(kHeaderSize + length)) {
                break;
            }
            const char* payload = peer->input.data() + kHeaderSize;
            const quint16 type = qFromLittleEndian<quint16>(payload);
            if (peer->stage == Peer::Greeting && type == kHandshakeResponse) {
                peer->stage = Peer::LoggingIn;
                send(peer, nativeLoginFrame(peer->index < 0 ? kPoster : memberName(peer->index)));
            } else if (peer->stage == Peer::LoggingIn && type == kLoginResponse) {
                // A login response is: Int32 request id, Int8 status, ...: the status byte
                // follows the type, the request id's five bytes and the status item's type byte.
                if (length <= 8 || payload[8] != 0) {
                    return false;
                }
                becomeOpen(peer);
            } else if (type == kTextMessageCreatedEvent) {
                noteMarker(peer, payload, size_t(length));
            } else if (type == kPingResponse && peer == m_poster && length >= 7
                && qFromLittleEndian<qint32>(payload + 3) == kSurvivorPingId) {
                // The request id's item follows the type: its type byte, then the Int32.
                onSurvivorAnswer();
            }
            peer->input.erase(0, size_t(kHeaderSize + length));
        }
        return true;
    }

    bool takeLoginAnswer(Peer* peer, size_t headEnd)
    {
        const size_t at = peer->input.find("\r\nContent-Length: ");
        if (at == std::string::npos || at > headEnd) {
            return false;
        }
        const size_t total = headEnd + 4 + size_t(std::atoll(peer->input.c_str() + at + 18));
        if (peer->input.size() < total) {
            return true;
        }
        const std::string body = peer->input.substr(headEnd + 4, total - headEnd - 4);
        const size_t name = body.find("\"userSessionId\"");
        const size_t open = name == std::string::npos ? name : body.find('"', body.find(':', name) + 1);
        const size_t close = open == std::string::npos ? open : body.find('"', open + 1);
        if (close == std::string::npos) {
            return false;
        }
        g_shared->sessions[size_t(peer->index)] = body.substr(open + 1, close - open - 1);
        peer->input.erase(0, total);
        Wave* wave = peer->wave;
        record(wave, true);
        // The connection is kept for the wave's next login: a handshake each would make the
        // logins wait on the server's TLS.
        const int next = wave->next.fetch_add(1);
        if (next < wave->count) {
            peer->index = next;
            greet(peer);
            return true;
        }
        finish(peer, false);
        if (wave == m_wave) {
            --m_inFlight;
        }
        return true;
    }

    bool takeWebSocket(Peer* peer)
    {
        while (peer->stage != Peer::Dead) {
            const std::string& in = peer->input;
            if (in.size() < 2) {
                return true;
            }
            const int opcode = in[0] & 0x0f;
            quint64 length = quint8(in[1]) & 0x7f;
            size_t header = 2;
            if (length == 126) {
                if (in.size() < 4) {
                    return true;
                }
                length = qFromBigEndian<quint16>(in.data() + 2);
                header = 4;
            } else if (length == 127) {
                if (in.size() < 10) {
                    return true;
                }
                length = qFromBigEndian<quint64>(in.data() + 2);
                header = 10;
            }
            if ((quint8(in[1]) & 0x80) != 0 || length > quint64(kMaxFrame)) {
                return false;
            }
            if (in.size() < header + length) {
                return true;
            }
            const std::string payload = in.substr(header, size_t(length));
            peer->input.erase(0, header + size_t(length));
            if (opcode == 0x9) {
                send(peer, maskedClientFrame(0xa, payload));
            } else if (opcode == 0xa) {
                if (peer == m_poster) {
                    onSurvivorAnswer();
                }
            } else if (opcode == 0x8) {
                lose(peer, true);
                return true;
            } else if (opcode <= 0x2) {
                const int before = peer->seenPost;
                noteMarker(peer, payload.data(), payload.size());
                if (peer->index == 0 && peer->seenPost != before) {
                    g_shared->frameBytes.store(int(payload.size()));
                }
            }
        }
        return true;
    }

    void becomeOpen(Peer* peer)
    {
        peer->stage = Peer::Open;
        g_shared->openNow.fetch_add(peer->index >= 0 ? 1 : 0);
        peer->nextPing = Clock::now() + std::chrono::milliseconds(kNativePingMs);
        if (peer->index < 0) {
            g_shared->posterReady.store(true);
        } else if (peer->wave != nullptr) {
            settle(peer->wave, true);
        }
    }

    void noteMarker(Peer* peer, const char* data, size_t size)
    {
        const int post = markedPost(data, size);
        if (peer->index < 0 || post <= peer->seenPost || post >= int(g_shared->reached.size())) {
            return;
        }
        for (int p = peer->seenPost + 1; p <= post; ++p) {
            if (g_shared->reached[size_t(p)].fetch_add(1) + 1 == g_shared->target.load()) {
                g_shared->completeNanos[size_t(p)].store(nanosNow());
            }
        }
        peer->seenPost = post;
    }

    // The server ended it (or its TLS failed), or what it sent was not what was awaited.
    void lose(Peer* peer, bool isByServer)
    {
        Wave* wave = peer->stage == Peer::Open ? nullptr : peer->wave;
        g_shared->closedByServer.fetch_add(isByServer ? 1 : 0);
        finish(peer, true);
        if (wave != nullptr) {
            settle(wave, false);
        }
    }

    void finish(Peer* peer, bool isReset)
    {
        if (peer->stage == Peer::Dead) {
            return;
        }
        g_shared->openNow.fetch_sub(peer->stage == Peer::Open && peer->index >= 0 ? 1 : 0);
        if (!isReset) {
            SSL_shutdown(peer->ssl);
        }
        SSL_free(peer->ssl);
        ERR_clear_error();
        peer->ssl = nullptr;
        if (isReset) {
            const linger reset { 1, 0 };
            setsockopt(peer->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
        ::close(peer->fd);
        peer->fd = -1;
        peer->stage = Peer::Dead;
        if (peer == m_poster) {
            m_poster = nullptr;
        }
    }

    void closePosterNow()
    {
        if (m_poster != nullptr) {
            finish(m_poster, true);
        }
    }

    void abortAll(bool withPoster)
    {
        for (Peer* peer : m_peers) {
            if (withPoster || peer != m_poster) {
                finish(peer, true);
            }
        }
    }

    // Frees the dead (never within a batch of events, which may still name them), pings the
    // native connections whose time has come.
    void sweep()
    {
        const auto now = Clock::now();
        for (auto it = m_peers.begin(); it != m_peers.end();) {
            Peer* peer = *it;
            if (peer->stage == Peer::Dead) {
                it = m_peers.erase(it);
                delete peer;
                continue;
            }
            if (peer->kind == Kind::Native && peer->stage == Peer::Open && peer->nextPing <= now) {
                send(peer, nativeFrame(kPingRequest, raw_protocol::Items().int32(3).int64(1).int16(0)));
                peer->nextPing = now + std::chrono::milliseconds(kNativePingMs);
            }
            ++it;
        }
    }

    SSL_CTX* m_context;
    int m_id;
    int m_poller;
    int m_wake;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_tasks;
    std::unordered_set<Peer*> m_peers;
    Peer* m_poster = nullptr;
    Wave* m_wave = nullptr;
    int m_inFlight = 0;
    bool m_isStopping = false;
    SurvivorPings* m_survivorPings = nullptr;
    bool m_isPingInFlight = false;
    Clock::time_point m_pingSentAt;
    Clock::time_point m_nextSurvivorPing;
};

// ---- the bare broadcaster -----------------------------------------------------------------------

struct BareCommand {
    int post = -1; // -1: quit
    int bytes = 0;
};

void writeAll(int fd, const void* data, size_t size)
{
    if (::write(fd, data, size) != ssize_t(size)) {
        std::abort();
    }
}

void readAll(int fd, void* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t count = ::read(fd, static_cast<char*>(data) + done, size - done);
        if (count <= 0) {
            _exit(1);
        }
        done += size_t(count);
    }
}

void writeString(int fd, const std::string& text)
{
    const auto size = quint32(text.size());
    writeAll(fd, &size, sizeof(size));
    writeAll(fd, text.data(), text.size());
}

std::string readString(int fd)
{
    quint32 size = 0;
    readAll(fd, &size, sizeof(size));
    std::string text(size, '\0');
    readAll(fd, text.data(), size);
    return text;
}

class BareBroadcaster {
public:
    BareBroadcaster(SSL_CTX* context, int control)
        : m_context(context)
        , m_control(control)
        , m_poller(epoll_create1(0))
    {
        m_listener = bare_tls_server::listenOnLoopback(&m_port);
        add(m_listener, &m_listener, EPOLLIN);
        add(m_control, &m_control, EPOLLIN);
    }
    int port() const { return m_port; }

    [[noreturn]] void run()
    {
        epoll_event events[256];
        for (;;) {
            const int count = epoll_wait(m_poller, events, 256, -1);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.ptr == &m_listener) {
                    accept();
                } else if (events[i].data.ptr == &m_control) {
                    command();
                } else {
                    serve(static_cast<Client*>(events[i].data.ptr));
                }
            }
            for (Client* client : m_dead) {
                m_clients.erase(client);
                delete client;
            }
            m_dead.clear();
        }
    }

private:
    struct Client {
        SSL* ssl = nullptr;
        int fd = -1;
        bool isOpen = false;
        std::string input;
        std::string output;
    };

    void add(int fd, void* data, quint32 events)
    {
        epoll_event event {};
        event.events = events;
        event.data.ptr = data;
        epoll_ctl(m_poller, EPOLL_CTL_ADD, fd, &event);
    }

    void accept()
    {
        for (;;) {
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            auto* client = new Client;
            client->fd = fd;
            client->ssl = SSL_new(m_context);
            SSL_set_fd(client->ssl, fd);
            SSL_set_accept_state(client->ssl);
            m_clients.insert(client);
            add(fd, client, EPOLLIN | EPOLLOUT | EPOLLET);
        }
    }

    void command()
    {
        BareCommand command;
        readAll(m_control, &command, sizeof(command));
        if (command.post < 0) {
            _exit(0);
        }
        std::string text = kMarker + std::to_string(command.post) + " ";
        text.resize(std::max(text.size(), size_t(command.bytes)), 'x');
        const std::string frame = serverTextFrame(text);
        for (Client* client : m_clients) {
            if (client->isOpen && client->fd >= 0) {
                client->output += frame;
                flush(client);
            }
        }
    }

    void serve(Client* client)
    {
        flush(client);
        char buffer[16384];
        while (client->fd >= 0) {
            const int count = SSL_read(client->ssl, buffer, sizeof(buffer));
            if (count <= 0) {
                const int error = SSL_get_error(client->ssl, count);
                ERR_clear_error();
                if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                    drop(client);
                }
                return;
            }
            if (client->isOpen) {
                client->input.append(buffer, size_t(count));
                answerPings(client);
                continue;
            }
            client->input.append(buffer, size_t(count));
            if (client->input.find("\r\n\r\n") != std::string::npos) {
                upgrade(client);
            }
        }
    }

    // Past the upgrade, a client's pings are answered (a survivor's, through a mass reset); what
    // else it sends (pongs, a close) is read and let go.
    void answerPings(Client* client)
    {
        const std::string& in = client->input;
        size_t at = 0;
        for (;;) {
            const size_t left = in.size() - at;
            if (left < 2) {
                break;
            }
            const int opcode = in[at] & 0x0f;
            quint64 length = quint8(in[at + 1]) & 0x7f;
            size_t header = 2;
            if (length == 126) {
                if (left < 4) {
                    break;
                }
                length = qFromBigEndian<quint16>(in.data() + at + 2);
                header = 4;
            } else if (length == 127) {
                if (left < 10) {
                    break;
                }
                length = qFromBigEndian<quint64>(in.data() + at + 2);
                header = 10;
            }
            const size_t mask = (quint8(in[at + 1]) & 0x80) != 0 ? 4 : 0;
            if (length > quint64(kMaxFrame)) {
                drop(client);
                return;
            }
            if (left < header + mask + length) {
                break;
            }
            if (opcode == 0x9) {
                std::string payload = in.substr(at + header + mask, size_t(length));
                for (size_t i = 0; mask != 0 && i < payload.size(); ++i) {
                    payload[i] = char(payload[i] ^ in[at + header + i % 4]);
                }
                std::string pong = serverTextFrame(payload);
                pong[0] = char(0x8a);
                client->output += pong;
            }
            at += header + mask + size_t(length);
        }
        client->input.erase(0, at);
        flush(client);
    }

    void upgrade(Client* client)
    {
        static const std::string name = "Sec-WebSocket-Key: ";
        const size_t at = client->input.find(name);
        if (at == std::string::npos) {
            drop(client);
            return;
        }
        const std::string key
            = client->input.substr(at + name.size(), client->input.find("\r\n", at) - at - name.size())
            + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        unsigned char digest[SHA_DIGEST_LENGTH];
        SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
        unsigned char accept[64] = {};
        EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
        std::string().swap(client->input);
        client->isOpen = true;
        client->output += "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Accept: "
            + std::string(reinterpret_cast<const char*>(accept)) + "\r\n\r\n";
        flush(client);
    }

    void flush(Client* client)
    {
        while (!client->output.empty() && client->fd >= 0) {
            const int written = SSL_write(client->ssl, client->output.data(), int(client->output.size()));
            if (written > 0) {
                client->output.erase(0, size_t(written));
                continue;
            }
            const int error = SSL_get_error(client->ssl, written);
            ERR_clear_error();
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) {
                drop(client);
            }
            return;
        }
    }

    void drop(Client* client)
    {
        SSL_free(client->ssl);
        ERR_clear_error();
        ::close(client->fd);
        client->fd = -1;
        m_dead.push_back(client);
    }

    SSL_CTX* m_context;
    int m_control;
    int m_poller;
    int m_listener = -1;
    int m_port = 0;
    std::unordered_set<Client*> m_clients;
    std::vector<Client*> m_dead;
};

// Told its cores, certificate and key, it answers its port and serves until told to quit.
[[noreturn]] void runBareBroadcaster(int control)
{
    cpu_set_t cpus;
    readAll(control, &cpus, sizeof(cpus));
    if (CPU_COUNT(&cpus) > 0) {
        sched_setaffinity(0, sizeof(cpus), &cpus);
    }
    const std::string certificate = readString(control);
    const std::string key = readString(control);
    SSL_CTX* context
        = bare_tls_server::makeContext(QByteArray::fromStdString(certificate), QByteArray::fromStdString(key));
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    BareBroadcaster broadcaster(context, control);
    const int port = broadcaster.port();
    writeAll(control, &port, sizeof(port));
    broadcaster.run();
}

struct BareProcess {
    pid_t id = 0;
    int control = -1;
};
BareProcess g_bare;

// ---- reading the processes from /proc -----------------------------------------------------------

// The time a thread has run, from its schedstat (nanoseconds).
double threadCpuSeconds(qint64 processId, const QString& threadId)
{
    FILE* file = std::fopen(QStringLiteral("/proc/%1/task/%2/schedstat").arg(processId).arg(threadId).toLatin1(), "r");
    if (file == nullptr) {
        return 0;
    }
    unsigned long long nanos = 0;
    const int read = std::fscanf(file, "%llu", &nanos);
    std::fclose(file);
    return read == 1 ? double(nanos) / 1e9 : 0;
}

struct CpuReading {
    double main = 0;
    double total = 0;
};

CpuReading cpuOf(qint64 processId)
{
    CpuReading reading;
    reading.main = threadCpuSeconds(processId, QString::number(processId));
    const QStringList threads
        = QDir(QStringLiteral("/proc/%1/task").arg(processId)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        reading.total += threadCpuSeconds(processId, thread);
    }
    return reading;
}

int descriptorsOf(qint64 processId)
{
    return int(
        QDir(QStringLiteral("/proc/%1/fd").arg(processId)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// ---- the run ------------------------------------------------------------------------------------

// One reset of every connection at once.
struct ResetTry {
    // -1 when they were not back in time.
    double descriptorsBackSeconds = 0;
    int descriptorsLeft = 0;
    qint64 freezeMs = 0;
    // The survivor's longest ping wait (an unanswered ping's wait included) and the pings it
    // sent; -1 without a survivor.
    double pingMaxMs = -1;
    int pings = 0;
    bool isSurvivorLost = false;
};

// The figures of one side: native connections, web events channels, or the bare broadcaster's clients.
struct Side {
    int opened = 0;
    int openFailures = 0;
    int closedByServerDuringWave = 0;
    // Of those open, closed by the server while held idle and through the posts.
    int lostWhileHeld = 0;
    int heldAtPosts = 0;
    double waveSeconds = 0;
    double firstFifthSeconds = 0;
    double lastFifthSeconds = 0;
    double idleCpuPercent = 0;
    double idleMainCpuPercent = 0;
    qint64 idleFreezeMs = 0;
    double mainMsPerPost = 0;
    double totalMsPerPost = 0;
    double deliveryMsMedian = 0;
    double deliveryMsMax = 0;
    int postsUndelivered = 0;
    qint64 postFreezeMs = 0;
    std::vector<ResetTry> resets;
};

struct Figures {
    Side native;
    Side web;
    Side bare;
    double webLoginsPerSecond = 0;
    int webLoginFailures = 0;
    int frameBytes = 0;
    int connections = 0;
    bool isPinned = false;
    QString failure;
};

// Runs the event loop (the server's output is read there) until the condition holds or the time
// is up; whether it holds.
template <typename Condition> bool serveUntil(const Condition& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // It returns at once when nothing waits.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void serveFor(int ms)
{
    serveUntil([] { return false; }, ms);
}

class Run {
public:
    // The waves outlive the loops: a connection refers to its wave until its end.
    Run(ServerChildProcess* server, qint64 roomId, std::vector<std::unique_ptr<ClientLoop>>* loops,
        std::deque<Wave>* waves)
        : m_server(server)
        , m_roomId(roomId)
        , m_loops(loops)
        , m_waves(waves)
    {
    }

    // Opens the wave over all loops and waits until every connection of it is open or failed.
    void wave(Wave* wave, Side* side, bool isTimed)
    {
        const int closedBefore = g_shared->closedByServer.load();
        wave->start = Clock::now();
        for (auto& loop : *m_loops) {
            loop->join(wave);
        }
        int lastSettled = -1;
        auto lastProgress = Clock::now();
        while (wave->settled.load() < wave->count) {
            serveFor(20);
            if (wave->settled.load() != lastSettled) {
                lastSettled = wave->settled.load();
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress > std::chrono::milliseconds(kStallMs)) {
                break;
            }
        }
        std::vector<double> done;
        {
            const std::lock_guard lock(wave->mutex);
            done = wave->doneSeconds;
        }
        std::sort(done.begin(), done.end());
        if (side != nullptr) {
            side->opened = int(done.size());
            side->openFailures = wave->count - side->opened;
            side->closedByServerDuringWave = g_shared->closedByServer.load() - closedBefore;
        }
        if (isTimed && side != nullptr && done.size() >= 5) {
            const size_t fifth = done.size() / 5;
            side->waveSeconds = done.back();
            side->firstFifthSeconds = done[fifth - 1];
            side->lastFifthSeconds = done.back() - done[done.size() - fifth - 1];
        }
    }

    // What the N cost held idle for the window.
    void idle(qint64 processId, Side* side)
    {
        serveFor(2000);
        m_server->forgetFreezes();
        const CpuReading before = cpuOf(processId);
        const auto start = Clock::now();
        serveFor(settings().idleSeconds * 1000);
        const CpuReading after = cpuOf(processId);
        const double seconds = secondsBetween(start, Clock::now());
        side->idleCpuPercent = 100 * (after.total - before.total) / seconds;
        side->idleMainCpuPercent = 100 * (after.main - before.main) / seconds;
        serveFor(300);
        side->idleFreezeMs = processId == m_server->processId() ? m_server->longestFreezeMsec() : 0;
    }

    // Posts one after another, each awaited at every one of the N.
    void fanOut(qint64 processId, int firstPost, Side* side)
    {
        const int posts = settings().posts;
        const bool isServer = processId == m_server->processId();
        if (isServer) {
            g_shared->posterReady.store(false);
            m_loops->front()->openPoster(m_server->port());
            if (!serveUntil([] { return g_shared->posterReady.load(); }, kPosterLoginTimeoutMs)) {
                side->postsUndelivered = posts;
                return;
            }
        }
        m_server->forgetFreezes();
        std::vector<double> deliveries;
        const CpuReading before = cpuOf(processId);
        for (int post = firstPost; post < firstPost + posts; ++post) {
            const qint64 sent = nanosNow();
            if (isServer) {
                m_loops->front()->sendPost(m_roomId, post);
            } else {
                const BareCommand command { post, g_shared->frameBytes.load() };
                writeAll(g_bare.control, &command, sizeof(command));
            }
            const auto& complete = g_shared->completeNanos[size_t(post)];
            const auto& reached = g_shared->reached[size_t(post)];
            // A connection the server closes meanwhile is not waited for.
            if (!serveUntil([&] { return complete.load() != 0 || reached.load() >= g_shared->openNow.load(); },
                    kDeliveryTimeoutMs)) {
                ++side->postsUndelivered;
                continue;
            }
            deliveries.push_back(double((complete.load() != 0 ? complete.load() : nanosNow()) - sent) / 1e6);
        }
        // The freeze of the last post is logged after it ends.
        serveFor(300);
        const CpuReading after = cpuOf(processId);
        side->mainMsPerPost = 1000 * (after.main - before.main) / posts;
        side->totalMsPerPost = 1000 * (after.total - before.total) / posts;
        side->deliveryMsMedian = percentile(deliveries, 0.5);
        side->deliveryMsMax = deliveries.empty() ? 0 : *std::max_element(deliveries.begin(), deliveries.end());
        side->postFreezeMs = isServer ? m_server->longestFreezeMsec() : 0;
        if (isServer) {
            m_loops->front()->closePoster();
        }
    }

    // Every connection but a survivor's reset at once. Their descriptors are back when the process
    // holds as many fewer as there were connections: a server makes some of its own descriptors
    // only with its first connections. The survivor (kind and port; none for a port of 0) pings
    // from the reset until a while after that.
    ResetTry massClose(qint64 processId, Kind survivorKind, int survivorPort)
    {
        ResetTry result;
        const bool hasSurvivor = survivorPort != 0;
        if (hasSurvivor) {
            g_shared->posterReady.store(false);
            m_loops->front()->openSurvivor(survivorKind, survivorPort);
            if (!serveUntil([] { return g_shared->posterReady.load(); }, kPosterLoginTimeoutMs)) {
                result.isSurvivorLost = true;
            }
        }
        m_server->forgetFreezes();
        SurvivorPings pings;
        if (hasSurvivor) {
            m_loops->front()->startSurvivorPings(&pings);
        }
        const int descriptorsBack = descriptorsOf(processId) - g_shared->openNow.load();
        const auto start = Clock::now();
        std::atomic<int> pending { int(m_loops->size()) };
        for (auto& loop : *m_loops) {
            loop->abortMembers(&pending);
        }
        const bool isBack = serveUntil(
            [&] { return pending.load() == 0 && descriptorsOf(processId) <= descriptorsBack + kDescriptorSlack; },
            kDescriptorTimeoutMs);
        result.descriptorsBackSeconds = isBack ? secondsBetween(start, Clock::now()) : -1;
        result.descriptorsLeft = descriptorsOf(processId) - descriptorsBack;
        // A freeze is logged after it ends; a pass still running then is awaited here.
        serveFor(kSurvivorAfterMs);
        if (hasSurvivor) {
            std::atomic<bool> stopped { false };
            m_loops->front()->stopSurvivorPings(&stopped);
            serveUntil([&] { return stopped.load(); }, kDeliveryTimeoutMs);
            result.pings = int(pings.waitsMs.size()) + (pings.unansweredMs > 0 ? 1 : 0);
            result.pingMaxMs = pings.unansweredMs;
            for (const double wait : pings.waitsMs) {
                result.pingMaxMs = std::max(result.pingMaxMs, wait);
            }
            result.isSurvivorLost = result.isSurvivorLost || pings.isLost;
            m_loops->front()->closePoster();
        }
        result.freezeMs = processId == m_server->processId() ? m_server->longestFreezeMsec() : 0;
        return result;
    }

    // The side's N connected, held idle, posted to and reset at once; the reset tried again, with
    // the N connected anew, as often as asked.
    void side(Kind kind, int port, qint64 processId, int firstPost, Side* side, int resets, int survivorPort)
    {
        Wave& connections = m_waves->emplace_back();
        connections.kind = kind;
        connections.port = port;
        connections.count = g_shared->connections;
        connections.firstPost = firstPost;
        wave(&connections, side, true);
        const int closedAfterWave = g_shared->closedByServer.load();
        idle(processId, side);
        // Those the server closed after their login, in the wave or since, are not waited for.
        side->heldAtPosts = g_shared->openNow.load();
        g_shared->target.store(side->heldAtPosts);
        fanOut(processId, firstPost, side);
        side->lostWhileHeld = g_shared->closedByServer.load() - closedAfterWave;
        const Kind survivorKind = kind == Kind::Native ? Kind::Native : Kind::WebChannel;
        for (int reset = 0; reset < resets; ++reset) {
            if (reset > 0) {
                Wave& again = m_waves->emplace_back();
                again.kind = kind;
                again.port = port;
                again.count = g_shared->connections;
                again.firstPost = firstPost + settings().posts;
                wave(&again, nullptr, false);
            }
            side->resets.push_back(massClose(processId, survivorKind, survivorPort));
            const ResetTry& done = side->resets.back();
            std::printf("%s, reset %d of %d: %d connections, descriptors back after %.2f s (%d left), longest "
                        "freeze %lld ms, a survivor's longest ping wait %.0f ms over %d pings%s\n",
                kind == Kind::Native                     ? "native"
                    : processId == m_server->processId() ? "web channels"
                                                         : "bare",
                reset + 1, resets, g_shared->connections, done.descriptorsBackSeconds, done.descriptorsLeft,
                static_cast<long long>(done.freezeMs), done.pingMaxMs, done.pings,
                done.isSurvivorLost ? ", the survivor lost" : "");
            std::fflush(stdout);
        }
    }

private:
    ServerChildProcess* m_server;
    qint64 m_roomId;
    std::vector<std::unique_ptr<ClientLoop>>* m_loops;
    std::deque<Wave>* m_waves;
};

const SslCertificateAndKey& serverPair()
{
    static const SslCertificateAndKey pair = SslCertificateGenerator::createSelfSigned();
    return pair;
}

// N members and the poster in one public room.
void fill(Engine& engine, int members, qint64* roomId)
{
    engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(
        SelfSignedSslCertificateOptions(serverPair().certificate().toPem(), serverPair().key().toPem()));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString hash = User::passwordHashFromPassword(QString::fromLatin1(kPassword));
    *roomId = engine.roomEngine()->nextRoomId();
    UserToRoomRelationSet relations;
    for (int i = -1; i < members; ++i) {
        const qint64 userId = engine.userEngine()->nextUserId();
        const QString name = QString::fromStdString(i < 0 ? std::string(kPoster) : memberName(i));
        engine.userEngine()->createUser(
            User(userId, name, hash, UserStatus::Active, false, UserProperties(), now, now));
        relations.insert(UserToRoomRelation(userId, *roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(
        Room(*roomId, RoomType::Public, QStringLiteral("everyone"), RoomProperties(), now, now), relations);
}

// The cores the server and the bare broadcaster run on, and the others for the clients; both
// empty when there are too few to keep them apart.
void splitCores(cpu_set_t* serverCores, cpu_set_t* clientCores)
{
    CPU_ZERO(serverCores);
    CPU_ZERO(clientCores);
    cpu_set_t allowed;
    if (settings().serverCpus <= 0 || sched_getaffinity(0, sizeof(allowed), &allowed) != 0
        || CPU_COUNT(&allowed) < settings().serverCpus + 2) {
        return;
    }
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, taken++ < settings().serverCpus ? serverCores : clientCores);
        }
    }
}

Figures measure()
{
    Figures figures;
    const int count = settings().connections;
    figures.connections = count;
    Shared shared;
    shared.connections = count;
    shared.reached = std::vector<std::atomic<int>>(size_t(3 * settings().posts));
    shared.completeNanos = std::vector<std::atomic<qint64>>(size_t(3 * settings().posts));
    shared.sessions.resize(size_t(count));
    g_shared = &shared;

    cpu_set_t serverCores;
    cpu_set_t clientCores;
    splitCores(&serverCores, &clientCores);
    figures.isPinned = CPU_COUNT(&serverCores) > 0;
    cpu_set_t original;
    sched_getaffinity(0, sizeof(original), &original);
    if (figures.isPinned) {
        // The server's process inherits them at its start.
        sched_setaffinity(0, sizeof(serverCores), &serverCores);
    }
    qint64 roomId = 0;
    ServerChildProcess server([&](Engine& engine) { fill(engine, count, &roomId); });
    sched_setaffinity(0, sizeof(original), &original);
    if (figures.isPinned) {
        // The client threads, made below, inherit them.
        sched_setaffinity(0, sizeof(clientCores), &clientCores);
    }
    writeAll(g_bare.control, &serverCores, sizeof(serverCores));
    writeString(g_bare.control, serverPair().certificate().toPem().toStdString());
    writeString(g_bare.control, serverPair().key().toPem().toStdString());
    int barePort = 0;
    readAll(g_bare.control, &barePort, sizeof(barePort));
    if (server.port() == 0) {
        figures.failure = QStringLiteral("the server did not start: ") + server.output().right(2000);
        return figures;
    }

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
    {
        std::deque<Wave> waves;
        std::vector<std::unique_ptr<ClientLoop>> loops;
        for (int id = 0; id < kClientThreads; ++id) {
            loops.push_back(std::make_unique<ClientLoop>(context, id));
        }
        Run run(&server, roomId, &loops, &waves);
        const int posts = settings().posts;
        const int resets = settings().resets;
        run.side(Kind::Native, server.port(), server.processId(), 0, &figures.native, resets, server.port());

        // The web logins, then their channels.
        Wave& logins = waves.emplace_back();
        logins.kind = Kind::WebLogin;
        logins.port = server.port();
        logins.count = count;
        run.wave(&logins, nullptr, false);
        figures.webLoginFailures = logins.failures.load();
        figures.webLoginsPerSecond = logins.doneSeconds.empty() ? 0
                                                                : double(logins.doneSeconds.size())
                / *std::max_element(logins.doneSeconds.begin(), logins.doneSeconds.end());
        run.side(Kind::WebChannel, server.port(), server.processId(), posts, &figures.web, 1, 0);
        figures.frameBytes = g_shared->frameBytes.load();

        // The bare broadcaster's clients hold no session.
        std::fill(shared.sessions.begin(), shared.sessions.end(), std::string());
        run.side(Kind::WebChannel, barePort, g_bare.id, 2 * posts, &figures.bare, resets, barePort);
    }
    SSL_CTX_free(context);
    g_shared = nullptr;
    return figures;
}

const Figures& figures()
{
    static const Figures measured = measure();
    return measured;
}

double ratio(double over, double under)
{
    return under > 0 ? over / under : 0;
}

// The one measurement, made for the first benchmark that asks; nothing when it failed.
const Figures* measuredFor(benchmark::State& state)
{
    for (auto _ : state) {
        figures();
    }
    const Figures& all = figures();
    if (!all.failure.isEmpty()) {
        state.SkipWithError(all.failure.toStdString().c_str());
        return nullptr;
    }
    state.counters["connections"] = all.connections;
    return &all;
}

void BM_LoginWave(benchmark::State& state)
{
    const Figures* measured = measuredFor(state);
    if (measured == nullptr) {
        return;
    }
    const Figures& all = *measured;
    state.counters["native_first_fifth_s"] = all.native.firstFifthSeconds;
    state.counters["native_last_fifth_s"] = all.native.lastFifthSeconds;
    state.counters["native_last_over_first"] = ratio(all.native.lastFifthSeconds, all.native.firstFifthSeconds);
    state.counters["native_logins_s"] = ratio(all.native.opened, all.native.waveSeconds);
    state.counters["native_failed"] = all.native.openFailures;
    state.counters["native_closed_by_server"] = all.native.closedByServerDuringWave;
    state.counters["bare_last_over_first"] = ratio(all.bare.lastFifthSeconds, all.bare.firstFifthSeconds);
    state.counters["bare_upgrades_s"] = ratio(all.bare.opened, all.bare.waveSeconds);
    state.counters["web_logins_s"] = all.webLoginsPerSecond;
    state.counters["web_login_failed"] = all.webLoginFailures;
    state.counters["web_channels_s"] = ratio(all.web.opened, all.web.waveSeconds);
    state.counters["web_channel_failed"] = all.web.openFailures;
    state.counters["native_vs_bare_rate"]
        = ratio(ratio(all.native.opened, all.native.waveSeconds), ratio(all.bare.opened, all.bare.waveSeconds));
}
BENCHMARK(BM_LoginWave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleCpu(benchmark::State& state)
{
    const Figures* measured = measuredFor(state);
    if (measured == nullptr) {
        return;
    }
    const Figures& all = *measured;
    state.counters["seconds"] = settings().idleSeconds;
    state.counters["web_cpu_pct"] = all.web.idleCpuPercent;
    state.counters["web_main_cpu_pct"] = all.web.idleMainCpuPercent;
    state.counters["native_cpu_pct"] = all.native.idleCpuPercent;
    state.counters["native_main_cpu_pct"] = all.native.idleMainCpuPercent;
    state.counters["bare_cpu_pct"] = all.bare.idleCpuPercent;
    state.counters["web_vs_native"] = ratio(all.web.idleCpuPercent, all.native.idleCpuPercent);
    state.counters["web_freeze_ms"] = double(all.web.idleFreezeMs);
    state.counters["native_freeze_ms"] = double(all.native.idleFreezeMs);
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FanOutPerPost(benchmark::State& state)
{
    const Figures* measured = measuredFor(state);
    if (measured == nullptr) {
        return;
    }
    const Figures& all = *measured;
    state.counters["posts"] = settings().posts;
    state.counters["frame_bytes"] = all.frameBytes;
    const std::pair<const char*, const Side*> sides[]
        = { { "web", &all.web }, { "native", &all.native }, { "bare", &all.bare } };
    for (const auto& [name, side] : sides) {
        const std::string prefix(name);
        state.counters[prefix + "_main_ms"] = side->mainMsPerPost;
        state.counters[prefix + "_total_ms"] = side->totalMsPerPost;
        state.counters[prefix + "_delivery_ms"] = side->deliveryMsMedian;
        state.counters[prefix + "_delivery_max_ms"] = side->deliveryMsMax;
        state.counters[prefix + "_undelivered"] = side->postsUndelivered;
        state.counters[prefix + "_lost_while_held"] = side->lostWhileHeld;
        state.counters[prefix + "_held"] = side->heldAtPosts;
    }
    state.counters["web_freeze_ms"] = double(all.web.postFreezeMs);
    state.counters["native_freeze_ms"] = double(all.native.postFreezeMs);
    state.counters["web_vs_native_main"] = ratio(all.web.mainMsPerPost, all.native.mainMsPerPost);
    state.counters["web_vs_native_total"] = ratio(all.web.totalMsPerPost, all.native.totalMsPerPost);
    state.counters["web_vs_bare_total"] = ratio(all.web.totalMsPerPost, all.bare.totalMsPerPost);
    state.counters["native_vs_bare_total"] = ratio(all.native.totalMsPerPost, all.bare.totalMsPerPost);
    state.counters["web_vs_native_delivery"] = ratio(all.web.deliveryMsMedian, all.native.deliveryMsMedian);
    state.counters["web_vs_bare_delivery"] = ratio(all.web.deliveryMsMedian, all.bare.deliveryMsMedian);
}
BENCHMARK(BM_FanOutPerPost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MassClose(benchmark::State& state)
{
    const Figures* measured = measuredFor(state);
    if (measured == nullptr) {
        return;
    }
    const Figures& all = *measured;
    const std::pair<const char*, const Side*> sides[]
        = { { "web", &all.web }, { "native", &all.native }, { "bare", &all.bare } };
    std::map<std::string, double> medianBack;
    for (const auto& [name, side] : sides) {
        const std::string prefix(name);
        std::vector<double> back;
        std::vector<double> pingMax;
        int descriptorsLeft = 0;
        int pingsOverASecond = 0;
        qint64 freezeMs = 0;
        for (const ResetTry& reset : side->resets) {
            // Not back in time counts as the time waited.
            back.push_back(
                reset.descriptorsBackSeconds >= 0 ? reset.descriptorsBackSeconds : kDescriptorTimeoutMs / 1000.0);
            descriptorsLeft = std::max(descriptorsLeft, reset.descriptorsLeft);
            freezeMs = std::max(freezeMs, reset.freezeMs);
            if (reset.pingMaxMs >= 0) {
                pingMax.push_back(reset.pingMaxMs);
                pingsOverASecond += reset.pingMaxMs > 1000 || reset.isSurvivorLost ? 1 : 0;
            }
        }
        medianBack[prefix] = percentile(back, 0.5);
        state.counters[prefix + "_resets"] = double(side->resets.size());
        state.counters[prefix + "_fds_back_s"] = medianBack[prefix];
        state.counters[prefix + "_fds_back_max_s"] = back.empty() ? 0 : *std::max_element(back.begin(), back.end());
        state.counters[prefix + "_fds_left"] = descriptorsLeft;
        state.counters[prefix + "_freeze_ms"] = double(freezeMs);
        if (!pingMax.empty()) {
            // Of each reset the survivor's longest wait: their median and their maximum.
            state.counters[prefix + "_ping_wait_ms"] = percentile(pingMax, 0.5);
            state.counters[prefix + "_ping_wait_max_ms"] = *std::max_element(pingMax.begin(), pingMax.end());
            state.counters[prefix + "_resets_ping_over_1s"] = pingsOverASecond;
        }
    }
    state.counters["web_vs_native_fds_back"] = ratio(medianBack["web"], medianBack["native"]);
    state.counters["web_vs_bare_fds_back"] = ratio(medianBack["web"], medianBack["bare"]);
    state.counters["native_vs_bare_fds_back"] = ratio(medianBack["native"], medianBack["bare"]);
    state.counters["native_vs_bare_ping_wait"]
        = ratio(state.counters["native_ping_wait_max_ms"], state.counters["bare_ping_wait_max_ms"]);
}
BENCHMARK(BM_MassClose)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Room for every connection in this process, the server's and the bare broadcaster's, which
// inherit the limit: as root the hard limit is raised as well.
void raiseOpenFilesLimit(int connections)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = rlim_t(2 * connections + 4096);
    if (limit.rlim_max < wanted) {
        const rlimit raised { wanted, wanted };
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            return;
        }
    }
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace thousands_bench

int main(int argc, char** argv)
{
    using namespace thousands_bench;
    raiseOpenFilesLimit(settings().connections);
    // A peer that closed its end is counted, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread exists, so that the child starts clean.
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        return 1;
    }
    g_bare.id = fork();
    if (g_bare.id == 0) {
        ::close(channel[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        runBareBroadcaster(channel[1]);
    }
    ::close(channel[1]);
    g_bare.control = channel[0];

    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const BareCommand quit;
    writeAll(g_bare.control, &quit, sizeof(quit));
    ::close(g_bare.control);
    waitpid(g_bare.id, nullptr, 0);
    return 0;
}
