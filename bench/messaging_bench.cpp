// Text messages through the whole server, each figure beside its bare baselines in the same run:
//   fan-out: 1,000 logged-in loopback clients (plain TCP through a plain listener feeding the
//     server) are the members of one room; one of them posts a message, timed until the last
//     member has read the event of it. Every post takes turns with a trigger of each of two bare
//     Qt servers, one on a single thread and one on as many threads as the server has socket
//     workers, which write a frame of the event's size to 1,000 sockets, timed the same way.
//     The main thread's CPU time is taken around each post, up to the commit of its write.
//   sustained posting: 20 clients in a room of their own, each posting again as soon as its
//     previous post is answered; messages persisted per second, then the same rows inserted by
//     raw sqlite3 with the storage's pragmas in transactions of as many rows as the server put
//     in one commit on average. The rows are counted in the server's database after each run.
// The clients are raw non-blocking sockets served by epoll on threads of their own, which parse
// frame boundaries and type numbers and decode only the answers they must check.
//
// Flags: --fanout_posts=N (500), --posting_messages=N per run (10,000), --client_threads=N (4).
// The main thread's costs of a post, under callgrind:
//   valgrind --tool=callgrind --separate-threads=yes --toggle-collect='*awaitFanOutOfPost*'
//     ./messaging_bench --benchmark_filter=FanOut --fanout_posts=20
#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "DataFrame.h"
#include "Engine.h"
#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PingRequest.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomDao.h"
#include "RoomEngine.h"
#include "SQLiteDatabase.h"
#include "ServerPropertyEngine.h"
#include "SqliteBenchSupport.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "TcpListener.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserDao.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace client_server_protocol;

namespace {

// Size of the fan-out room and also the number of sockets opened to each bare server, so that a
// post and a trigger reach equally many readers.
constexpr int kMembers = 1000;
// Also the smallest number of messages a posting run may have, as each poster opens the run with
// one post of its own.
constexpr int kPosters = 20;
// The clients' threads; the summary shows how long after a bare server's last write its last
// frame was read, which tells whether they keep up.
int g_clientThreads = 4;
// Below the listeners' backlog, so that no SYN is dropped and retried a second later.
constexpr int kConnectChunk = 32;
// The server drops a connection that has sent nothing for 31.5 s.
constexpr qint64 kKeepAliveIntervalNanos = 10'000'000'000;
// Rounds whose figures are thrown away before the measured ones start.
constexpr int kWarmUpRounds = 20;
constexpr int kRoundTimeoutMs = 20000;
const QString kPassword = QStringLiteral("Bench-Password-1");

int g_fanOutPosts = 500;
int g_postingMessages = 10000;

// The steady clock is shared by all threads of the process, so a stamp taken on a reader or a
// shard can be subtracted from one taken on the main thread.
qint64 nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The clock may belong to another thread: readers and shards hand in the id they got from
// pthread_getcpuclockid. 2 s and 5 ns become 2,000,000,005.
qint64 cpuNanos(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The clock id means the calling thread, so this gives the main thread's time only when called on
// the main thread.
qint64 mainThreadCpuNanos()
{
    return cpuNanos(CLOCK_THREAD_CPUTIME_ID);
}

QByteArray frameOf(const NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

// Called on the main thread for opening posts and on the readers for the following ones; the
// static is initialised once even when several threads arrive together.
QByteArray postFrame(qint32 requestId, qint64 roomId)
{
    static const QByteArray properties = TextMessageProperties().toByteArray();
    return frameOf(CreateTextMessageRequest(
        requestId, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, benchText(), properties));
}

// A payload of the given size that reads as the given type and nothing more.
QByteArray fakeFrame(qint16 type, int frameSize)
{
    // The payload keeps at least the two bytes of the type, so a frame size below the header plus
    // two gives a frame larger than asked for.
    QByteArray payload(std::max(2, frameSize - DataFrame::kHeaderSize), 'x');
    // Little-endian, since onFrame reads the type that way on the receiving side.
    qToLittleEndian(type, payload.data());
    return DataFrame(payload).toByteArray();
}

// Whole frame or nothing: these sockets are non-blocking, and a frame cut in two would leave
// the peer waiting.
bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the whole benchmark.
        const ssize_t written = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The socket buffer is full. The calling thread sleeps until there is room or a second
            // has passed, then tries again from the first unsent byte.
            pollfd waiting { fd, POLLOUT, 0 };
            ::poll(&waiting, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

QString describe(const NetworkMessage* message)
{
    return message != nullptr ? message->toString() : QStringLiteral("an undecodable frame");
}

enum class Role { Member, Poster, Bare };
// A member or poster goes from Handshaking through LoggingIn to Ready as its answers arrive; a
// bare client starts out Ready. Closed is entered when a read finds the connection ended, and
// nothing is sent after it.
enum class State { Handshaking, LoggingIn, Ready, Closed };

// What the driver on the main thread and the reader threads share.
struct Progress {
    // Set before the first reader thread starts, since the readers post their wake-ups to it.
    QEventLoop* driverLoop = nullptr;

    // Every login ends in either this counter or loginFailed, so the driver waits for their sum to
    // reach 1,020 rather than for successes alone.
    std::atomic<int> loggedIn { 0 };
    std::atomic<int> loginFailed { 0 };
    std::atomic<int> disconnected { 0 };
    // How many readers have sent their share of the pings. pongsLeft alone could touch zero early,
    // when one reader's pings are all answered before another reader has begun.
    std::atomic<int> pingRounds { 0 };
    std::atomic<int> pongsLeft { 0 };

    // Fan-out: the events still to arrive, and the conditions of a round (all events, the answer).
    std::atomic<int> eventsLeft { 0 };
    // Set to 2 for a round, the last event and the answer, and to 1 for the first post, where only
    // the answer is awaited.
    std::atomic<int> conditionsLeft { 0 };
    // Written by the reader that takes eventsLeft to zero, before it meets the condition, so a
    // driver that sees the round done reads this round's stamp.
    std::atomic<qint64> lastEventNanos { 0 };
    // Sizes on the wire, header included, from which the bare servers' frames are made.
    std::atomic<int> eventFrameSize { 0 };
    std::atomic<int> responseFrameSize { 0 };

    // Sustained posting.
    qint64 postingRoomId = 0;
    // Posts still to be sent after each poster's first. For 10,000 messages it starts at 9,980;
    // the last 20 answers find nothing left and take it below zero, which ends the sending.
    std::atomic<int> postsToSend { 0 };
    // Counts answers, not sends, so zero means that no post is outstanding.
    std::atomic<int> postsLeft { 0 };

    std::atomic<int> failures { 0 };
    std::mutex errorMutex;
    QString firstError;

    // May be called on any thread. All failures are counted, but only the first text is kept,
    // since later ones are often consequences of it.
    void fail(const QString& error)
    {
        ++failures;
        const std::lock_guard<std::mutex> lock(errorMutex);
        if (firstError.isEmpty()) {
            firstError = error;
        }
    }

    // Queued, so the quit runs on the main thread inside its event loop. One that is delivered
    // while the loop is not in exec has no effect; waitUntil therefore checks its predicate before
    // it sleeps and again at each tick of the guard timer.
    void wakeDriver() { QMetaObject::invokeMethod(driverLoop, "quit", Qt::QueuedConnection); }

    // fetch_sub returns the value before the subtraction, so exactly one of the threads that meet
    // the conditions sees 1 and wakes the driver, whichever order the event and the answer come
    // in.
    void meetCondition()
    {
        if (conditionsLeft.fetch_sub(1) == 1) {
            wakeDriver();
        }
    }
};

// Owned by one ReaderThread and touched on its thread. The main thread knows just the descriptor,
// through which it sends the opening posts and the triggers.
struct Client {
    int fd = -1;
    Role role = Role::Member;
    State state = State::Ready;
    QString userName;
    // Numbers the requests the reader itself sends: 1 for the handshake, 2 for the login, then a
    // poster's follow-up posts.
    qint32 lastRequestId = 0;
    // The start of a frame that has not fully arrived.
    std::vector<char> partial;
};

// One thread of clients: an epoll loop over their sockets and an eventfd that brings commands
// from the driver.
class ReaderThread {
public:
    explicit ReaderThread(Progress* progress, quint16 serverPort)
        : m_progress(progress)
        , m_serverPort(serverPort)
        , m_epoll(epoll_create1(EPOLL_CLOEXEC))
        , m_wakeUp(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        epoll_event event {};
        event.events = EPOLLIN;
        // A null pointer marks the eventfd; run() tells commands from sockets by it.
        event.data.ptr = nullptr;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeUp, &event);
        // Started in the body, when every member is initialised, because run() uses them at once.
        m_thread = std::thread([this] { run(); });
        pthread_setname_np(m_thread.native_handle(), "bench-client");
        // Lets the main thread read this thread's CPU time from outside while it runs.
        pthread_getcpuclockid(m_thread.native_handle(), &m_cpuClock);
    }

    // The stop flag is set by a command, so it changes on the thread that reads it, after all
    // commands posted earlier. The clients and descriptors are released only once the thread has
    // been joined.
    ~ReaderThread()
    {
        post([this] { m_isStopping = true; });
        m_thread.join();
        for (Client* client : m_clients) {
            ::close(client->fd);
            delete client;
        }
        ::close(m_wakeUp);
        ::close(m_epoll);
    }

    ReaderThread(const ReaderThread&) = delete;
    ReaderThread& operator=(const ReaderThread&) = delete;

    // Callable from any thread; commands run on the reader's thread in the order posted. The
    // eventfd is written after the command is in the list, so a woken reader finds it there.
    void post(std::function<void()> command)
    {
        {
            const std::lock_guard<std::mutex> lock(m_commandMutex);
            m_commands.push_back(std::move(command));
        }
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeUp, &one, sizeof(one));
    }

    // Takes the socket; a member or poster logs in at once.
    void add(int fd, Role role, const QString& userName)
    {
        post([this, fd, role, userName] {
            auto* client
                = new Client { fd, role, role == Role::Bare ? State::Ready : State::Handshaking, userName, 0, {} };
            m_clients.push_back(client);
            epoll_event event {};
            event.events = EPOLLIN;
            event.data.ptr = client;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
            // Starts the chain for members and posters: the handshake goes out here, its answer
            // makes onFrame send the login, and onLoginResponse marks the client Ready. A bare
            // client sends nothing of its own.
            if (role != Role::Bare) {
                send(client,
                    frameOf(HandshakeRequest(
                        ++client->lastRequestId, 21, HostPort(QStringLiteral("127.0.0.1"), m_serverPort), {})));
            }
        });
    }

    qint64 cpuNanos() const { return ::cpuNanos(m_cpuClock); }

    // Pings every logged-in client once; the driver waits for the answers.
    void pingAll()
    {
        post([this] {
            const QByteArray ping = frameOf(PingRequest(0, QDateTime::currentMSecsSinceEpoch(), 0));
            for (Client* client : m_clients) {
                if (client->role != Role::Bare && client->state == State::Ready) {
                    // Counted before the send and on the thread that will read the answer, so the
                    // answer cannot be subtracted first.
                    ++m_progress->pongsLeft;
                    send(client, ping);
                }
            }
            // Raised after the loop, so once the driver sees a round from every reader, all pings
            // are already included in pongsLeft.
            ++m_progress->pingRounds;
            m_progress->wakeDriver();
        });
    }

private:
    // One 256 KiB buffer serves all clients of the thread, as each read is handled to the end
    // before the next. The sockets are registered level-triggered, so bytes left by a full buffer
    // are reported again by the next epoll_wait.
    void run()
    {
        std::vector<char> buffer(256 * 1024);
        epoll_event events[256];
        while (!m_isStopping) {
            // An interrupted wait returns -1, which skips the loop below and simply waits again.
            const int count = epoll_wait(m_epoll, events, 256, -1);
            for (int i = 0; i < count; ++i) {
                if (events[i].data.ptr == nullptr) {
                    runCommands();
                } else {
                    onReadable(static_cast<Client*>(events[i].data.ptr), &buffer);
                }
            }
        }
    }

    // The eventfd is emptied before the list is taken. In the opposite order, a command posted in
    // between would have its wake-up swallowed and would lie there until the next post.
    void runCommands()
    {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeUp, &count, sizeof(count));
        std::vector<std::function<void()>> commands;
        {
            const std::lock_guard<std::mutex> lock(m_commandMutex);
            commands.swap(m_commands);
        }
        // Run outside the lock, so that posting threads are not held up while sockets are written.
        for (const auto& command : commands) {
            command();
        }
    }

    void onReadable(Client* client, std::vector<char>* buffer)
    {
        const ssize_t received = ::recv(client->fd, buffer->data(), buffer->size(), 0);
        if (received <= 0) {
            if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
                return;
            }
            // Zero bytes mean the peer closed. The socket leaves the epoll set, which would
            // otherwise report it endlessly, but its descriptor stays open until the destructor:
            // the main thread may still hold the number, and it must not be reused for another
            // connection meanwhile.
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, client->fd, nullptr);
            client->state = State::Closed;
            ++m_progress->disconnected;
            m_progress->wakeDriver();
            return;
        }
        const char* data = buffer->data();
        size_t size = size_t(received);
        // Mostly whole frames arrive and are parsed where they lie; a split one is kept.
        if (!client->partial.empty()) {
            // The new bytes join the kept ones, and parsing moves to the joined copy, so data then
            // points into partial and no longer into the shared buffer.
            client->partial.insert(client->partial.end(), data, data + size);
            data = client->partial.data();
            size = client->partial.size();
        }
        size_t at = 0;
        while (size - at >= size_t(DataFrame::kHeaderSize)) {
            // The header holds the payload's length at offset 8. With a length of 100 the frame
            // takes kHeaderSize + 100 bytes; if fewer are there, the loop stops and the rest waits
            // for the next read.
            const qint32 length = qFromLittleEndian<qint32>(data + at + 8);
            const size_t frameSize = size_t(DataFrame::kHeaderSize) + size_t(length);
            if (size - at < frameSize) {
                break;
            }
            onFrame(client, data + at + DataFrame::kHeaderSize, length, int(frameSize));
            at += frameSize;
        }
        // Keeps the unparsed tail. If partial was in use, data points into it, so the parsed front
        // is erased instead of assigning the vector from itself. With 100 bytes kept and 700
        // received, a whole frame of 600 is handled and 200 stay.
        if (client->partial.empty()) {
            client->partial.assign(data + at, data + size);
        } else {
            client->partial.erase(client->partial.begin(), client->partial.begin() + qsizetype(at));
        }
    }

    // The payload points into the receive buffer or into partial and is valid for this call only;
    // the handlers that decode it make their own copy.
    void onFrame(Client* client, const char* payload, qint32 length, int frameSize)
    {
        if (length < 2) {
            return;
        }
        qint16 type = qFromLittleEndian<qint16>(payload);
        // A compressed message starts with a mark, and its real type follows in the next two
        // bytes. The type can thus be told without decompressing.
        if (type == qint16(NetworkMessageType::NetworkMessageWithCompressedArgsDataMark) && length >= 4) {
            type = qFromLittleEndian<qint16>(payload + 2);
        }
        switch (type) {
        case NetworkMessageType::HandshakeResponse:
            if (client->state == State::Handshaking) {
                client->state = State::LoggingIn;
                send(client,
                    frameOf(LoginRequest(
                        ++client->lastRequestId, client->userName, kPassword, ClientType::Windows, {}, false)));
            }
            break;
        case NetworkMessageType::LoginResponse:
            onLoginResponse(client, payload, length);
            break;
        case NetworkMessageType::PingResponse:
            if (m_progress->pongsLeft.fetch_sub(1) == 1) {
                m_progress->wakeDriver();
            }
            break;
        case NetworkMessageType::TextMessageCreatedEvent:
            // Posters are left out: events of the posting room would otherwise count towards a
            // fan-out round.
            if (client->role != Role::Poster) {
                m_progress->eventFrameSize.store(frameSize, std::memory_order_relaxed);
                // Readers on all threads subtract from one counter, and the one that sees 1 holds
                // the round's last event. Events beyond the expected number take it below zero
                // without meeting the condition twice.
                if (m_progress->eventsLeft.fetch_sub(1) == 1) {
                    m_progress->lastEventNanos = nowNanos();
                    m_progress->meetCondition();
                }
            }
            break;
        case NetworkMessageType::CreateTextMessageResponse:
            onPostResponse(client, payload, length, frameSize);
            break;
        default:
            break;
        }
    }

    // The cast relies on onFrame having checked the type. A refused or undecodable answer is
    // recorded as an error before loginFailed rises, so the driver finds the reason when the
    // logins are complete.
    void onLoginResponse(Client* client, const char* payload, qint32 length)
    {
        const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(QByteArray(payload, length)));
        const auto* response = static_cast<const LoginResponse*>(message.get());
        if (response != nullptr && response->status() == LoginResponseStatus::Success) {
            client->state = State::Ready;
            ++m_progress->loggedIn;
        } else {
            m_progress->fail(QStringLiteral("login of %1: %2").arg(client->userName, describe(response)));
            ++m_progress->loginFailed;
        }
        m_progress->wakeDriver();
    }

    void onPostResponse(Client* client, const char* payload, qint32 length, int frameSize)
    {
        // The bare server's answer is filler behind a type number, so it must not be decoded; its
        // arrival is all that counts.
        if (client->role == Role::Bare) {
            m_progress->meetCondition();
            return;
        }
        const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(QByteArray(payload, length)));
        const auto* response = static_cast<const CreateTextMessageResponse*>(message.get());
        // A rejected post is recorded but still counted as answered below, so the round or run
        // ends promptly and the driver learns of it from failures.
        if (response == nullptr || response->createdTextMessageId() <= 0) {
            m_progress->fail(QStringLiteral("post of %1: %2").arg(client->userName, describe(response)));
        }
        if (client->role == Role::Member) {
            m_progress->responseFrameSize.store(frameSize, std::memory_order_relaxed);
            m_progress->meetCondition();
            return;
        }
        // Claims one of the remaining posts before sending it, so the posters together never send
        // more than planned: a value of 1 before the subtraction still sends, 0 does not. This
        // keeps one post outstanding for each poster until the supply ends.
        if (m_progress->postsToSend.fetch_sub(1) > 0) {
            send(client, postFrame(++client->lastRequestId, m_progress->postingRoomId));
        }
        if (m_progress->postsLeft.fetch_sub(1) == 1) {
            m_progress->wakeDriver();
        }
    }

    // For the reader's own thread, as it reads the client's state. A failed send is recorded and
    // the client left as it is; the end of its connection is noticed by onReadable.
    void send(Client* client, const QByteArray& frame)
    {
        if (client->state != State::Closed && !sendAll(client->fd, frame)) {
            m_progress->fail(
                QStringLiteral("send to the server failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        }
    }

    Progress* const m_progress;
    const quint16 m_serverPort;
    const int m_epoll;
    const int m_wakeUp;
    // Needs no atomic: after construction it is written and read on the reader's thread alone.
    bool m_isStopping = false;
    std::mutex m_commandMutex;
    std::vector<std::function<void()>> m_commands;
    std::vector<Client*> m_clients;
    std::thread m_thread;
    clockid_t m_cpuClock {};
};

// One thread of a bare Qt server and the sockets it serves.
class BareShard : public QObject {
public:
    // The thread starts with an event loop of its own, but the shard still belongs to its
    // creator's thread until the owner moves it over.
    BareShard()
    {
        m_thread.setObjectName(QStringLiteral("bench-bare"));
        m_thread.start();
    }

    // Runs on the main thread. The event loop must have ended before the QThread member is
    // destroyed.
    ~BareShard() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    QThread* ownThread() { return &m_thread; }
    // Atomic because the main thread reads it after a round while the shard's thread is the one
    // writing.
    std::atomic<qint64> lastWriteNanos { 0 };
    std::function<void(QTcpSocket*)> onTrigger;

    qint64 cpuNanos() const { return ::cpuNanos(m_cpuClock); }

    // On the shard's thread.
    void start() { pthread_getcpuclockid(pthread_self(), &m_cpuClock); }

    // Must run on the shard's thread, so that the socket and its notifier live there and are
    // served by that event loop.
    void add(qintptr descriptor)
    {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_sockets.push_back(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            m_inBuffer.append(socket->readAll());
            // Goes on until readFrom yields nothing more, so triggers that arrive together are
            // each answered.
            while (!DataFrame::readFrom(&m_inBuffer, 1024 * 1024).isNull()) {
                onTrigger(socket);
            }
        });
    }

    void writeToEverySocket(const QByteArray& frame)
    {
        for (QTcpSocket* socket : m_sockets) {
            socket->write(frame);
            // Pushes the frame to the kernel now; otherwise the bytes would wait in Qt's buffer
            // for the event loop to return, after all the other sockets.
            socket->flush();
        }
        // Stamped after the last flush, as the base for the readers' lag.
        lastWriteNanos = nowNanos();
    }

private:
    QThread m_thread;
    clockid_t m_cpuClock {};
    std::vector<QTcpSocket*> m_sockets;
    // One buffer for all sockets of the shard. This holds because a single client per bare server
    // sends triggers and bare clients are not pinged; frames from two senders would get mixed up
    // in it.
    QByteArray m_inBuffer;
};

// A bare Qt server whose sockets are dealt out in turn to threads of its own (on the main thread
// their notifiers would weigh on every turn of the server's event loop); only its listener is
// on the main thread. A frame on
// any socket is a trigger: its thread asks each other thread, by one queued call, to write the
// event frame to its sockets, flushing each at once, writes it to its own, then the answer
// frame to the sender.
class BareFanOutServer : public QTcpServer {
public:
    // Each shard is moved to its thread before it gets any call. The blocking start makes sure its
    // CPU clock is known before cpuNanos can ask for it, and listening comes last, so a first
    // connection finds every shard ready.
    explicit BareFanOutServer(int threadCount)
    {
        for (int i = 0; i < threadCount; ++i) {
            auto* shard = new BareShard;
            shard->moveToThread(shard->ownThread());
            QMetaObject::invokeMethod(
                shard, [shard] { shard->start(); }, Qt::BlockingQueuedConnection);
            shard->onTrigger = [this, shard](QTcpSocket* trigger) { fanOut(shard, trigger); };
            m_shards.push_back(shard);
        }
        listen(QHostAddress::LocalHost, 0);
    }

    ~BareFanOutServer() override
    {
        close();
        for (BareShard* shard : m_shards) {
            // The sockets are deleted on the thread they live on, as Qt requires, and the blocking
            // call waits for that. Only then does the shard's destructor stop the thread.
            QMetaObject::invokeMethod(
                shard, [shard] { qDeleteAll(shard->children()); }, Qt::BlockingQueuedConnection);
            delete shard;
        }
    }

    int threadCount() const { return int(m_shards.size()); }
    int socketCount() const { return m_accepted; }

    // The shards finish at different times; the latest stamp is the server's last write.
    qint64 lastWriteNanos() const
    {
        qint64 last = 0;
        for (const BareShard* shard : m_shards) {
            last = std::max<qint64>(last, shard->lastWriteNanos);
        }
        return last;
    }

    qint64 cpuNanos() const
    {
        qint64 sum = 0;
        for (const BareShard* shard : m_shards) {
            sum += shard->cpuNanos();
        }
        return sum;
    }

    // Before the first trigger; the shards read them only while fanning out.
    void setFrames(const QByteArray& event, const QByteArray& answer)
    {
        m_event = event;
        m_answer = answer;
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Deals the sockets out in turn: with 4 shards, sockets 0, 4 and 8 go to shard 0, and
        // 1,000 sockets make 250 each. The descriptor is passed on raw, so no socket object is
        // created on the main thread.
        BareShard* shard = m_shards[size_t(m_accepted) % m_shards.size()];
        QMetaObject::invokeMethod(
            shard, [shard, descriptor] { shard->add(descriptor); }, Qt::BlockingQueuedConnection);
        // Raised after the blocking add, so a counted socket is already set up on its shard and
        // will be part of the next fan-out.
        ++m_accepted;
    }

private:
    // Runs on the thread of the shard whose socket was triggered. The other shards are asked
    // first, so they write while this one does. The answer follows this shard's own writes, but
    // other shards may still be busy then. With one shard nothing is queued.
    void fanOut(BareShard* own, QTcpSocket* trigger)
    {
        for (BareShard* shard : m_shards) {
            if (shard != own) {
                QMetaObject::invokeMethod(shard, [this, shard] { shard->writeToEverySocket(m_event); });
            }
        }
        own->writeToEverySocket(m_event);
        trigger->write(m_answer);
        trigger->flush();
    }

    std::vector<BareShard*> m_shards;
    std::atomic<int> m_accepted { 0 };
    QByteArray m_event;
    QByteArray m_answer;
};

// The server's commits, so that the raw baseline can put as many rows in one transaction.
qint64 g_commits = 0;

int onCommit(void*)
{
    // Returning anything but zero would make SQLite turn the commit into a rollback.
    ++g_commits;
    return 0;
}

// The whole set-up, built before the first benchmark and kept for all of them.
class World {
public:
    // The order matters: the driver loop is known before any reader can wake it, users and rooms
    // are stored before the server starts, and the readers come last, when the listener's port is
    // known.
    World()
    {
        m_progress.driverLoop = &m_driverLoop;
        // Ends the driver loop every 100 ms, so that waitUntil checks its predicate and its time
        // limit even when no reader wakes it.
        m_guard.setInterval(100);
        QObject::connect(&m_guard, &QTimer::timeout, &m_driverLoop, &QEventLoop::quit);
        m_storage = new StorageImpl(m_dir.filePath(QStringLiteral("bench.db")), nullptr);
        m_engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(m_storage, nullptr), nullptr);
        m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        prepareUsersAndRooms();
        prepareRawDatabase();
        // The statement is prepared merely to reach the connection's handle. The hook belongs to
        // the connection, so it stays when the statement is finalised.
        sqlite3_stmt* probe = m_storage->statementCache()->database()->prepareStmt(QStringLiteral("SELECT 1"));
        sqlite3_commit_hook(sqlite3_db_handle(probe), &onCommit, nullptr);
        sqlite3_finalize(probe);

        m_server = std::make_unique<PelgarServer>(
            PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, QString(), 1800, 604800),
            m_engine.get(), nullptr);
        m_processor = new NetworkMessageProcessor(m_server.get(), m_server.get());
        m_plainListener
            = std::make_unique<TcpListener>(HostPort(QStringLiteral("127.0.0.1"), 0), QSslCertificate(), QSslKey());
        // Sockets accepted by the plain listener enter the server's own pool, and from there on
        // are handled like any other connection.
        QObject::connect(m_plainListener.get(), &TcpListener::newConnection, m_server->tcpConnectionPool(),
            qOverload<QTcpSocket*>(&TcpConnectionPool::createConnection));
        for (int i = 0; i < g_clientThreads; ++i) {
            m_readers.push_back(std::make_unique<ReaderThread>(&m_progress, quint16(m_plainListener->serverPort())));
        }
    }

    // Tears down from the users to the used: the readers, which write to the progress and hold the
    // client sockets, then the bare servers, then the listener that feeds the server's pool, then
    // the server, and last the engine beneath it.
    ~World()
    {
        m_readers.clear();
        m_bareServers.clear();
        m_plainListener.reset();
        m_server.reset();
        m_engine.reset();
    }

    Progress& progress() { return m_progress; }
    StorageImpl* storage() const { return m_storage; }
    const QString& rawDatabasePath() const { return m_rawDatabasePath; }
    qint64 fanOutRoomId() const { return m_fanOutRoomId; }
    qint64 postingRoomId() const { return m_postingRoomId; }
    // Valid only after connectEveryone has opened the members' sockets.
    int firstMemberFd() const { return m_memberFds.front(); }
    const std::vector<int>& posterFds() const { return m_posterFds; }
    // The bare server on one thread, then the one on as many threads as the server's socket
    // workers, each with the socket of the client that triggers it.
    const std::vector<std::pair<BareFanOutServer*, int>>& bares() const { return m_bares; }
    const std::vector<qint64>& posterUserIds() const { return m_posterUserIds; }

    // Connects and logs in every client once; false with the reason in the progress.
    bool connectEveryone()
    {
        // Both benchmarks call this; the second call does no work and reports whether anything has
        // failed so far.
        if (m_isConnected) {
            return m_progress.failures == 0;
        }
        m_isConnected = true;
        const qint64 start = nowNanos();
        m_memberFds = connectClients(quint16(m_plainListener->serverPort()), kMembers, Role::Member,
            QStringLiteral("member%1"), [this] { return m_server->tcpConnectionPool()->connectionCount(); });
        m_posterFds = connectClients(quint16(m_plainListener->serverPort()), kPosters, Role::Poster,
            QStringLiteral("poster%1"), [this] { return m_server->tcpConnectionPool()->connectionCount(); });
        // Keeps clients alive while waiting, since those logged in first could otherwise sit idle
        // past the server's limit before the last one is in.
        const bool loggedIn = waitUntil(
            [this] { return m_progress.loggedIn + m_progress.loginFailed == kMembers + kPosters; }, 600000, true);
        if (!loggedIn || m_progress.loginFailed != 0) {
            m_progress.fail(
                QStringLiteral("%1 of %2 clients logged in").arg(int(m_progress.loggedIn)).arg(kMembers + kPosters));
            return false;
        }
        std::printf(
            "%d clients connected and logged in in %.1f s\n", kMembers + kPosters, double(nowNanos() - start) / 1e9);
        // The roommates' presence events of the last logins drain.
        settle(500);
        for (const int threads : { 1, QThread::idealThreadCount() }) {
            auto* bare = new BareFanOutServer(threads);
            m_bareServers.emplace_back(bare);
            // Bare sockets are opened after all logins, and just the first of them will send
            // triggers.
            const std::vector<int> fds = connectClients(
                bare->serverPort(), kMembers, Role::Bare, QString(), [bare] { return bare->socketCount(); });
            m_bares.emplace_back(bare, fds.front());
        }
        // Opening the bare sockets took time without traffic to the real server, so measuring
        // starts from fresh connections. An unanswered ping counts as a failure and shows in the
        // result below.
        keepAlive();
        return m_progress.failures == 0;
    }

    qint64 clientCpuNanos() const
    {
        qint64 sum = 0;
        for (const auto& reader : m_readers) {
            sum += reader->cpuNanos();
        }
        return sum;
    }

    // Pings every logged-in client when the last ping is getting old; between measurements only.
    void keepAliveIfDue()
    {
        // The stamp starts at zero, so this can ping before anyone has logged in; then no pings
        // are sent and the wait ends as soon as the readers have reported.
        if (nowNanos() - m_lastKeepAliveNanos > kKeepAliveIntervalNanos) {
            keepAlive();
        }
    }

    // Runs the event loop until the predicate holds or the time is up; the readers wake it.
    bool waitUntil(const std::function<bool()>& isDone, int timeoutMs, bool keepsAlive = false)
    {
        // The predicate runs on the main thread, first at once and then after each wake-up or
        // guard tick, so a timeout may be noticed about 100 ms late. The server works in the same
        // event loop meanwhile.
        QElapsedTimer elapsed;
        elapsed.start();
        while (!isDone()) {
            if (elapsed.elapsed() > timeoutMs) {
                m_guard.stop();
                return false;
            }
            if (keepsAlive) {
                // This may wait in a nested waitUntil, but that one does not keep alive itself, so
                // the nesting ends there.
                keepAliveIfDue();
            }
            // Restarted each time: a keep-alive above waits, and stops the guard, too.
            m_guard.start();
            m_driverLoop.exec();
        }
        m_guard.stop();
        return true;
    }

    // Waits the full time without a condition, letting the server on this thread work on.
    void settle(int ms)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Lets the main thread commit the transaction of its last turn.
    void awaitCommit()
    {
        const storage_impl::TransactionAutomator* automator = m_storage->statementCache()->transactionAutomator();
        // The commit comes in a later turn of the event loop, so turns are run until it is done.
        // These turns count in the main thread's CPU time.
        while (automator->isTransactionPending()) {
            QCoreApplication::processEvents();
        }
    }

    qint64 countMessages(qint64 roomId) const
    {
        // Reads over a connection of its own, which sees committed rows only, so awaitCommit must
        // come first. A failed query gives -1.
        RawConnection connection(m_storage->databaseFilePathName());
        sqlite3_stmt* count = connection.prepare("SELECT COUNT(*) FROM TEXT_MESSAGE WHERE ROOM_ID = ?");
        sqlite3_bind_int64(count, 1, roomId);
        return sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    }

private:
    void prepareUsersAndRooms()
    {
        UserEngine* users = m_engine->userEngine();
        // Computed once and shared by all users, who have the same password.
        const QString hash = User::passwordHashFromPassword(kPassword);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        auto createRoom = [&](const QString& prefix, int count, std::vector<qint64>* ids) {
            const qint64 roomId = m_engine->roomEngine()->nextRoomId();
            UserToRoomRelationSet relations;
            for (int i = 0; i < count; ++i) {
                const qint64 userId = users->nextUserId();
                // Names are numbered from 0 within each room, member0 to member999, and
                // connectClients numbers its logins the same way. The two patterns must stay equal
                // or the logins fail.
                users->createUser(
                    User(userId, prefix.arg(i), hash, UserStatus::Active, false, UserProperties(), now, now));
                relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
                ids->push_back(userId);
            }
            m_engine->roomEngine()->createRoom(
                Room(roomId, RoomType::Public, prefix.arg(QString()), RoomProperties(), now, now), relations);
            return roomId;
        };
        std::vector<qint64> memberIds;
        m_fanOutRoomId = createRoom(QStringLiteral("member%1"), kMembers, &memberIds);
        m_postingRoomId = createRoom(QStringLiteral("poster%1"), kPosters, &m_posterUserIds);
        // A plain field is enough, as it is set before the first reader thread exists.
        m_progress.postingRoomId = m_postingRoomId;
        awaitCommit();
    }

    // The baseline's own file with the storage's schema and the posters' rows, so that the raw
    // inserts meet the same foreign keys.
    void prepareRawDatabase()
    {
        m_rawDatabasePath = m_dir.filePath(QStringLiteral("raw.db"));
        StorageImpl storage(m_rawDatabasePath, nullptr);
        for (const qint64 userId : m_posterUserIds) {
            // These names carry the user id and so differ from the server's; for the foreign keys
            // only the ids have to match.
            storage.userDao()->insertOrReplaceUser(User(userId, QStringLiteral("poster%1").arg(userId),
                QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 1, 1));
        }
        storage.roomDao()->insertOrReplaceRoom(
            Room(m_postingRoomId, RoomType::Public, QStringLiteral("posters"), RoomProperties(), 1, 1));
        for (const qint64 userId : m_posterUserIds) {
            storage.userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, m_postingRoomId, UserToRoomRelationProperties()));
        }
        endBenchTurn(&storage);
    }

    // Opens the sockets a chunk at a time, each chunk accepted before the next, and hands them
    // to the readers in turn.
    std::vector<int> connectClients(
        quint16 port, int count, Role role, const QString& userNamePattern, const std::function<int()>& accepted)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> fds;
        size_t handedOut = 0;
        // The pool already holds the members when the posters connect, so arrivals are counted
        // from here: 1,000 before, 1,020 after.
        const int acceptedBefore = accepted();
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // The sockets do not block, so a connection still in progress is the normal case and
            // not a failure.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
                && errno != EINPROGRESS) {
                m_progress.fail(QStringLiteral("connect: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            }
            fds.push_back(fd);
            // Goes on opening until a chunk is full or the last socket is reached. 1,000 sockets
            // make 31 chunks of 32 and a last one of 8; the 20 posters form a single short chunk.
            if (fds.size() - handedOut < size_t(kConnectChunk) && i != count - 1) {
                continue;
            }
            // The listeners accept on this very thread, so it must run the event loop here;
            // sleeping would stop the connections it waits for.
            while (accepted() < acceptedBefore + int(fds.size())) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                keepAliveIfDue();
            }
            for (; handedOut < fds.size(); ++handedOut) {
                const QString userName
                    = userNamePattern.isEmpty() ? QString() : userNamePattern.arg(qulonglong(handedOut));
                // In turn again: with 4 readers, socket 5 goes to reader 1. From here on the
                // reader owns the descriptor and closes it.
                m_readers[handedOut % m_readers.size()]->add(fds[handedOut], role, userName);
            }
        }
        return fds;
    }

    void keepAlive()
    {
        // Stamped before the pings, so the age is measured from the earliest moment one may have
        // been sent.
        m_lastKeepAliveNanos = nowNanos();
        m_progress.pingRounds = 0;
        for (const auto& reader : m_readers) {
            reader->pingAll();
        }
        // Both parts are needed: all readers have sent their pings, and no answer is outstanding.
        if (!waitUntil(
                [this] { return m_progress.pingRounds == g_clientThreads && m_progress.pongsLeft <= 0; }, 60000)) {
            m_progress.fail(QStringLiteral("%1 pings unanswered").arg(int(m_progress.pongsLeft)));
        }
    }

    // Declared first and so destroyed last, after everything that has a file open in it.
    QTemporaryDir m_dir;
    Progress m_progress;
    QEventLoop m_driverLoop;
    QTimer m_guard;
    StorageImpl* m_storage = nullptr;
    QString m_rawDatabasePath;
    std::unique_ptr<engine_impl::EngineImpl> m_engine;
    std::unique_ptr<PelgarServer> m_server;
    NetworkMessageProcessor* m_processor = nullptr;
    std::unique_ptr<TcpListener> m_plainListener;
    std::vector<std::unique_ptr<BareFanOutServer>> m_bareServers;
    std::vector<std::pair<BareFanOutServer*, int>> m_bares;
    std::vector<std::unique_ptr<ReaderThread>> m_readers;
    qint64 m_fanOutRoomId = 0;
    qint64 m_postingRoomId = 0;
    std::vector<qint64> m_posterUserIds;
    std::vector<int> m_memberFds;
    std::vector<int> m_posterFds;
    bool m_isConnected = false;
    qint64 m_lastKeepAliveNanos = 0;
};
// Set by main for the time the benchmarks run, null otherwise.
World* g_world = nullptr;

struct RoundFigures {
    double latencyMs = 0;
    // For a bare round this is the CPU time of all the server's threads, not of the main thread.
    double mainCpuUs = 0;
    double clientCpuUs = 0;
    // Bare rounds: how long after the server's last write the last client read.
    double readerLagUs = 0;
};

// One post through the server, from the request's write until every member has read the event
// and the answer is back; the main thread's CPU time runs on until the post's commit.
[[gnu::noinline]] bool awaitFanOutOfPost(int expectedEvents, qint32 requestId, RoundFigures* figures)
{
    Progress& progress = g_world->progress();
    const QByteArray frame = postFrame(requestId, g_world->fanOutRoomId());
    // The counters are set before the request is written, since the readers may report events
    // while this thread is still here.
    progress.eventsLeft = expectedEvents;
    progress.conditionsLeft = 2;
    const qint64 clientCpuStart = g_world->clientCpuNanos();
    const qint64 start = nowNanos();
    sendAll(g_world->firstMemberFd(), frame);
    // Taken after the send, so the client's own system call does not count as work of the server,
    // while the latency, started before it, does include it.
    const qint64 cpuStart = mainThreadCpuNanos();
    const bool isDone = g_world->waitUntil([&progress] { return progress.conditionsLeft <= 0; }, kRoundTimeoutMs);
    g_world->awaitCommit();
    figures->mainCpuUs = double(mainThreadCpuNanos() - cpuStart) / 1e3;
    figures->clientCpuUs = double(g_world->clientCpuNanos() - clientCpuStart) / 1e3;
    // Ends at the last event, even if the answer came later. After a timeout the stamp is that of
    // an earlier round, so the figure means something only when the result is true.
    figures->latencyMs = double(progress.lastEventNanos - start) / 1e6;
    return isDone;
}

// The same for a bare server; the CPU time is that of all its threads.
[[gnu::noinline]] bool awaitFanOutOfBareTrigger(
    const std::pair<BareFanOutServer*, int>& bare, int expectedEvents, RoundFigures* figures)
{
    Progress& progress = g_world->progress();
    // The content is ignored; any whole frame sets off a fan-out.
    static const QByteArray trigger = DataFrame(QByteArray(16, 't')).toByteArray();
    progress.eventsLeft = expectedEvents;
    progress.conditionsLeft = 2;
    const qint64 clientCpuStart = g_world->clientCpuNanos();
    const qint64 start = nowNanos();
    const qint64 cpuStart = bare.first->cpuNanos();
    sendAll(bare.second, trigger);
    const bool isDone = g_world->waitUntil([&progress] { return progress.conditionsLeft <= 0; }, kRoundTimeoutMs);
    figures->mainCpuUs = double(bare.first->cpuNanos() - cpuStart) / 1e3;
    figures->clientCpuUs = double(g_world->clientCpuNanos() - clientCpuStart) / 1e3;
    figures->latencyMs = double(progress.lastEventNanos - start) / 1e6;
    // May come out slightly negative, since the write is stamped after the flush returns, when a
    // reader may already have the frame.
    figures->readerLagUs = double(progress.lastEventNanos - bare.first->lastWriteNanos()) / 1e3;
    return isDone;
}

void skip(benchmark::State& state, const QString& why)
{
    state.SkipWithError(why.toStdString().c_str());
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // Nearest rank: of 500 values, a share of 0.99 gives ceil(495) - 1 = 494, the 495th smallest.
    // The share must be above zero, or the subtraction wraps round.
    const size_t index = std::min(values.size() - 1, size_t(std::ceil(share * double(values.size()))) - 1);
    return values[index];
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    return values.empty() ? 0 : sum / double(values.size());
}

// The rounds of one server, ours or bare.
struct FanOutSeries {
    // One entry per round in each, at the same index. The reader lag is evaluated for the bare
    // servers only.
    std::vector<double> latencyMs, cpuUs, clientCpuUs, readerLagUs;

    void add(const RoundFigures& round)
    {
        latencyMs.push_back(round.latencyMs);
        cpuUs.push_back(round.mainCpuUs);
        clientCpuUs.push_back(round.clientCpuUs);
        readerLagUs.push_back(round.readerLagUs);
    }
    double p50() const { return percentile(latencyMs, 0.5); }
    double p99() const { return percentile(latencyMs, 0.99); }
};

struct FanOutSummary {
    // Set after the last round; an aborted benchmark leaves it false and the summary leaves the
    // section out.
    bool isValid = false;
    int events = 0;
    int eventFrameSize = 0;
    FanOutSeries ours;
    // Per bare server, in the order of World::bares.
    std::vector<FanOutSeries> bare;
    std::vector<int> bareThreads;
};
FanOutSummary g_fanOut;

struct PostingSummary {
    bool isValid = false;
    // One entry per run, at the same index in all four.
    std::vector<double> ourRates, rawRates, batches, mainCpuUs;
    qint64 verifiedRows = 0;
};
PostingSummary g_posting;

// The first post shows how many events one post brings and how large they are: the bare server
// writes frames of that size.
bool warmUpFanOut(benchmark::State& state, int* expectedEvents, qint32* requestId)
{
    Progress& progress = g_world->progress();
    // Far more than can arrive, so the counter does not reach zero and the difference tells how
    // many events came: 1,000 events leave 1,073,740,824.
    progress.eventsLeft = 1 << 30;
    progress.conditionsLeft = 1;
    sendAll(g_world->firstMemberFd(), postFrame(++*requestId, g_world->fanOutRoomId()));
    const bool isAnswered = g_world->waitUntil([&progress] { return progress.conditionsLeft <= 0; }, kRoundTimeoutMs);
    // Its result is ignored on purpose: if fewer events than members come within 2 s, the number
    // that did come becomes the expected one.
    g_world->waitUntil([&progress] { return (1 << 30) - progress.eventsLeft >= kMembers; }, 2000);
    g_world->awaitCommit();
    *expectedEvents = (1 << 30) - progress.eventsLeft;
    if (!isAnswered || progress.failures != 0 || *expectedEvents == 0) {
        const std::lock_guard<std::mutex> lock(progress.errorMutex);
        const QString error = QStringLiteral("the first post: %1, %2 events")
                                  .arg(isAnswered ? progress.firstError : QStringLiteral("no answer"))
                                  .arg(*expectedEvents);
        skip(state, error);
        return false;
    }
    // The frames must be in place before the first trigger in the rounds below, and their sizes
    // are known only from the post just made.
    for (const auto& bare : g_world->bares()) {
        bare.first->setFrames(fakeFrame(NetworkMessageType::TextMessageCreatedEvent, progress.eventFrameSize),
            fakeFrame(NetworkMessageType::CreateTextMessageResponse, progress.responseFrameSize));
    }
    RoundFigures ignored;
    for (int i = 0; i < kWarmUpRounds; ++i) {
        awaitFanOutOfPost(*expectedEvents, ++*requestId, &ignored);
        for (const auto& bare : g_world->bares()) {
            awaitFanOutOfBareTrigger(bare, *expectedEvents, &ignored);
        }
    }
    return true;
}

void BM_FanOut(benchmark::State& state)
{
    if (!g_world->connectEveryone()) {
        skip(state, g_world->progress().firstError);
        return;
    }
    Progress& progress = g_world->progress();
    int expectedEvents = 0;
    // Starts well above the numbers the member's own handshake and login used on the same
    // connection.
    qint32 requestId = 1000;
    if (!warmUpFanOut(state, &expectedEvents, &requestId)) {
        return;
    }
    const auto& bares = g_world->bares();
    FanOutSeries ours;
    std::vector<FanOutSeries> bare(bares.size());
    int round = 0;
    for (auto _ : state) {
        g_world->keepAliveIfDue();
        // Ours, then each bare server, starting one later at every round: whatever the
        // machine does meanwhile falls on all of them alike.
        bool isDone = true;
        RoundFigures figures;
        for (size_t step = 0; step <= bares.size(); ++step) {
            // With two bare servers, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0, where 0 is the
            // real server.
            const size_t which = (size_t(round) + step) % (bares.size() + 1);
            if (which == 0) {
                // The call stands before the && so that it runs even when an earlier step of the
                // round has failed.
                isDone = awaitFanOutOfPost(expectedEvents, ++requestId, &figures) && isDone;
                // In seconds. Only the post through the real server is the benchmark's reported
                // time; the bare rounds appear in the counters.
                state.SetIterationTime(figures.latencyMs / 1e3);
                ours.add(figures);
            } else {
                isDone = awaitFanOutOfBareTrigger(bares[which - 1], expectedEvents, &figures) && isDone;
                bare[which - 1].add(figures);
            }
        }
        ++round;
        if (!isDone || progress.failures != 0) {
            skip(state,
                QStringLiteral("round %1 unfinished: %2 events missing, %3 disconnected; %4")
                    .arg(round)
                    .arg(int(progress.eventsLeft))
                    .arg(int(progress.disconnected))
                    .arg(progress.firstError));
            return;
        }
    }
    g_fanOut.isValid = true;
    g_fanOut.events = expectedEvents;
    g_fanOut.eventFrameSize = progress.eventFrameSize;
    g_fanOut.ours = ours;
    g_fanOut.bare = bare;
    g_fanOut.bareThreads.clear();
    for (const auto& server : bares) {
        g_fanOut.bareThreads.push_back(server.first->threadCount());
    }
    state.counters["p50_ms"] = ours.p50();
    state.counters["p99_ms"] = ours.p99();
    state.counters["main_cpu_us_per_post"] = mean(ours.cpuUs);
    for (size_t i = 0; i < bare.size(); ++i) {
        const std::string name = "bare" + std::to_string(g_fanOut.bareThreads[i]) + "t_";
        state.counters[name + "p50_ms"] = bare[i].p50();
        state.counters[name + "p99_ms"] = bare[i].p99();
        state.counters[name + "p99_ratio"] = ours.p99() / bare[i].p99();
    }
}

// Inserts the rows in transactions of the given size into the baseline's file; rows per second.
double rawInserts(int messages, int batch, qint64* nextTextMessageId)
{
    RawConnection connection(g_world->rawDatabasePath());
    sqlite3_stmt* insert = connection.prepare(kRawTextMessageInsertSql);
    const std::vector<qint64>& authors = g_world->posterUserIds();
    const QByteArray text = benchText().toUtf8();
    const qint64 start = nowNanos();
    // Ten messages in batches of four are committed as 4, 4 and 2; the inner condition cuts the
    // last batch short.
    for (int done = 0; done < messages;) {
        connection.exec("BEGIN TRANSACTION");
        for (int i = 0; i < batch && done < messages; ++i, ++done) {
            const qint64 author = authors[size_t(done) % authors.size()];
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            TextMessageProperties properties;
            properties.setTextMessageReadTimestamps(TextMessageReadTimestamps { { author, now } });
            // The caller keeps the id counter across runs, because the rows of earlier runs stay
            // in the file and their ids are taken.
            if (!rawInsertTextMessage(insert, ++*nextTextMessageId, author, g_world->postingRoomId(), text,
                    properties.toByteArray(), now, now)) {
                return 0;
            }
        }
        connection.exec("COMMIT");
    }
    return double(messages) / (double(nowNanos() - start) / 1e9);
}

void BM_SustainedPosting(benchmark::State& state)
{
    if (!g_world->connectEveryone()) {
        skip(state, g_world->progress().firstError);
        return;
    }
    Progress& progress = g_world->progress();
    // At least one message for each poster, as all of them send a first post whatever the flag
    // says.
    const int messages = std::max(g_postingMessages, kPosters);
    qint64 rawTextMessageId = 0;
    for (auto _ : state) {
        g_world->keepAliveIfDue();
        const qint64 rowsBefore = g_world->countMessages(g_world->postingRoomId());
        const qint64 commitsBefore = g_commits;
        // The first 20 posts are sent below by this thread, the rest by the readers as answers
        // arrive. Both counters must be set before the first send.
        progress.postsToSend = messages - kPosters;
        progress.postsLeft = messages;
        const qint64 start = nowNanos();
        const qint64 cpuStart = mainThreadCpuNanos();
        qint32 requestId = 1;
        for (const int fd : g_world->posterFds()) {
            sendAll(fd, postFrame(++requestId, g_world->postingRoomId()));
        }
        const bool isDone = g_world->waitUntil([&progress] { return progress.postsLeft <= 0; }, 600000);
        // The last answers may come before their rows are committed. Waiting here puts that commit
        // into the time and makes the rows visible to the count below.
        g_world->awaitCommit();
        const double seconds = double(nowNanos() - start) / 1e9;
        const double cpuUs = double(mainThreadCpuNanos() - cpuStart) / 1e3;
        const qint64 commits = g_commits - commitsBefore;
        const qint64 rows = g_world->countMessages(g_world->postingRoomId()) - rowsBefore;
        if (!isDone || progress.failures != 0 || rows != messages) {
            skip(state,
                QStringLiteral("%1 of %2 answered, %3 rows persisted; %4")
                    .arg(messages - progress.postsLeft)
                    .arg(messages)
                    .arg(rows)
                    .arg(progress.firstError));
            return;
        }
        state.SetIterationTime(seconds);
        // 10,000 messages in 400 commits make a batch of 25. The lower bound of 1 avoids a
        // division by zero.
        const double batch = double(messages) / double(std::max<qint64>(commits, 1));
        g_posting.ourRates.push_back(double(messages) / seconds);
        g_posting.batches.push_back(batch);
        g_posting.mainCpuUs.push_back(cpuUs / messages);
        // Runs within the same iteration, right after the server's run, but outside the reported
        // time, which was set by hand above.
        g_posting.rawRates.push_back(rawInserts(messages, std::max(1, int(std::lround(batch))), &rawTextMessageId));
        g_posting.verifiedRows += rows;
    }
    g_posting.isValid = !g_posting.ourRates.empty();
    state.SetItemsProcessed(state.iterations() * messages);
    state.counters["msgs_per_s"] = mean(g_posting.ourRates);
    state.counters["raw_msgs_per_s"] = mean(g_posting.rawRates);
    state.counters["share_of_raw"] = mean(g_posting.ourRates) / mean(g_posting.rawRates);
    state.counters["msgs_per_commit"] = mean(g_posting.batches);
    state.counters["main_cpu_us_per_msg"] = mean(g_posting.mainCpuUs);
}

void printSummary()
{
    std::printf("\nmachine: %u logical processors; clients read on %d threads of their own\n",
        std::thread::hardware_concurrency(), g_clientThreads);
    if (g_fanOut.isValid) {
        const FanOutSeries& ours = g_fanOut.ours;
        std::printf("fan-out to %d members (%d events of %d bytes per post), %zu posts, each beside a trigger of "
                    "each bare server:\n",
            kMembers, g_fanOut.events, g_fanOut.eventFrameSize, ours.latencyMs.size());
        std::printf("  ours              p50 %7.2f ms  p99 %7.2f ms   main-thread CPU %8.1f us per post; the "
                    "clients' CPU %.0f us\n",
            ours.p50(), ours.p99(), mean(ours.cpuUs), mean(ours.clientCpuUs));
        for (size_t i = 0; i < g_fanOut.bare.size(); ++i) {
            const FanOutSeries& bare = g_fanOut.bare[i];
            std::printf("  bare, %d thread%s  p50 %7.2f ms  p99 %7.2f ms   CPU of its threads %7.1f us per trigger; "
                        "the clients' CPU %.0f us\n",
                g_fanOut.bareThreads[i], g_fanOut.bareThreads[i] == 1 ? " " : "s", bare.p50(), bare.p99(),
                mean(bare.cpuUs), mean(bare.clientCpuUs));
            std::printf("    ours / bare: p99 ratio %.2f, p50 ratio %.2f; its last frame was read %.0f us (p50), "
                        "%.0f us (p99) after it was written\n",
                ours.p99() / bare.p99(), ours.p50() / bare.p50(), percentile(bare.readerLagUs, 0.5),
                percentile(bare.readerLagUs, 0.99));
        }
    }
    if (g_posting.isValid) {
        std::printf("sustained posting by %d clients, %d messages per run, %zu runs (%lld rows counted in the "
                    "database):\n",
            kPosters, std::max(g_postingMessages, kPosters), g_posting.ourRates.size(),
            static_cast<long long>(g_posting.verifiedRows));
        for (size_t i = 0; i < g_posting.ourRates.size(); ++i) {
            std::printf("  run %zu: ours %7.0f msg/s, raw sqlite3 %7.0f msg/s in transactions of %ld rows (the "
                        "server's: %.1f messages per commit): %5.1f%%; main-thread CPU %.0f us per message\n",
                i + 1, g_posting.ourRates[i], g_posting.rawRates[i], std::max(1L, std::lround(g_posting.batches[i])),
                g_posting.batches[i], 100.0 * g_posting.ourRates[i] / g_posting.rawRates[i], g_posting.mainCpuUs[i]);
        }
        std::printf("  mean: ours %.0f msg/s = %.1f%% of raw sqlite3's %.0f msg/s\n", mean(g_posting.ourRates),
            100.0 * mean(g_posting.ourRates) / mean(g_posting.rawRates), mean(g_posting.rawRates));
    }
}

// Takes this program's own flags out of the arguments.
void parseOwnFlags(int* argc, char** argv)
{
    // The program's name stays at index 0; arguments not taken here move up to close the gaps, and
    // the caller's count shrinks with them.
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--fanout_posts=")) {
            // 15 is the length of the flag with its equals sign, as 17 and 19 are below:
            // "--fanout_posts=20" leaves "20". Text that is not a number reads as 0 and becomes 1.
            g_fanOutPosts = std::max(1, argument.mid(15).toInt());
        } else if (argument.startsWith("--client_threads=")) {
            g_clientThreads = std::max(1, argument.mid(17).toInt());
        } else if (argument.startsWith("--posting_messages=")) {
            g_postingMessages = std::max(1, argument.mid(19).toInt());
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
}

} // namespace

int main(int argc, char** argv)
{
    // The server logs every connection; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    // Comes before the registration below, which takes the number of rounds from a flag, and
    // before World, which starts as many readers as a flag says.
    parseOwnFlags(&argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_FanOut", BM_FanOut)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(g_fanOutPosts);
    benchmark::RegisterBenchmark("BM_SustainedPosting", BM_SustainedPosting)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    {
        // Lives in a block of its own, so its sockets, threads and database are gone before the
        // application object is.
        World world;
        g_world = &world;
        benchmark::RunSpecifiedBenchmarks();
        printSummary();
        g_world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
