// Camera video through the server over TLS, beside a bare Qt relay of the same frames in the same
// run: one publisher sends 30 frames of 64 KiB a second for two seconds to 10 and to 50 watchers
// in one room. Figures per run: frames delivered per second (all watchers together) and the main
// thread's CPU time per second of wall time, whose ratio to the bare relay's is printed last.
// The server relays through its request handler (the watchers' intercom summaries decide who
// gets a frame) and its socket workers; the bare relay is a QTcpServer on the main thread that
// cuts each frame from the publisher's TLS socket and writes it to every other TLS socket.
// The clients are Qt TLS sockets on a thread of their own.
#include "ArgList.h"
#include "ArgReader.h"
#include "BareQtRelaySupport.h"
#include "DataFrame.h"
#include "Engine.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "NetworkMessageProcessor.h"
#include "PelgarServer.h"
#include "PelgarServerConfig.h"
#include "PelgarVideoFrame.h"
#include "PushNotificationOptions.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerPropertyEngine.h"
#include "SetUserIntercomSummaryRequest.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateManager.h"
#include "TcpConnection.h"
#include "TransmitVideoFrameRequest.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "VideoFrameEvent.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QMap>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using namespace client_server_protocol;

namespace {

constexpr int kFrameBytes = 64 * 1024;
constexpr int kFramesPerSecond = 30;
constexpr int kFramesPerRun = 60;
constexpr qint64 kRoomId = 1;
constexpr qint64 kPublisherId = 1;
constexpr qint32 kMaxFrame = 8 * 1024 * 1024;
const QString kPassword = QStringLiteral("Bench-Password-1");

qint64 mainThreadCpuNanos()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QByteArray frameOf(const NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

// A request read as the wire gives it (the second series has no constructors).
template <typename M> QByteArray requestFrame(const std::function<void(ArgList&)>& writeItems)
{
    ArgList args;
    args.appendInt32(1);
    writeItems(args);
    return frameOf(M::fromArgs(args));
}

QByteArray videoFrameRequest()
{
    const PelgarVideoFrame frame(
        VideoCodingFormat::H264, QByteArray(kFrameBytes, 'v'), 0, false, 33, 0, 0, QSize(1, 90000), {});
    const ArgList eventArgs = VideoFrameEvent(0, frame).toArgs();
    ArgReader reader(&eventArgs);
    reader.readInt64();
    const QByteArray frameItem = reader.readByteArray();
    return requestFrame<TransmitVideoFrameRequest>([&](ArgList& args) { args.appendByteArray(frameItem); });
}

// Runs the event loop, asleep between events, until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 60000)
{
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || timer.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(2);
    if (!condition()) {
        loop.exec();
    }
    return condition();
}

// The clients, on their thread: each logs in (unless the relay is bare), the publisher sends its
// frames at the set rate, the watchers count the video frames they read.
class Swarm : public QObject {
public:
    std::atomic<int> ready { 0 };
    std::atomic<qint64> framesReceived { 0 };

    // Called on the swarm's thread. The publisher is client 0.
    void connectAll(quint16 port, int watchers, bool isLoggingIn)
    {
        for (int i = 0; i <= watchers; ++i) {
            auto* socket = new QSslSocket(this);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            auto buffer = std::make_shared<QByteArray>();
            const qint64 userId = kPublisherId + i;
            QObject::connect(socket, &QSslSocket::encrypted, socket, [this, socket, port, userId, isLoggingIn] {
                if (!isLoggingIn) {
                    ++ready;
                    return;
                }
                socket->write(frameOf(HandshakeRequest(1, 21, HostPort(QStringLiteral("127.0.0.1"), port), {})));
                socket->write(frameOf(LoginRequest(
                    2, QStringLiteral("user%1").arg(userId), kPassword, ClientType::LinuxDesktop, QString(), false)));
            });
            const bool isPublisher = i == 0;
            QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer, isPublisher] {
                buffer->append(socket->readAll());
                for (DataFrame frame = DataFrame::readFrom(buffer.get(), kMaxFrame); !frame.isNull();
                     frame = DataFrame::readFrom(buffer.get(), kMaxFrame)) {
                    const QByteArray data = frame.data();
                    const quint16 type = data.size() >= 2 ? qFromLittleEndian<quint16>(data.constData()) : 0;
                    if (type == LoginResponse::kType) {
                        socket->write(requestFrame<SetUserIntercomSummaryRequest>([isPublisher](ArgList& args) {
                            args.appendInt64List({});
                            args.appendInt64List({});
                            args.appendInt64List(isPublisher ? QList<qint64>() : QList<qint64>({ kRoomId }));
                            args.appendInt64List(isPublisher ? QList<qint64>({ kRoomId }) : QList<qint64>());
                        }));
                    } else if (type == SetUserIntercomSummaryResponse::kType) {
                        ++ready;
                    } else if (type == VideoFrameEvent::kType || type == TransmitVideoFrameRequest::kType) {
                        ++framesReceived;
                    }
                }
            });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            m_sockets.append(socket);
        }
    }

    // Called on the swarm's thread.
    void publish(const QByteArray& frame, int count)
    {
        auto* timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        auto left = std::make_shared<int>(count);
        QObject::connect(timer, &QTimer::timeout, this, [this, timer, frame, left] {
            m_sockets.first()->write(frame);
            if (--*left == 0) {
                timer->deleteLater();
            }
        });
        timer->start(1000 / kFramesPerSecond);
    }

    // Called on the swarm's thread.
    void closeAll()
    {
        qDeleteAll(m_sockets);
        m_sockets.clear();
    }

private:
    QList<QSslSocket*> m_sockets;
};

// The swarm on a thread of its own; calls reach it queued and are waited for.
class SwarmThread {
public:
    SwarmThread()
    {
        m_swarm.moveToThread(&m_thread);
        m_thread.start();
    }
    ~SwarmThread()
    {
        run([this] { m_swarm.closeAll(); });
        m_thread.quit();
        m_thread.wait();
    }
    void run(const std::function<void()>& call)
    {
        QMetaObject::invokeMethod(&m_swarm, call, Qt::BlockingQueuedConnection);
    }
    Swarm& swarm() { return m_swarm; }

private:
    Swarm m_swarm;
    QThread m_thread;
};

// The baseline: TLS sockets on the main thread; every frame a connection sends goes to every
// other one.
class BareRelay : public QTcpServer {
public:
    explicit BareRelay(const SslCertificateAndKey& certificate)
        : m_certificate(certificate)
    {
        listen(QHostAddress::LocalHost, 0);
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        m_sockets.append(bare_qt_relay::acceptTlsSocket(
            this, descriptor, m_certificate, [this](QSslSocket* socket, const DataFrame& frame) {
                const QByteArray bytes = frame.toByteArray();
                for (QSslSocket* other : std::as_const(m_sockets)) {
                    if (other != socket) {
                        other->write(bytes);
                    }
                }
            }));
    }

private:
    SslCertificateAndKey m_certificate;
    QList<QSslSocket*> m_sockets;
};

// A database with the publisher and the watchers in one room, and the server over it.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<engine_impl::EngineImpl> engine;
    std::unique_ptr<PelgarServer> server;

    explicit World(int watchers)
    {
        auto* storage = new StorageImpl(dir.filePath(QStringLiteral("bench.db")), nullptr);
        engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
        engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(false));
        const QString hash = User::passwordHashFromPassword(kPassword);
        UserToRoomRelationSet relations;
        for (qint64 userId = kPublisherId; userId <= kPublisherId + watchers; ++userId) {
            engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), hash,
                UserStatus::Active, false, UserProperties(), 1000, 1000));
            relations.insert(UserToRoomRelation(userId, kRoomId, UserToRoomRelationProperties()));
        }
        engine->roomEngine()->createRoom(
            Room(kRoomId, RoomType::Public, QStringLiteral("video"), RoomProperties(), 1000, 1000), relations);
        server = std::make_unique<PelgarServer>(PelgarServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                    dir.filePath(QStringLiteral("files")), 1800, 604800),
            engine.get(), nullptr);
        new NetworkMessageProcessor(server.get(), server.get());
        server->restartTcpUdpListeners();
        QCoreApplication::processEvents();
    }
};

struct Figures {
    double framesPerSecond = 0;
    double mainCpuShare = 0;
};
QMap<QString, Figures> g_figures;

// Publishes one run's frames and measures until every watcher has them all (or a time-out).
Figures measure(SwarmThread& swarm, int watchers, const QByteArray& frame)
{
    swarm.swarm().framesReceived = 0;
    const qint64 cpuBefore = mainThreadCpuNanos();
    QElapsedTimer wall;
    wall.start();
    swarm.run([&] { swarm.swarm().publish(frame, kFramesPerRun); });
    const qint64 expected = qint64(kFramesPerRun) * watchers;
    waitUntil([&] { return swarm.swarm().framesReceived >= expected; });
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    return { double(swarm.swarm().framesReceived) / seconds, double(mainThreadCpuNanos() - cpuBefore) / 1e9 / seconds };
}

// Connects the clients to the relay at the port and measures its runs.
void measureRelay(benchmark::State& state, quint16 port, bool isServer)
{
    const int watchers = int(state.range(0));
    SwarmThread swarm;
    swarm.run([&] { swarm.swarm().connectAll(port, watchers, isServer); });
    if (!waitUntil([&] { return swarm.swarm().ready == watchers + 1; })) {
        state.SkipWithError("the clients did not all get ready");
        return;
    }
    const QByteArray frame = videoFrameRequest();
    Figures figures;
    for (auto _ : state) {
        figures = measure(swarm, watchers, frame);
        state.SetIterationTime(double(kFramesPerRun) / kFramesPerSecond);
    }
    state.counters["frames_per_s"] = figures.framesPerSecond;
    state.counters["main_cpu_share"] = figures.mainCpuShare;
    g_figures[QStringLiteral("%1/%2").arg(isServer ? "server" : "bare").arg(watchers)] = figures;
}

void BM_ServerVideoRelay(benchmark::State& state)
{
    World world(int(state.range(0)));
    measureRelay(state, world.server->listenHostPort().port(), true);
}

void BM_BareVideoRelay(benchmark::State& state)
{
    // The server's own certificate, so that both relays pay for the same TLS.
    World world(0);
    BareRelay relay(world.server->sslCertificateManager()->sslCertificate());
    measureRelay(state, relay.serverPort(), false);
}

void printRatios()
{
    for (const int watchers : { 10, 50 }) {
        const Figures ours = g_figures.value(QStringLiteral("server/%1").arg(watchers));
        const Figures bare = g_figures.value(QStringLiteral("bare/%1").arg(watchers));
        std::printf("%2d watchers: frames/s %8.1f vs bare %8.1f (ratio %.2f); main-thread CPU share %.3f vs bare %.3f "
                    "(ratio %.2f)\n",
            watchers, ours.framesPerSecond, bare.framesPerSecond,
            bare.framesPerSecond > 0 ? ours.framesPerSecond / bare.framesPerSecond : 0.0, ours.mainCpuShare,
            bare.mainCpuShare, bare.mainCpuShare > 0 ? ours.mainCpuShare / bare.mainCpuShare : 0.0);
    }
}

} // namespace

BENCHMARK(BM_ServerVideoRelay)->ArgName("watchers")->Arg(10)->Arg(50)->UseManualTime()->Iterations(3);
BENCHMARK(BM_BareVideoRelay)->ArgName("watchers")->Arg(10)->Arg(50)->UseManualTime()->Iterations(3);

int main(int argc, char** argv)
{
    // The server logs every connection; the figures are what matters here.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
