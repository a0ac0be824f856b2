// A screen shared with a room of 100 through the real executable (a child process over a fresh
// storage, pushes off), beside a bare relay in the same run: one publisher sends screen frames of
// 1, 2 and 4 MiB once a second to 100 viewers who read as fast as they can and 5 who read 1 MiB a
// second, while the 100 also talk in the room's intercom over UDP (a datagram of 160 bytes of
// audio every 100 ms each, heard by the 99 others) and one idle connection pings every 200 ms.
// Figures per run: the frames each reading viewer got (fewest, and the share of all sent), those
// of the slow viewers, the connections closed, audio datagrams delivered of those due, a ping's
// wait (p50, p99, longest), the relay's peak resident memory over its idle figure and what it
// keeps once the viewers have gone.
// The bare relay is this program in a child process (--bare-relay): Qt TLS sockets on one thread
// with the server's certificate, every frame that one sends written as it is to every other, a
// ping answered at once, and every datagram sent to every other address that has sent one; Qt's
// sockets buffer without a bound. The clients are Qt sockets on threads of this process: six for
// the 100 viewers, one for the rest; every logged-in client pings every 10 s, as clients do.
// PELGAR_BENCH_FRAMES (15) sets the frames of a run.
#include "AesCrypt.h"
#include "ArgList.h"
#include "BareQtRelaySupport.h"
#include "DataFrame.h"
#include "HandshakeRequest.h"
#include "HostPort.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "PingResponse.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "SslCertificateAndKey.h"
#include "SslCertificateGenerator.h"
#include "TransmitAudioFrameCommand.h"
#include "UdpCryptKeyChangedEvent.h"
#include "UdpDatagramFormat.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSessionIdHash.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

using namespace client_server_protocol;

namespace {

constexpr int kViewers = 100;
constexpr int kSlowViewers = 5;
constexpr qint64 kSlowViewerBytesPerSecond = 1024 * 1024;
constexpr int kAudioIntervalMsec = 100;
constexpr int kAudioBytes = 160;
constexpr int kPingIntervalMsec = 200;
constexpr int kKeepAlivePingMsec = 10000;
// The readers of the frames; the publisher, the slow viewers and the pinger have one more.
constexpr int kClientThreads = 6;
constexpr qint64 kRoomId = 1;
constexpr quint16 kPingRequestType = 3;
constexpr quint16 kPingResponseType = 4;
constexpr quint16 kSendScreenVideoFrameRequestType = 245;
constexpr quint16 kScreenVideoFrameEventType = 247;
constexpr quint16 kSetUserIntercomSummaryRequestType = 272;
constexpr quint16 kSetUserIntercomSummaryResponseType = 273;
const QString kPassword = QStringLiteral("Bench-Password-1");

int framesPerRun()
{
    return qEnvironmentVariableIsSet("PELGAR_BENCH_FRAMES") ? qEnvironmentVariableIntValue("PELGAR_BENCH_FRAMES") : 15;
}

QByteArray framed(quint16 type, const ArgList& items)
{
    QByteArray payload(2, Qt::Uninitialized);
    qToLittleEndian(type, payload.data());
    return DataFrame(payload + items.toByteArray()).toByteArray();
}

QByteArray framed(const NetworkMessage& message)
{
    return DataFrame(message.toByteArray(false)).toByteArray();
}

quint16 typeOf(const QByteArray& payload)
{
    return payload.size() >= 2 ? qFromLittleEndian<quint16>(payload.constData()) : 0;
}

enum class Role { Publisher, Viewer, SlowViewer, Pinger };

// One client: a TLS connection and, for a viewer, a UDP socket for the intercom.
class BenchClient : public QObject {
public:
    BenchClient(Role role, qint64 userId, quint16 port, bool isLoggingIn, QObject* parent)
        : QObject(parent)
        , m_role(role)
        , m_userId(userId)
        , m_port(port)
        , m_isLoggingIn(isLoggingIn)
    {
    }

    // On the client's thread.
    void start()
    {
        m_socket = new QSslSocket(this);
        m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        if (m_role == Role::SlowViewer) {
            m_socket->setReadBufferSize(kSlowViewerBytesPerSecond / 5);
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] { readSome(kSlowViewerBytesPerSecond / 10); });
            timer->start(100);
        } else {
            connect(m_socket, &QSslSocket::readyRead, this, [this] { readSome(-1); });
        }
        connect(m_socket, &QSslSocket::disconnected, this, [this] { isClosed = true; });
        connect(m_socket, &QSslSocket::encrypted, this, [this] {
            if (!m_isLoggingIn) {
                isReady = true;
                return;
            }
            m_socket->write(framed(HandshakeRequest(1, 21, HostPort(QStringLiteral("127.0.0.1"), m_port), {})));
            m_socket->write(framed(LoginRequest(
                2, QStringLiteral("user%1").arg(m_userId), kPassword, ClientType::LinuxDesktop, QString(), false)));
        });
        if (m_role == Role::Viewer) {
            m_udp = new QUdpSocket(this);
            m_udp->bind(QHostAddress::LocalHost, 0);
            connect(m_udp, &QUdpSocket::readyRead, this, [this] {
                while (m_udp->hasPendingDatagrams()) {
                    m_udp->receiveDatagram(0);
                    ++audioReceived;
                }
            });
        }
        m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
    }

    // On the client's thread: the publisher's frames, the viewers' audio, the pinger's pings.
    void startTraffic(const QByteArray& screenFrame, int frames)
    {
        if (m_role == Role::Publisher) {
            auto* timer = new QTimer(this);
            auto left = std::make_shared<int>(frames);
            connect(timer, &QTimer::timeout, this, [this, timer, screenFrame, left] {
                m_socket->write(screenFrame);
                if (--*left == 0) {
                    timer->stop();
                }
            });
            m_socket->write(screenFrame);
            --*left;
            timer->start(1000);
        } else if (m_role == Role::Viewer) {
            m_trafficTimer = new QTimer(this);
            connect(m_trafficTimer, &QTimer::timeout, this, [this] { sendAudio(); });
            m_trafficTimer->start(kAudioIntervalMsec);
        }
        if (m_role == Role::Pinger) {
            m_trafficTimer = new QTimer(this);
            connect(m_trafficTimer, &QTimer::timeout, this, [this] {
                if (m_pingSent.isValid()) {
                    return;
                }
                m_pingSent.start();
                ArgList args;
                args.appendInt32(++m_pingId);
                args.appendInt64(0);
                args.appendInt16(0);
                m_socket->write(framed(kPingRequestType, args));
            });
            m_trafficTimer->start(kPingIntervalMsec);
        } else if (m_isLoggingIn) {
            // As every client does, or the server closes it after 31.5 s of silence.
            auto* keepAlive = new QTimer(this);
            connect(keepAlive, &QTimer::timeout, this, [this] {
                ArgList args;
                args.appendInt32(1);
                args.appendInt64(0);
                args.appendInt16(0);
                m_socket->write(framed(kPingRequestType, args));
            });
            keepAlive->start(kKeepAlivePingMsec);
        }
    }

    void stopTraffic()
    {
        if (m_trafficTimer != nullptr) {
            m_trafficTimer->stop();
        }
    }

    void close()
    {
        if (m_socket != nullptr) {
            m_socket->abort();
        }
    }

    std::atomic<bool> isReady { false };
    std::atomic<bool> isClosed { false };
    std::atomic<int> screenFrames { 0 };
    std::atomic<qint64> audioSent { 0 };
    std::atomic<qint64> audioReceived { 0 };
    // The pinger's waits, in milliseconds.
    std::mutex pingWaitsLock;
    std::vector<double> pingWaits;

private:
    void readSome(qint64 budget)
    {
        m_input += budget < 0 ? m_socket->readAll() : m_socket->read(budget);
        // Only the header of a large frame is looked at: its body is counted and skipped.
        for (;;) {
            if (m_skipLeft > 0) {
                const qint64 skipped = std::min<qint64>(m_skipLeft, m_input.size());
                m_input.remove(0, skipped);
                m_skipLeft -= skipped;
                if (m_skipLeft > 0) {
                    return;
                }
            }
            if (m_input.size() < DataFrame::kHeaderSize + 2) {
                return;
            }
            const qint32 length = qFromLittleEndian<qint32>(m_input.constData() + 8);
            const quint16 type = qFromLittleEndian<quint16>(m_input.constData() + DataFrame::kHeaderSize);
            if (type == kScreenVideoFrameEventType || type == kSendScreenVideoFrameRequestType) {
                ++screenFrames;
                m_skipLeft = DataFrame::kHeaderSize + qint64(length);
                continue;
            }
            if (m_input.size() < DataFrame::kHeaderSize + length) {
                return;
            }
            const QByteArray payload = m_input.mid(DataFrame::kHeaderSize, length);
            m_input.remove(0, DataFrame::kHeaderSize + length);
            onMessage(typeOf(payload), payload);
        }
    }

    void onMessage(quint16 type, const QByteArray& payload)
    {
        if (type == kPingResponseType && m_pingSent.isValid()) {
            const std::lock_guard<std::mutex> lock(pingWaitsLock);
            pingWaits.push_back(double(m_pingSent.nsecsElapsed()) / 1e6);
            m_pingSent.invalidate();
        } else if (type == LoginResponse::kType) {
            std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(payload));
            m_userSessionId = static_cast<const LoginResponse&>(*message).userSessionId();
            if (m_role != Role::Viewer) {
                isReady = true;
                return;
            }
            ArgList args;
            args.appendInt32(3);
            for (int list = 0; list < 4; ++list) {
                args.appendInt64List(list < 2 ? QList<qint64>({ kRoomId }) : QList<qint64>());
            }
            m_socket->write(framed(kSetUserIntercomSummaryRequestType, args));
        } else if (type == UdpCryptKeyChangedEvent::kType) {
            std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(payload));
            m_udpKey = static_cast<const UdpCryptKeyChangedEvent&>(*message).udpCryptKey();
            m_hasSummary = m_hasSummary || m_role != Role::Viewer;
            isReady = m_hasSummary;
            // The server learns the viewer's address from its first datagram.
            sendAudio();
        } else if (type == kSetUserIntercomSummaryResponseType) {
            m_hasSummary = true;
            isReady = !m_udpKey.isEmpty();
        }
    }

    // A fresh datagram each time, as a client's audio is: never the same bytes twice.
    void sendAudio()
    {
        if (m_udp == nullptr) {
            return;
        }
        ArgList command;
        command.appendByteArray(QByteArray(kAudioBytes, 'a'));
        QByteArray datagram;
        if (m_isLoggingIn) {
            if (m_udpKey.isEmpty()) {
                return;
            }
            const QByteArray message = TransmitAudioFrameCommand::fromArgs(command).toByteArray(false);
            datagram = udp_datagram_format::writeClientDatagram(userSessionIdHash(m_userSessionId),
                m_crypt.encrypt(udp_datagram_format::writePlaintext(m_userSessionId, message), m_udpKey));
        } else {
            datagram = QByteArray(kAudioBytes + 80, 'a');
        }
        m_udp->writeDatagram(datagram, QHostAddress::LocalHost, m_port);
        ++audioSent;
    }

    const Role m_role;
    const qint64 m_userId;
    const quint16 m_port;
    const bool m_isLoggingIn;
    QSslSocket* m_socket = nullptr;
    QUdpSocket* m_udp = nullptr;
    QTimer* m_trafficTimer = nullptr;
    QByteArray m_input;
    qint64 m_skipLeft = 0;
    QByteArray m_userSessionId;
    QByteArray m_udpKey;
    bool m_hasSummary = false;
    AesCrypt m_crypt;
    QElapsedTimer m_pingSent;
    qint32 m_pingId = 100;
};

// Every client of a run, on a few threads; calls reach them queued and are waited for.
class Swarm {
public:
    Swarm(quint16 port, bool isLoggingIn)
    {
        for (int i = 0; i <= kClientThreads; ++i) {
            m_threads.push_back(std::make_unique<QThread>());
            m_threads.back()->start();
        }
        qint64 userId = 1;
        add(Role::Publisher, userId++, port, isLoggingIn);
        for (int i = 0; i < kViewers; ++i) {
            add(Role::Viewer, userId++, port, isLoggingIn);
        }
        for (int i = 0; i < kSlowViewers; ++i) {
            add(Role::SlowViewer, userId++, port, isLoggingIn);
        }
        add(Role::Pinger, userId++, port, isLoggingIn);
        forEach([](BenchClient* client) { client->start(); });
    }
    ~Swarm()
    {
        forEach([](BenchClient* client) { delete client; });
        for (auto& thread : m_threads) {
            thread->quit();
            thread->wait();
        }
    }

    static int clientCount() { return 1 + kViewers + kSlowViewers + 1; }

    void forEach(const std::function<void(BenchClient*)>& call)
    {
        for (BenchClient* client : m_clients) {
            QMetaObject::invokeMethod(
                client, [client, call] { call(client); }, Qt::BlockingQueuedConnection);
        }
    }
    const QList<BenchClient*>& clients() const { return m_clients; }
    bool allReady() const
    {
        return std::all_of(
            m_clients.cbegin(), m_clients.cend(), [](const BenchClient* c) { return c->isReady.load(); });
    }

private:
    void add(Role role, qint64 userId, quint16 port, bool isLoggingIn)
    {
        auto* client = new BenchClient(role, userId, port, isLoggingIn, nullptr);
        // The pinger's answers are not held up by a thread busy reading frames.
        client->moveToThread(
            m_threads.at(role == Role::Viewer ? m_clients.size() % kClientThreads : kClientThreads).get());
        m_clients.append(client);
    }

    std::vector<std::unique_ptr<QThread>> m_threads;
    QList<BenchClient*> m_clients;
};

// The CPU time the process has used, in seconds (Linux).
double processCpuSeconds(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / 100.0 : 0;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return condition();
}

struct Figures {
    double readingViewersFewestFrames = 0;
    double readingViewersShare = 0;
    double slowViewersFewestFrames = 0;
    double slowViewersShare = 0;
    double closed = 0;
    double audioShare = 0;
    double pingP50 = 0;
    double pingP99 = 0;
    double pingLongest = 0;
    double peakOverIdleMiB = 0;
    double keptAfterMiB = 0;
    // Cores the relay kept busy while the frames went.
    double cpuCores = 0;
};
QMap<QString, Figures> g_figures;

// One run against a relay at the port whose memory the process id gives.
Figures measure(quint16 port, bool isServer, qint64 processId, qsizetype frameBytes, bool* ok)
{
    Figures figures;
    const auto memory = [processId](const char* name) { return processMemoryFigure(processId, name); };
    auto swarm = std::make_unique<Swarm>(port, isServer);
    if (!waitUntil([&] { return swarm->allReady(); }, 120000)) {
        *ok = false;
        return figures;
    }
    // Idle: every connection made, nothing shared yet.
    waitUntil([] { return false; }, 1000);
    const qint64 idle = memory("VmRSS");
    std::ofstream(QStringLiteral("/proc/%1/clear_refs").arg(processId).toStdString()) << "5";

    ArgList request;
    request.appendInt32(7);
    request.appendInt64(kRoomId);
    request.appendByteArray(QByteArray(frameBytes, 's'));
    const QByteArray screenFrame = framed(kSendScreenVideoFrameRequestType, request);
    const int frames = framesPerRun();
    const double cpuBefore = processCpuSeconds(processId);
    QElapsedTimer wall;
    wall.start();
    swarm->forEach([&](BenchClient* client) { client->startTraffic(screenFrame, frames); });
    // The frames' time, and a few seconds for the last ones to arrive.
    waitUntil([] { return false; }, frames * 1000 + 4000);
    figures.cpuCores = (processCpuSeconds(processId) - cpuBefore) / (double(wall.elapsed()) / 1000);
    swarm->forEach([](BenchClient* client) { client->stopTraffic(); });
    waitUntil([] { return false; }, 1000);

    qint64 audioSent = 0;
    qint64 audioReceived = 0;
    int readingFewest = frames;
    qint64 readingTotal = 0;
    int slowFewest = frames;
    qint64 slowTotal = 0;
    int closed = 0;
    std::vector<double> pings;
    for (BenchClient* client : swarm->clients()) {
        closed += client->isClosed ? 1 : 0;
        audioSent += client->audioSent;
        audioReceived += client->audioReceived;
        {
            const std::lock_guard<std::mutex> lock(client->pingWaitsLock);
            pings.insert(pings.end(), client->pingWaits.begin(), client->pingWaits.end());
        }
    }
    for (int i = 1; i <= kViewers; ++i) {
        readingFewest = std::min(readingFewest, swarm->clients().at(i)->screenFrames.load());
        readingTotal += swarm->clients().at(i)->screenFrames;
    }
    for (int i = kViewers + 1; i <= kViewers + kSlowViewers; ++i) {
        slowFewest = std::min(slowFewest, swarm->clients().at(i)->screenFrames.load());
        slowTotal += swarm->clients().at(i)->screenFrames;
    }
    const qint64 peak = memory("VmHWM");
    swarm.reset();
    waitUntil([] { return false; }, 3000);

    figures.readingViewersFewestFrames = readingFewest;
    figures.readingViewersShare = double(readingTotal) / (double(frames) * kViewers);
    figures.slowViewersFewestFrames = slowFewest;
    figures.slowViewersShare = double(slowTotal) / (double(frames) * kSlowViewers);
    figures.closed = closed;
    figures.audioShare = audioSent > 0 ? double(audioReceived) / (double(audioSent) * (kViewers - 1)) : 0;
    figures.pingP50 = percentile(pings, 0.5);
    figures.pingP99 = percentile(pings, 0.99);
    figures.pingLongest = pings.empty() ? 0 : *std::max_element(pings.begin(), pings.end());
    figures.peakOverIdleMiB = double(peak - idle) / (1024 * 1024);
    figures.keptAfterMiB = double(memory("VmRSS") - idle) / (1024 * 1024);
    return figures;
}

void report(benchmark::State& state, const Figures& figures, const QString& key)
{
    state.counters["reading_fewest_frames"] = figures.readingViewersFewestFrames;
    state.counters["reading_share"] = figures.readingViewersShare;
    state.counters["slow_fewest_frames"] = figures.slowViewersFewestFrames;
    state.counters["slow_share"] = figures.slowViewersShare;
    state.counters["closed"] = figures.closed;
    state.counters["audio_share"] = figures.audioShare;
    state.counters["ping_p50_ms"] = figures.pingP50;
    state.counters["ping_p99_ms"] = figures.pingP99;
    state.counters["ping_max_ms"] = figures.pingLongest;
    state.counters["peak_over_idle_MiB"] = figures.peakOverIdleMiB;
    state.counters["kept_after_MiB"] = figures.keptAfterMiB;
    state.counters["cpu_cores"] = figures.cpuCores;
    g_figures[key] = figures;
}

void fillRoom(Engine& engine)
{
    const QString hash = User::passwordHashFromPassword(kPassword);
    UserToRoomRelationSet relations;
    for (qint64 userId = 1; userId <= Swarm::clientCount(); ++userId) {
        engine.userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), hash, UserStatus::Active,
            false, UserProperties(), 1000, 1000));
        // The pinger, the last, is idle: no member of the room.
        if (userId < Swarm::clientCount()) {
            relations.insert(UserToRoomRelation(userId, kRoomId, UserToRoomRelationProperties()));
        }
    }
    engine.roomEngine()->createRoom(
        Room(kRoomId, RoomType::Public, QStringLiteral("screen"), RoomProperties(), 1000, 1000), relations);
}

void BM_ServerScreenShare(benchmark::State& state)
{
    for (auto _ : state) {
        ServerChildProcess server(fillRoom);
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        bool ok = true;
        const Figures figures = measure(server.port(), true, server.processId(), state.range(0) * 1024 * 1024, &ok);
        if (!ok) {
            state.SkipWithError("the clients did not all get ready");
            return;
        }
        report(state, figures, QStringLiteral("server/%1").arg(state.range(0)));
    }
}

// The bare relay in a child process of its own, so that its memory is its own.
void BM_BareScreenShare(benchmark::State& state)
{
    for (auto _ : state) {
        QProcess relay;
        relay.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        relay.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--bare-relay") });
        quint16 port = 0;
        QByteArray output;
        while (port == 0 && relay.waitForReadyRead(30000)) {
            output += relay.readAllStandardOutput();
            if (output.contains('\n')) {
                port = quint16(output.trimmed().toUInt());
            }
        }
        if (port == 0) {
            state.SkipWithError("the bare relay did not start");
            return;
        }
        bool ok = true;
        const Figures figures = measure(port, false, relay.processId(), state.range(0) * 1024 * 1024, &ok);
        relay.kill();
        relay.waitForFinished();
        if (!ok) {
            state.SkipWithError("the clients did not all connect");
            return;
        }
        report(state, figures, QStringLiteral("bare/%1").arg(state.range(0)));
    }
}

// The baseline's intercom: every datagram goes to every other address that has sent one, on a
// thread of its own as the server's UDP side is.
class BareUdpRelay : public QObject {
public:
    explicit BareUdpRelay(quint16 port)
    {
        m_udp.bind(QHostAddress::LocalHost, port);
        connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
            while (m_udp.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = m_udp.receiveDatagram();
                const QPair<QHostAddress, quint16> sender { datagram.senderAddress(), quint16(datagram.senderPort()) };
                if (!m_peers.contains(sender)) {
                    m_peers.append(sender);
                }
                for (const auto& peer : std::as_const(m_peers)) {
                    if (peer != sender) {
                        m_udp.writeDatagram(datagram.data(), peer.first, peer.second);
                    }
                }
            }
        });
    }

private:
    QUdpSocket m_udp { this };
    QList<QPair<QHostAddress, quint16>> m_peers;
};

// The baseline: every frame a connection sends goes as it is to every other one but those that
// ping (which are no viewers), and a ping is answered at once.
class BareRelay : public QTcpServer {
public:
    BareRelay()
        : m_certificate(SslCertificateGenerator::createSelfSigned())
    {
        listen(QHostAddress::LocalHost, 0);
        m_udpThread.start();
        auto* udp = new BareUdpRelay(serverPort());
        udp->moveToThread(&m_udpThread);
        connect(&m_udpThread, &QThread::finished, udp, &QObject::deleteLater);
    }
    ~BareRelay() override
    {
        m_udpThread.quit();
        m_udpThread.wait();
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QSslSocket* socket = bare_qt_relay::acceptTlsSocket(
            this, descriptor, m_certificate, [this](QSslSocket* from, const DataFrame& frame) {
                if (typeOf(frame.data()) == kPingRequestType) {
                    m_sockets.removeOne(from);
                    from->write(framed(PingResponse(0, 0, QDateTime::currentMSecsSinceEpoch())));
                    return;
                }
                const QByteArray bytes = frame.toByteArray();
                for (QSslSocket* other : std::as_const(m_sockets)) {
                    if (other != from) {
                        other->write(bytes);
                    }
                }
            });
        m_sockets.append(socket);
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_sockets.removeOne(socket);
            socket->deleteLater();
        });
    }

private:
    SslCertificateAndKey m_certificate;
    QList<QSslSocket*> m_sockets;
    QThread m_udpThread;
};

void printRatios()
{
    std::printf("\nframe MiB | relay  | reading viewers: fewest, share | slow: fewest, share | closed | audio | "
                "ping p50/p99/max ms | peak over idle MiB | kept after MiB | cores\n");
    for (const int mib : { 1, 2, 4 }) {
        for (const char* relay : { "server", "bare" }) {
            const Figures f = g_figures.value(QStringLiteral("%1/%2").arg(relay).arg(mib));
            std::printf(
                "%9d | %-6s | %6.0f, %5.2f | %4.0f, %5.2f | %6.0f | %5.2f | %6.1f / %6.1f / %6.1f | %8.0f | %8.0f "
                "| %5.2f\n",
                mib, relay, f.readingViewersFewestFrames, f.readingViewersShare, f.slowViewersFewestFrames,
                f.slowViewersShare, f.closed, f.audioShare, f.pingP50, f.pingP99, f.pingLongest, f.peakOverIdleMiB,
                f.keptAfterMiB, f.cpuCores);
        }
    }
}

} // namespace

BENCHMARK(BM_ServerScreenShare)->ArgName("MiB")->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BareScreenShare)->ArgName("MiB")->Arg(1)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().contains(QStringLiteral("--bare-relay"))) {
        BareRelay relay;
        std::printf("%u\n", relay.serverPort());
        std::fflush(stdout);
        return app.exec();
    }
    // Only for this process: the server's output is read for its start.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    return 0;
}
