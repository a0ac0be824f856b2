/*
 * Drives a crowd of misbehaving TLS clients, and a storm of bare TCP connections, against a server
 * on this machine. Crowd prepares the bytes each kind sends, then divides its connections among
 * Share objects, each on its own thread with one pacing timer. A Connection logs in, waits for
 * start(), then pushes its bytes within its pace and quota and notes what happens in its Progress.
 * Crowd's commands are queued to the threads, while its figures are read straight from the
 * Progress objects by the caller. The expected order is logins, start(), then readEverything()
 * where the plan holds reading back.
 */
#include "HostileNativeClients.h"

#include "RawProtocolClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace hostile_native {

namespace {

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
// What may wait in a connection's socket before it is topped up again: the kernel takes the rest
// as fast as the server reads, and a thousand connections hold little here.
constexpr qint64 kPendingBytes = 64 * 1024;
constexpr int kLoginsInFlightPerThread = 16;
// How often a thread paces its connections' sending and reading and brings their counters up.
constexpr int kTickMsec = 20;
// The units of a flood or of garbage repeated in one pattern.
constexpr int kUnitsPerPattern = 1000;
constexpr int kJunkBytes = 50;
constexpr qint32 kFirstPipelineRequestId = 1000;

QByteArray handshakeFrame(quint16 port)
{
    return raw_protocol::frame(raw_protocol::payload(kHandshakeRequest,
        raw_protocol::Items().int32(1).int32(21).string(QStringLiteral("127.0.0.1")).uint16(port).int16List({})));
}

// A desktop client's login, request id 2, no device token.
QByteArray loginFrame(const QString& userName, const QString& password)
{
    return raw_protocol::frame(raw_protocol::payload(kLoginRequest,
        raw_protocol::Items().int32(2).string(userName).string(password).int8(1).string(QString()).boolean(true)));
}

// A pipeline and a largest chunk are sent once from front to back. The other kinds go round their
// pattern until a quota or the end of the connection stops them.
bool isRepeated(Kind kind)
{
    return kind != Kind::Pipeline && kind != Kind::LargestChunk;
}

QByteArray patternOf(Kind kind, const Plan& plan)
{
    QByteArray pattern;
    switch (kind) {
    case Kind::PingFlood:
        for (int i = 0; i < kUnitsPerPattern; ++i) {
            pattern += pingFrame(1000 + i);
        }
        break;
    case Kind::UnknownTypeFrames:
        for (int i = 0; i < kUnitsPerPattern; ++i) {
            pattern += raw_protocol::frame(raw_protocol::payload(kUnknownType, raw_protocol::Items().int32(1000 + i)));
        }
        break;
    case Kind::WrongChecksumFrames:
        for (int i = 0; i < kUnitsPerPattern; ++i) {
            pattern += wrongChecksumPingFrame(1000 + i);
        }
        break;
    case Kind::JunkBeforePings:
        for (int i = 0; i < kUnitsPerPattern; ++i) {
            pattern += QByteArray(kJunkBytes, 'j') + pingFrame(1000 + i);
        }
        break;
    case Kind::Pipeline:
        for (int i = 0; i < plan.requests; ++i) {
            const raw_protocol::Items request = raw_protocol::Items().int32(kFirstPipelineRequestId + i);
            // The last request of each group of pingEvery is a ping: with 25 requests and
            // pingEvery 10, those at 9 and 19. That makes 25 / 10 = 2 pings, the number
            // hasReadWhatWaited() works out.
            if (plan.pingEvery > 0 && i % plan.pingEvery == plan.pingEvery - 1) {
                pattern += raw_protocol::frame(raw_protocol::payload(
                    kPingRequest, raw_protocol::Items(request).int64(QDateTime::currentMSecsSinceEpoch()).int16(0)));
                continue;
            }
            pattern += i % 2 == 0 ? raw_protocol::frame(raw_protocol::payload(kLatestTextMessagesInRoomRequest,
                           raw_protocol::Items(request).int64(plan.roomId).int64(0).int32(plan.latestMessages)))
                                  : raw_protocol::frame(raw_protocol::payload(
                                      kUsersToRoomsChartRequest, raw_protocol::Items(request).byteArray({})));
        }
        break;
    case Kind::LargestChunk:
        // A chunk given by the plan is sent as it is; an empty one is replaced by kLargestChunk
        // filler bytes.
        pattern = raw_protocol::frame(raw_protocol::payload(kAppendAttachmentChunkRequest,
            raw_protocol::Items()
                .int32(1000)
                .int64(plan.attachmentId)
                .int64(0)
                .byteArray(plan.chunk.isEmpty() ? QByteArray(kLargestChunk, 'c') : plan.chunk)));
        break;
    }
    return pattern;
}

} // namespace

QByteArray pingFrame(qint32 requestId)
{
    return raw_protocol::frame(
        raw_protocol::payload(kPingRequest, raw_protocol::Items().int32(requestId).int64(1234).int16(0)));
}

// Length and payload stay those of a good ping, so the checksum is the one thing wrong with the
// frame.
QByteArray wrongChecksumPingFrame(qint32 requestId)
{
    QByteArray frame = pingFrame(requestId);
    // The checksum follows the signature and the length.
    qToLittleEndian<qint32>(qFromLittleEndian<qint32>(frame.constData() + 12) + 1, frame.data() + 12);
    return frame;
}

// What the connections of a crowd share, read-only once the crowd is built.
struct Setup {
    quint16 port = 0;
    Plan plan;
    QHash<int, QByteArray> patterns;
    // Runs from the crowd's making; the figures count from its start.
    QElapsedTimer clock;
    // This and the next field are atomic because the caller's thread sets them in start() and
    // readEverything() while the connections' threads may be reading them.
    std::atomic<qint64> startedAtMsec { 0 };
    // When reading everything began, by the wall clock the server stamps its ping answers with.
    std::atomic<qint64> readingSinceEpochMsec { std::numeric_limits<qint64>::max() };
    qint64 sinceStartMsec() const { return clock.elapsed() - startedAtMsec; }
};

// One hostile connection, on its share's thread.
class Connection : public QObject {
public:
    // Kinds are dealt out in turn: with three kinds, index 7 gets the one at 7 % 3 = 1, so
    // plan.kinds must not be empty. The Progress stays the crowd's and must outlive the
    // connection.
    Connection(const Setup* setup, int index, Progress* progress, std::function<void()> onSettled)
        : m_setup(setup)
        , m_kind(setup->plan.kinds.at(index % setup->plan.kinds.size()))
        , m_index(index)
        , m_progress(progress)
        , m_onSettled(std::move(onSettled))
    {
    }
    // The socket's last signals, as it goes, find nobody.
    ~Connection() override { m_socket.disconnect(this); }

    void open()
    {
        m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        // The login follows the handshake in the same write, without waiting for an answer.
        // Neighbouring indexes share a user: with connectionsPerUser 10, index 25 logs in as the
        // prefix followed by 2. connectionsPerUser must therefore not be zero.
        connect(&m_socket, &QSslSocket::encrypted, this, [this] {
            const Plan& plan = m_setup->plan;
            m_socket.write(handshakeFrame(m_setup->port)
                + loginFrame(plan.userPrefix + QString::number(m_index / plan.connectionsPerUser), plan.password));
        });
        connect(&m_socket, &QSslSocket::readyRead, this, [this] { onReadable(); });
        // Whenever the kernel takes bytes there is room again, so sending goes on between ticks
        // too.
        connect(&m_socket, &QSslSocket::encryptedBytesWritten, this, [this] { topUp(); });
        connect(&m_socket, &QSslSocket::disconnected, this, [this] { onGone(); });
        // An attempt that never got connected gives no disconnected signal, so its error has to
        // lead to onGone() as well. Errors on a live connection are left to the disconnect that
        // may follow.
        connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (m_socket.state() == QAbstractSocket::UnconnectedState) {
                onGone();
            }
        });
        if (m_setup->plan.readBytesPerSecond == 0) {
            openWithSmallWindow();
        } else {
            m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_setup->port);
        }
    }

    // Whether the login was accepted is not looked at here, so the caller should let the logins
    // settle first; otherwise the pattern could go out ahead of the login. A paced connection may
    // begin with the allowance that ticks before the start have saved up.
    void start()
    {
        m_pattern = m_setup->patterns.value(int(m_kind));
        m_isPushing = true;
        m_lastTickMsec = m_setup->clock.elapsed();
        topUp();
    }

    void readEverything()
    {
        m_readsEverything = true;
        // Size 0 lifts the limit on the read buffer. Bytes already lying in it may bring no new
        // readyRead, so one read is queued by hand.
        m_socket.setReadBufferSize(0);
        QMetaObject::invokeMethod(
            this, [this] { onReadable(); }, Qt::QueuedConnection);
    }

    void ping() { m_socket.write(pingFrame(500000 + m_index)); }

    void abort()
    {
        // Set first, because abort() can emit disconnected before it returns, and onGone() would
        // then count the end as the server's doing.
        m_isAborting = true;
        m_socket.abort();
    }

    // Paces what is sent and read, and brings the counters up.
    void tick()
    {
        const qint64 now = m_setup->clock.elapsed();
        const qint64 passed = now - m_lastTickMsec;
        m_lastTickMsec = now;
        const Plan& plan = m_setup->plan;
        // At 100000 bytes a second, a tick after 20 ms adds 2000 bytes. The allowance stops at a
        // fifth of a second's worth, here 20000, so that a late tick does not turn into a large
        // burst.
        if (plan.sendBytesPerSecond > 0) {
            m_sendAllowance = std::min(m_sendAllowance + plan.sendBytesPerSecond * passed / 1000,
                std::max<qint64>(1, plan.sendBytesPerSecond / 5));
        }
        // A slow reader saves up at most one second's worth. The bytes are thrown away unparsed,
        // so they count in bytesRead but bring no frames or ping answers. skip() gives -1 on an
        // error, which must not touch the figures.
        if (m_progress->isIn && !m_readsEverything && plan.readBytesPerSecond > 0) {
            m_readAllowance
                = std::min(m_readAllowance + plan.readBytesPerSecond * passed / 1000, plan.readBytesPerSecond);
            const qint64 taken = m_socket.skip(std::min(m_readAllowance, m_socket.bytesAvailable()));
            if (taken > 0) {
                m_readAllowance -= taken;
                m_progress->bytesRead += taken;
            }
        }
        topUp();
    }

private:
    // The receive buffer is made small before the connection is made, so that the window it offers
    // the server is small from the start.
    void openWithSmallWindow()
    {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int receiveBuffer = 4096;
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_setup->port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The socket object does not own the descriptor yet, so it is closed by hand. onGone()
        // then counts a failed login and frees the place for the next connection.
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(descriptor);
            onGone();
            return;
        }
        // From here the socket owns the descriptor. The TCP connection already exists, so
        // encryption is started separately instead of through connectToHostEncrypted().
        m_socket.setSocketDescriptor(descriptor);
        m_socket.startClientEncryption();
    }

    qint64 pending() const { return m_socket.bytesToWrite() + m_socket.encryptedBytesToWrite(); }

    void topUp()
    {
        // Before start() the pattern is empty and m_offset equals its size, which further down
        // would pass for a one-time pattern sent in full.
        if (!m_isPushing || m_socket.state() != QAbstractSocket::ConnectedState) {
            return;
        }
        const Plan& plan = m_setup->plan;
        const bool repeats = isRepeated(m_kind);
        for (;;) {
            const qint64 waiting = pending();
            if (waiting >= kPendingBytes) {
                break;
            }
            if (m_offset == m_pattern.size() && repeats) {
                m_offset = 0;
            }
            // The smallest limit wins: the rest of the pattern, the room left, the quota and the
            // allowance. With 60000 bytes waiting, at most 5536 fit under 65536. A frame may be
            // cut anywhere, as m_offset resumes at the very next byte.
            qint64 next = std::min<qint64>(m_pattern.size() - m_offset, kPendingBytes - waiting);
            if (plan.quotaBytes > 0) {
                next = std::min(next, plan.quotaBytes - m_handed);
            }
            if (plan.sendBytesPerSecond > 0) {
                next = std::min(next, m_sendAllowance);
            }
            if (next <= 0) {
                break;
            }
            const qint64 written = m_socket.write(m_pattern.constData() + m_offset, next);
            if (written <= 0) {
                break;
            }
            m_offset += written;
            m_handed += written;
            // Without a pace this just sinks below zero and is not consulted.
            m_sendAllowance -= written;
        }
        const qint64 waiting = pending();
        m_progress->unsent = waiting;
        // What waits can include the login and the TLS overhead, which m_handed does not count, so
        // the difference could fall below zero.
        m_progress->taken = std::max<qint64>(0, m_handed - waiting);
        // A repeated pattern has an end only through a quota; without one the connection counts as
        // pushing until it is gone.
        const bool hasHandedAll
            = repeats ? plan.quotaBytes > 0 && m_handed >= plan.quotaBytes : m_offset == m_pattern.size();
        if (hasHandedAll && waiting == 0) {
            m_progress->isFinished = true;
        }
    }

    void onReadable()
    {
        // The bytes are left in the socket on purpose. Once its small read buffer is full it takes
        // no more from the kernel, the receive window closes, and the server's answers have to
        // wait on its side.
        if (m_progress->isIn && !m_readsEverything) {
            // A reader that reads nothing, or at its pace (tick).
            return;
        }
        const QByteArray bytes = m_socket.readAll();
        if (m_progress->isIn) {
            m_progress->bytesRead += bytes.size();
        }
        // A read can end in the middle of a frame, so the remainder stays in m_input for the next
        // one.
        m_input += bytes;
        raw_protocol::ReaderFaults faults;
        for (const QByteArray& payload : raw_protocol::readFramesAsProtocolReader(&m_input, &faults)) {
            if (payload.size() >= 2) {
                onPayload(qFromLittleEndian<quint16>(payload.constData()), payload);
            }
        }
    }

    void onPayload(quint16 type, const QByteArray& payload)
    {
        // Answers before the login's, such as the handshake's, are passed over and not counted.
        if (!m_progress->isIn) {
            if (type != kLoginResponse) {
                return;
            }
            // The status byte follows the request id's five bytes and its item type.
            if (payload.size() > 8 && payload.at(8) == 0) {
                m_progress->isIn = true;
                // A negative rate reads everything, 0 reads nothing and a positive one is paced by
                // tick(). The choice takes effect after the login, whose answer has to be read in
                // any case.
                m_readsEverything = m_setup->plan.readBytesPerSecond < 0;
                if (!m_readsEverything) {
                    m_socket.setReadBufferSize(4096);
                }
            } else {
                m_progress->hasFailedLogin = true;
            }
            settle();
            return;
        }
        ++m_progress->framesRead;
        if (type == kPingResponse) {
            ++m_progress->pingAnswers;
            onPingAnswer(payload);
        }
        // The first answer alone is timed; a server error counts as one too and leaves chunkResult
        // untouched. The result is stored before the time, because chunkResults() takes a time of
        // 0 or more as the sign that the result is there.
        if ((type == kAppendAttachmentChunkResponse || type == kServerErrorEvent) && m_progress->answeredAfterMs < 0) {
            if (type == kAppendAttachmentChunkResponse) {
                // Request id, error, attachment id, result.
                const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(payload.mid(2));
                if (items && items->size() == 4) {
                    m_progress->chunkResult = int(items->at(3).value.toLongLong());
                }
            }
            m_progress->answeredAfterMs = m_setup->sinceStartMsec();
        }
    }

    // Request id, the client's stamp, the server's.
    void onPingAnswer(const QByteArray& payload)
    {
        const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(payload.mid(2));
        if (m_kind != Kind::Pipeline || !items || items->size() != 3) {
            return;
        }
        // The server runs on this machine, so its stamp and the crowd's moment share a wall clock.
        // An earlier stamp means the server answered while nobody was reading, a later one that it
        // had held the request back until then.
        if (items->at(2).value.toLongLong() >= m_setup->readingSinceEpochMsec) {
            ++m_progress->pingAnswersAfterReading;
            return;
        }
        ++m_progress->pingAnswersBeforeReading;
        // Request ids count up from 1000, so an answer to id 1041 means the pipeline got through
        // 1041 - 1000 + 1 = 42 requests. The maximum keeps the furthest one.
        m_progress->requestsAnsweredBeforeReading = std::max(m_progress->requestsAnsweredBeforeReading.load(),
            items->at(0).value.toLongLong() - kFirstPipelineRequestId + 1);
    }

    void onGone()
    {
        // Both the error and the disconnected signal can lead here for one connection; the first
        // sets the figures.
        if (m_progress->isGone) {
            return;
        }
        // Told before it is gone: a reader that sees it gone sees how.
        m_progress->goneAfterMs = m_setup->sinceStartMsec();
        if (!m_isAborting && m_progress->isIn) {
            m_progress->isClosedByServer = true;
        }
        m_progress->isGone = true;
        if (!m_progress->isIn && !m_progress->hasFailedLogin) {
            m_progress->hasFailedLogin = true;
            settle();
        }
    }

    void settle()
    {
        // The callback is emptied before it runs, so a connection gives back its login place once,
        // even if it is lost after its login was answered.
        if (m_onSettled) {
            std::exchange(m_onSettled, nullptr)();
        }
    }

    const Setup* m_setup;
    const Kind m_kind;
    const int m_index;
    Progress* m_progress;
    std::function<void()> m_onSettled;
    QSslSocket m_socket;
    QByteArray m_input;
    QByteArray m_pattern;
    qint64 m_offset = 0;
    qint64 m_handed = 0;
    qint64 m_sendAllowance = 0;
    qint64 m_readAllowance = 0;
    qint64 m_lastTickMsec = 0;
    bool m_isPushing = false;
    bool m_readsEverything = true;
    bool m_isAborting = false;
};

// The connections of one thread: they log in a few at a time, and are paced by one timer.
class Share : public QObject {
public:
    explicit Share(const Setup* setup)
        : m_setup(setup)
    {
    }

    // On the thread.
    void begin(const QList<int>& indexes, const QList<Progress*>& progress)
    {
        // The connections and the timer are made here, not in the constructor, so that they belong
        // to the thread whose event loop serves them.
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            m_connections.push_back(
                std::make_unique<Connection>(m_setup, indexes.at(i), progress.at(i), [this] { onSettled(); }));
        }
        m_tick = std::make_unique<QTimer>();
        connect(m_tick.get(), &QTimer::timeout, this, [this] { forEach([](Connection& c) { c.tick(); }); });
        m_tick->start(kTickMsec);
        openMore();
    }

    template <typename Command> void forEach(const Command& command)
    {
        for (const auto& connection : m_connections) {
            command(*connection);
        }
    }

    // Has to run on the share's thread as well, since sockets and timers must be destroyed where
    // they live.
    void end()
    {
        m_tick.reset();
        m_connections.clear();
    }

private:
    void openMore()
    {
        while (m_opened < m_connections.size() && m_inFlight < kLoginsInFlightPerThread) {
            // Counted before open(), which may fail and settle at once; the count would otherwise
            // drop below zero for a moment.
            ++m_inFlight;
            m_connections.at(m_opened++)->open();
        }
    }

    void onSettled()
    {
        --m_inFlight;
        // Not from within the socket's signal that settled it.
        QMetaObject::invokeMethod(
            this, [this] { openMore(); }, Qt::QueuedConnection);
    }

    const Setup* m_setup;
    std::vector<std::unique_ptr<Connection>> m_connections;
    size_t m_opened = 0;
    int m_inFlight = 0;
    std::unique_ptr<QTimer> m_tick;
};

Crowd::Crowd(quint16 port, const Plan& plan, int connections, int threads)
    : m_setup(std::make_unique<Setup>())
{
    m_setup->port = port;
    m_setup->plan = plan;
    m_setup->clock.start();
    // The patterns are complete before a thread exists, so the connections can read them without a
    // lock.
    for (const Kind kind : plan.kinds) {
        if (!m_setup->patterns.contains(int(kind))) {
            m_setup->patterns.insert(int(kind), patternOf(kind, plan));
        }
    }
    for (int i = 0; i < connections; ++i) {
        m_progress.push_back(std::make_unique<Progress>());
    }
    const int threadCount = std::max(1, std::min(threads, connections));
    for (int t = 0; t < threadCount; ++t) {
        auto* thread = new QThread;
        auto* share = new Share(m_setup.get());
        share->moveToThread(thread);
        thread->start();
        QList<int> indexes;
        QList<Progress*> progress;
        // Connections are dealt out in turn: 10 over 4 threads gives the first thread 0, 4 and 8,
        // and the last 3 and 7. Every kind is thus spread over the threads as far as the numbers
        // allow.
        for (int i = t; i < connections; i += threadCount) {
            indexes.append(i);
            progress.append(m_progress.at(size_t(i)).get());
        }
        QMetaObject::invokeMethod(share, [share, indexes, progress] { share->begin(indexes, progress); });
        m_threads.push_back(thread);
        m_shares.push_back(share);
    }
}

Crowd::~Crowd()
{
    // Each share first drops its sockets and timer on its own thread while this one waits, and
    // only then is the thread ended and the share deleted. The destructor must not run on a
    // share's thread, where the blocking call would wait for itself. Setup and Progress are
    // members and so outlast the connections.
    for (size_t t = 0; t < m_shares.size(); ++t) {
        Share* share = m_shares.at(t);
        QMetaObject::invokeMethod(
            share, [share] { share->end(); }, Qt::BlockingQueuedConnection);
        m_threads.at(t)->quit();
        m_threads.at(t)->wait();
        delete share;
        delete m_threads.at(t);
    }
}

template <typename Command> void Crowd::command(const Command& toEach)
{
    // Returns before the connections have acted. Each share handles its commands in the order
    // given and after begin(), which was queued first.
    for (Share* share : m_shares) {
        QMetaObject::invokeMethod(
            share, [share, toEach] { share->forEach(toEach); }, Qt::QueuedConnection);
    }
}

qint64 Crowd::elapsedMs() const
{
    return m_setup->sinceStartMsec();
}

int Crowd::loggedIn() const
{
    return int(std::count_if(m_progress.begin(), m_progress.end(), [](const auto& p) { return p->isIn.load(); }));
}

int Crowd::failedLogins() const
{
    return int(
        std::count_if(m_progress.begin(), m_progress.end(), [](const auto& p) { return p->hasFailedLogin.load(); }));
}

void Crowd::start()
{
    // Stored before the command is queued, so a connection that starts measures from the new
    // moment.
    m_setup->startedAtMsec = m_setup->clock.elapsed();
    command([](Connection& c) { c.start(); });
}

void Crowd::readEverything()
{
    m_setup->readingSinceEpochMsec = QDateTime::currentMSecsSinceEpoch();
    command([](Connection& c) { c.readEverything(); });
}

// A connection is through its backlog once it has a ping answer stamped after reading began, has
// all its pings answered, or is gone. With 100 requests and pingEvery 10 that means 10 answers;
// without pings the result is true from the start.
bool Crowd::hasReadWhatWaited() const
{
    const Plan& plan = m_setup->plan;
    const qint64 pings = plan.pingEvery > 0 ? plan.requests / plan.pingEvery : 0;
    return std::all_of(m_progress.begin(), m_progress.end(),
        [pings](const auto& p) { return p->pingAnswersAfterReading > 0 || p->pingAnswers >= pings || p->isGone; });
}

void Crowd::ping()
{
    command([](Connection& c) { c.ping(); });
}

void Crowd::abort()
{
    command([](Connection& c) { c.abort(); });
}

int Crowd::connected() const
{
    return int(std::count_if(
        m_progress.begin(), m_progress.end(), [](const auto& p) { return p->isIn.load() && !p->isGone.load(); }));
}

int Crowd::closedByServer() const
{
    return int(
        std::count_if(m_progress.begin(), m_progress.end(), [](const auto& p) { return p->isClosedByServer.load(); }));
}

int Crowd::pushing() const
{
    return int(std::count_if(m_progress.begin(), m_progress.end(),
        [](const auto& p) { return p->isIn.load() && !p->isGone.load() && !p->isFinished.load(); }));
}

namespace {

// Each counter is loaded by itself while the threads go on, so the sum is not a picture of a
// single moment.
template <typename Field> qint64 sumOf(const std::vector<std::unique_ptr<Progress>>& progress, Field field)
{
    qint64 sum = 0;
    for (const auto& p : progress) {
        sum += ((*p).*field).load();
    }
    return sum;
}

} // namespace

qint64 Crowd::taken() const
{
    return sumOf(m_progress, &Progress::taken);
}

qint64 Crowd::unsent() const
{
    return sumOf(m_progress, &Progress::unsent);
}

qint64 Crowd::bytesRead() const
{
    return sumOf(m_progress, &Progress::bytesRead);
}

qint64 Crowd::framesRead() const
{
    return sumOf(m_progress, &Progress::framesRead);
}

qint64 Crowd::pingAnswers() const
{
    return sumOf(m_progress, &Progress::pingAnswers);
}

QList<double> Crowd::answeredAfterMs() const
{
    QList<double> answered;
    for (const auto& p : m_progress) {
        if (p->answeredAfterMs >= 0) {
            answered.append(double(p->answeredAfterMs.load()));
        }
    }
    // Sorted so that a caller can pick a median or percentile by position; connections without an
    // answer are left out, so the list may be shorter than the crowd.
    std::sort(answered.begin(), answered.end());
    return answered;
}

// In the order of the connections, unlike the sorted times, so the two lists do not match up by
// position.
QList<int> Crowd::chunkResults() const
{
    QList<int> results;
    for (const auto& p : m_progress) {
        if (p->answeredAfterMs >= 0) {
            results.append(p->chunkResult);
        }
    }
    return results;
}

// The thread may run before the constructor's body is reached, so the members that run() uses must
// be declared ahead of m_thread.
ConnectStorm::ConnectStorm(quint16 port, int perSecond, int total)
    : m_thread([this, port, perSecond, total] { run(port, perSecond, total); })
{
}

ConnectStorm::~ConnectStorm()
{
    // The loop sees the flag before its next connection, so the join may last for one sleep and
    // one connection attempt.
    m_isStopping = true;
    m_thread.join();
}

void ConnectStorm::run(quint16 port, int perSecond, int total)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < total && !m_isStopping; ++i) {
        // Times are counted from the beginning, not from the last connection, so a delay is caught
        // up: at 200 a second, number 5 is due at 25 ms. The product needs 64 bits, as it passes
        // 32 from number 2148 on. perSecond must not be zero.
        std::this_thread::sleep_until(begin + std::chrono::microseconds(qint64(i) * 1000000 / perSecond));
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            ++m_failed;
            continue;
        }
        bool isMade = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        // A non-blocking connect usually ends later. The socket turns writable on failure too, so
        // SO_ERROR has to be 0 as well; after one second without a result the attempt counts as
        // failed.
        if (!isMade && errno == EINPROGRESS) {
            pollfd writable { descriptor, POLLOUT, 0 };
            int error = 0;
            socklen_t length = sizeof(error);
            isMade = ::poll(&writable, 1, 1000) == 1
                && ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        // Every second connection lingers for zero seconds, which makes close() reset it instead
        // of ending it in the orderly way, so the server meets both.
        if (i % 2 == 1) {
            const linger reset { 1, 0 };
            ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
        ::close(descriptor);
        ++(isMade ? m_made : m_failed);
    }
    // Also set after an early stop, so it says that the loop has ended, not that all connections
    // were tried.
    m_isDone = true;
}

} // namespace hostile_native
