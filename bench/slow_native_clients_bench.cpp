// Native clients that send or take too little, by the thousand on the real executable (a child
// process over a fresh storage, pushes off), beside a room where a poster posts 8,000 characters
// every 0.25 s and a colleague (not in the room) asks for a user record again and again. Side by
// side in one run:
//   baseline: the busy room alone, for 20 s;
//   crowd: the busy room with N of each kind at once, until the server has closed them all or
//     200 s have passed:
//       before login: a frame's header declaring 60,000 bytes, then a byte every 20 s;
//       after login: a header declaring 8,000,000 bytes, then a byte every 20 s (reading all);
//       a member of the room that reads nothing (a 4 KiB receive buffer from its start) and pings
//       every 10 s.
// For each phase, sampled every second: the server's resident and virtual memory and descriptors,
// what the kernel holds for its connections (all together and the largest), the colleague's and
// the poster's longest waits; for the crowd, how many of each kind the server closed and when
// (median and last, from the kind's first byte of its deadline: connecting, the header, the stop).
// Clients speak the protocol over TLS from the byte forms; members accept compressed bodies, as
// desktop clients do, unless PELGAR_BENCH_UNCOMPRESSED is set (then each post reaches each member as
// 16 KB). Settings from the environment: PELGAR_BENCH_CONNECTIONS (N, 2000), PELGAR_BENCH_UNCOMPRESSED,
// PELGAR_BENCH_CROWD_SECONDS (the crowd's phase lasts that long even once all are closed).
#include "KernelQueues.h"
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace native_crowd;
using raw_protocol::Items;

constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kCompressedMark = 0x7F00;
constexpr int kInFlight = 64;
constexpr int kBaselineSeconds = 20;
constexpr int kCrowdSeconds = 200;
const QString kPassword = QStringLiteral("Secret-1");

enum class Kind { FirstRequest, LargeFrame, NonReader };
constexpr int kKinds = 3;

struct Crowd {
    Kind kind = Kind::FirstRequest;
    QString userName;
    std::unique_ptr<QSslSocket> socket = std::make_unique<QSslSocket>();
    ConnectionStage stage = ConnectionStage::Connecting;
    QByteArray input;
    // From when the kind's deadline counts: connecting, the header, the stop.
    QElapsedTimer since;
    double closedAfter = -1;
};

struct Sample {
    double rssMb = 0;
    double virtualMb = 0;
    int descriptors = 0;
    double kernelQueuesMb = 0;
    double largestKernelQueueKb = 0;
};

struct Phase {
    std::vector<Sample> samples;
    std::vector<double> colleagueWaitsMs;
    double longestPostAnswerMs = 0;
    double closedMedianS[kKinds] = {};
    double closedLastS[kKinds] = {};
    int closed[kKinds] = {};
};

struct Figures {
    Phase baseline;
    Phase crowd;
    QString failure;
};

Sample sampleOf(const ServerChildProcess& server)
{
    Sample sample;
    sample.rssMb = double(server.memoryFigure("VmRSS")) / (1024 * 1024);
    sample.virtualMb = double(server.memoryFigure("VmSize")) / (1024 * 1024);
    sample.descriptors = server.descriptors();
    const kernel_queues::Figures queues = kernel_queues::ofServerPort(server.port());
    sample.kernelQueuesMb = double(queues.total) / (1024 * 1024);
    sample.largestKernelQueueKb = double(queues.largest) / 1024;
    return sample;
}

// The poster, the colleague, N members of the busy room and N users for the tricklers after login.
void fill(Engine& engine, int count, qint64* roomId)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString hash = User::passwordHashFromPassword(kPassword);
    *roomId = engine.roomEngine()->nextRoomId();
    UserToRoomRelationSet relations;
    QStringList names { QStringLiteral("poster"), QStringLiteral("colleague") };
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("member%1").arg(i) << QStringLiteral("trickler%1").arg(i);
    }
    for (const QString& name : names) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, hash, UserStatus::Active, false, UserProperties(), now, now));
        if (name == QStringLiteral("poster") || name.startsWith(QStringLiteral("member"))) {
            relations.insert(UserToRoomRelation(userId, *roomId, UserToRoomRelationProperties()));
        }
    }
    engine.roomEngine()->createRoom(
        Room(*roomId, RoomType::Public, QStringLiteral("busy"), RoomProperties(), now, now), relations);
}

// The busy room's poster, on a thread of its own (the crowd's clients share this one): a post every
// 0.25 s, each awaited; the longest answer since the last reading.
class Poster {
public:
    Poster(quint16 port, qint64 roomId)
        : m_thread(QThread::create([this, port, roomId] { run(port, roomId); }))
    {
        m_thread->start();
    }
    ~Poster()
    {
        m_isStopping = true;
        m_thread->wait();
    }
    bool isIn() const { return m_isIn; }
    bool hasFailed() const { return m_hasFailed; }
    double takeLongestAnswerMs() { return double(m_longestNs.exchange(0)) / 1e6; }

private:
    void run(quint16 port, qint64 roomId)
    {
        const std::unique_ptr<raw_protocol::Client> poster = logIn(port, QStringLiteral("poster"), kPassword);
        if (poster == nullptr) {
            m_hasFailed = true;
            return;
        }
        m_isIn = true;
        const QString text(8000, QLatin1Char('p'));
        QElapsedTimer clock;
        clock.start();
        for (qint32 requestId = 10; !m_isStopping; ++requestId) {
            QElapsedTimer answer;
            answer.start();
            poster->send(kCreateTextMessageRequest,
                Items().int32(requestId).int64(roomId).int64(0).int16(0).int8(1).string(text).byteArray({}));
            if (!poster->waitFor(kCreateTextMessageResponse, 60000)) {
                m_hasFailed = true;
                return;
            }
            const qint64 waited = answer.nsecsElapsed();
            qint64 longest = m_longestNs.load();
            while (waited > longest && !m_longestNs.compare_exchange_weak(longest, waited)) { }
            const qint64 next = qint64(requestId - 9) * 250;
            if (clock.elapsed() < next) {
                QThread::msleep(quint64(next - clock.elapsed()));
            }
        }
    }

    std::atomic<bool> m_isStopping { false };
    std::atomic<bool> m_isIn { false };
    std::atomic<bool> m_hasFailed { false };
    std::atomic<qint64> m_longestNs { 0 };
    const std::unique_ptr<QThread> m_thread;
};

// The poster and the colleague, and the samples every second while this thread serves the crowd.
class Run {
public:
    explicit Run(ServerChildProcess* server)
        : m_server(server)
    {
    }

    bool start(qint64 roomId, QString* failure)
    {
        m_poster = std::make_unique<Poster>(m_server->port(), roomId);
        m_colleague = std::make_unique<Colleague>(m_server->port(), QStringLiteral("colleague"), kPassword, 100, 60000);
        if (!serveUntil(
                [&] {
                    return (m_colleague->isIn() || m_colleague->hasFailed())
                        && (m_poster->isIn() || m_poster->hasFailed());
                },
                60000)
            || !m_colleague->isIn() || !m_poster->isIn()) {
            *failure = QStringLiteral("the poster or the colleague could not log in");
            return false;
        }
        m_clock.start();
        return true;
    }

    // Serves this thread's clients for a while, sampling every second.
    void serve(Phase* phase, int ms)
    {
        const qint64 until = m_clock.elapsed() + ms;
        while (m_clock.elapsed() < until) {
            if (m_clock.elapsed() >= m_nextSample) {
                m_nextSample += 1000;
                phase->samples.push_back(sampleOf(*m_server));
                phase->colleagueWaitsMs.push_back(m_colleague->takeLongestWaitMs());
                phase->longestPostAnswerMs = std::max(phase->longestPostAnswerMs, m_poster->takeLongestAnswerMs());
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    bool hasFailed() const { return m_poster->hasFailed() || m_colleague->hasFailed(); }

private:
    ServerChildProcess* m_server;
    std::unique_ptr<Poster> m_poster;
    std::unique_ptr<Colleague> m_colleague;
    QElapsedTimer m_clock;
    qint64 m_nextSample = 0;
};

// A member's connection: its receive buffer is made small before it connects, so that the window it
// offers the server is small from the start, then the handshake goes as for the others.
void openSmallWindowConnection(QSslSocket* socket, quint16 port, ConnectionStage* stage, bool acceptsCompression)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    const int receiveBuffer = 4096;
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(descriptor);
        return;
    }
    *stage = ConnectionStage::Greeting;
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(socket, &QSslSocket::encrypted, [socket, port, acceptsCompression] {
        socket->write(nativeFrame(kHandshakeRequest, nativeHandshakeBody(port, acceptsCompression)));
    });
    socket->setSocketDescriptor(descriptor);
    socket->startClientEncryption();
}

// Reads the frames a connection got while it logs in; from then on a large-frame trickler drops
// what it gets, a member takes nothing more.
void onReadable(Crowd* c)
{
    if (c->stage == ConnectionStage::Silent) {
        return;
    }
    if (c->stage == ConnectionStage::In) {
        if (c->kind == Kind::LargeFrame) {
            c->socket->readAll();
        }
        return;
    }
    c->input += c->socket->readAll();
    raw_protocol::ReaderFaults faults;
    for (const QByteArray& payload : raw_protocol::readFramesAsProtocolReader(&c->input, &faults)) {
        if (payload.size() >= 2) {
            quint16 type = qFromLittleEndian<quint16>(payload.constData());
            QByteArray body = payload.mid(2);
            // The compression mark, the type, then the body as qCompress made it.
            if (type == kCompressedMark && payload.size() >= 4) {
                type = qFromLittleEndian<quint16>(payload.constData() + 2);
                body = qUncompress(payload.mid(4));
            }
            stepLogin(c->socket.get(), &c->stage, type, body.constData(), body.size(), c->userName, kPassword);
        }
    }
}

Figures measure()
{
    Figures figures;
    const int count = setting("PELGAR_BENCH_CONNECTIONS", 2000);
    qint64 roomId = 0;
    ServerChildProcess server([&](Engine& engine) { fill(engine, count, &roomId); });
    if (server.port() == 0) {
        figures.failure = QStringLiteral("the server did not start: ") + server.output().right(2000);
        return figures;
    }
    const quint16 port = server.port();
    Run run(&server);
    if (!run.start(roomId, &figures.failure)) {
        return figures;
    }
    run.serve(&figures.baseline, kBaselineSeconds * 1000);

    // The logins, kInFlight at a time, while the room goes on.
    std::vector<std::unique_ptr<Crowd>> crowd;
    for (int i = 0; i < 2 * count; ++i) {
        auto c = std::make_unique<Crowd>();
        c->kind = i % 2 == 0 ? Kind::LargeFrame : Kind::NonReader;
        c->userName
            = (c->kind == Kind::LargeFrame ? QStringLiteral("trickler%1") : QStringLiteral("member%1")).arg(i / 2);
        crowd.push_back(std::move(c));
    }
    const auto loggedIn = [&] {
        return int(
            std::count_if(crowd.begin(), crowd.end(), [](const auto& c) { return c->stage == ConnectionStage::In; }));
    };
    for (size_t next = 0; next < crowd.size() || loggedIn() < int(crowd.size());) {
        while (next < crowd.size() && int(next) - loggedIn() < kInFlight) {
            Crowd* c = crowd[next++].get();
            QObject::connect(c->socket.get(), &QSslSocket::readyRead, [c] { onReadable(c); });
            if (c->kind == Kind::NonReader) {
                openSmallWindowConnection(
                    c->socket.get(), port, &c->stage, std::getenv("PELGAR_BENCH_UNCOMPRESSED") == nullptr);
            } else {
                openNativeConnection(c->socket.get(), port, &c->stage);
            }
        }
        run.serve(&figures.crowd, 50);
        const auto failed = std::find_if(crowd.begin(), crowd.begin() + qsizetype(next),
            [](const auto& c) { return c->socket->state() == QAbstractSocket::UnconnectedState; });
        if (failed != crowd.begin() + qsizetype(next)) {
            figures.failure = QStringLiteral("the login of %1 failed at stage %2: %3")
                                  .arg((*failed)->userName)
                                  .arg(int((*failed)->stage))
                                  .arg((*failed)->socket->errorString());
            return figures;
        }
    }
    // The login wave is not the crowd's.
    figures.crowd = Phase();
    const QByteArray largeHeader = raw_protocol::frame(QByteArray(8000000, 'x')).left(17);
    for (const auto& c : crowd) {
        c->since.start();
        if (c->kind == Kind::LargeFrame) {
            c->socket->write(largeHeader);
        } else {
            c->socket->setReadBufferSize(4096);
            c->stage = ConnectionStage::Silent;
        }
    }
    const QByteArray firstHeader = raw_protocol::frame(QByteArray(60000, 'y')).left(17);
    for (int i = 0; i < count; ++i) {
        auto c = std::make_unique<Crowd>();
        c->since.start();
        c->socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        QSslSocket* socket = c->socket.get();
        QObject::connect(socket, &QSslSocket::encrypted, [socket, firstHeader] { socket->write(firstHeader); });
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        crowd.push_back(std::move(c));
    }

    QElapsedTimer clock;
    clock.start();
    qint32 pingId = 1000;
    const int crowdSeconds = setting("PELGAR_BENCH_CROWD_SECONDS", kCrowdSeconds);
    const bool isStoppedOnceClosed = std::getenv("PELGAR_BENCH_CROWD_SECONDS") == nullptr;
    for (int second = 0; second < crowdSeconds; ++second) {
        for (const auto& c : crowd) {
            if (c->closedAfter < 0 && c->socket->state() == QAbstractSocket::UnconnectedState) {
                c->closedAfter = double(c->since.elapsed()) / 1000;
            }
            if (c->closedAfter >= 0) {
                continue;
            }
            if (c->kind != Kind::NonReader && second % 20 == 19) {
                c->socket->write("z");
            } else if (c->kind == Kind::NonReader && second % 10 == 9) {
                c->socket->write(nativeFrame(
                    kPingRequest, Items().int32(pingId++).int64(QDateTime::currentMSecsSinceEpoch()).int16(0)));
            }
        }
        if (isStoppedOnceClosed
            && std::all_of(crowd.begin(), crowd.end(), [](const auto& c) { return c->closedAfter >= 0; })) {
            break;
        }
        run.serve(&figures.crowd, 1000);
    }
    if (run.hasFailed()) {
        figures.failure = QStringLiteral("the poster or the colleague went unanswered");
        return figures;
    }
    for (int kind = 0; kind < kKinds; ++kind) {
        std::vector<double> times;
        for (const auto& c : crowd) {
            if (int(c->kind) == kind && c->closedAfter >= 0) {
                times.push_back(c->closedAfter);
            }
        }
        figures.crowd.closed[kind] = int(times.size());
        figures.crowd.closedMedianS[kind] = percentile(times, 0.5);
        figures.crowd.closedLastS[kind] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    }
    return figures;
}

template <typename Field> double most(const Phase& phase, Field field)
{
    double value = 0;
    for (const Sample& sample : phase.samples) {
        value = std::max(value, double(sample.*field));
    }
    return value;
}

void BM_SlowNativeClients(benchmark::State& state)
{
    raiseOpenFilesLimit();
    Figures figures;
    for (auto _ : state) {
        figures = measure();
    }
    if (!figures.failure.isEmpty()) {
        state.SkipWithError(figures.failure.toStdString().c_str());
        return;
    }
    const int count = setting("PELGAR_BENCH_CONNECTIONS", 2000);
    state.counters["each_kind"] = count;
    const auto report = [&](const char* name, const Phase& phase) {
        const std::string prefix(name);
        state.counters[prefix + "_rss_mb"] = most(phase, &Sample::rssMb);
        state.counters[prefix + "_virtual_mb"] = most(phase, &Sample::virtualMb);
        state.counters[prefix + "_descriptors"] = most(phase, &Sample::descriptors);
        state.counters[prefix + "_kernel_queues_mb"] = most(phase, &Sample::kernelQueuesMb);
        state.counters[prefix + "_largest_kernel_queue_kb"] = most(phase, &Sample::largestKernelQueueKb);
        state.counters[prefix + "_colleague_p50_ms"] = percentile(phase.colleagueWaitsMs, 0.5);
        state.counters[prefix + "_colleague_longest_ms"] = percentile(phase.colleagueWaitsMs, 1.0);
        state.counters[prefix + "_post_longest_ms"] = phase.longestPostAnswerMs;
    };
    report("baseline", figures.baseline);
    report("crowd", figures.crowd);
    const char* kindNames[kKinds] = { "first_request", "large_frame", "non_reader" };
    for (int kind = 0; kind < kKinds; ++kind) {
        const std::string name(kindNames[kind]);
        state.counters[name + "_closed"] = figures.crowd.closed[kind];
        state.counters[name + "_closed_median_s"] = figures.crowd.closedMedianS[kind];
        state.counters[name + "_closed_last_s"] = figures.crowd.closedLastS[kind];
    }
    state.counters["colleague_longest_over_baseline"] = percentile(figures.baseline.colleagueWaitsMs, 1.0) > 0
        ? percentile(figures.crowd.colleagueWaitsMs, 1.0) / percentile(figures.baseline.colleagueWaitsMs, 1.0)
        : 0;
}
BENCHMARK(BM_SlowNativeClients)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
