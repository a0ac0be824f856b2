// What hostile native clients cost the real server, beside a native colleague asking UsersByUserIds
// every 100 ms and a web colleague asking GET /api/v1/rooms every 200 ms (both in no room). The
// executable runs in a child process on a fresh storage folder (pushes off); the hostile clients
// (tests/.../HostileNativeClients) speak the framed protocol over TLS from its byte forms, on threads
// of their own, each logged in as a plain user (20 connections a user) before its case begins.
// Each case runs on a server of its own, after its quiet baseline on the same server: the
// colleagues alone for 10 s (PELGAR_BENCH_QUIET_SECONDS). Cases:
//   ping_flood: N connections send PingRequest frames as fast as taken for S s, reading nothing;
//   ping_flood_reading: the same, each reading 16 KiB a second;
//   garbage: N connections for S s, a third each sending frames of an unknown type, frames with a
//     wrong checksum, and 50 junk bytes before each PingRequest, reading all; a new native login
//     begun half-way through (and timed to its answer, which may come after the garbage);
//   pipelining: N connections each hand over R requests at once (a room's latest 200 messages and
//     the users-to-rooms chart in turn) and read nothing, for P s;
//   largest_chunks: C connections each send one AppendAttachmentChunk frame of the largest payload
//     (8 MiB) at once, until each is answered (or the server's resident memory passes a cap, or
//     300 s pass);
//   connect_storm: bare TCP connects at K a second for T s, each closed at once, every second one
//     with a reset;
//   slow_chunk: one AppendAttachmentChunk frame of the largest payload, for an attachment of its
//     uploader, sent at 40,000 bytes a second; then a ping on the same connection.
// Per case: native_longest_ms / web_longest_ms, the colleagues' longest waits during the case
// (quiet_* the baseline's, *_ratio the case's over the baseline's; a colleague that had no answer
// within 60 s counts 60,000 ms and is told in *_failed); login_ms, the new login's time (garbage);
// rss_growth_MiB, the server's peak resident memory during the case over what it held before;
// log_growth_KiB (quiet_* the baseline's), what the server wrote to its output during the case;
// freeze_longest_ms, the longest "Freeze for N millis" it logged; closed_by_server, the hostile
// connections it ended; taken_MiB, what the hostile connections' sockets handed to the kernel;
// descriptors_left, what the server held once the hostile connections were gone over what it held
// before them. largest_chunks adds answered, answered_first_s, answered_median_s and
// answered_last_s (after the start) and stopped_at_cap; connect_storm connects and failed_connects;
// slow_chunk answered, result (0 is Ok), answered_s, kept (the ping after it answered on the same
// connection); pipelining requests_answered_before_reading, how far the server went into each
// pipeline (the mean) while it was not read, by the pings among its requests. The raw baseline, for
// the two floods: the same flood against a bare Qt TLS server on one thread in a child process, which
// answers every request with the next type and reads no further from a connection while 64 KiB of
// its answers wait, beside a colleague asking it every 100 ms: bare_quiet_native_longest_ms,
// bare_native_longest_ms, bare_rss_growth_MiB.
// Sizes from the environment: PELGAR_BENCH_FLOODERS (100), PELGAR_BENCH_GARBAGE (99),
// PELGAR_BENCH_FLOOD_SECONDS (S, 20), PELGAR_BENCH_PIPELINERS (100), PELGAR_BENCH_PIPELINE_REQUESTS
// (R, 10,000), PELGAR_BENCH_PIPELINE_SECONDS (P, 30), PELGAR_BENCH_CHUNKS (C, 1,000),
// PELGAR_BENCH_RSS_CAP_MIB (4,096), PELGAR_BENCH_CONNECTS_PER_SECOND (K, 5,000),
// PELGAR_BENCH_STORM_SECONDS (T, 30), PELGAR_BENCH_SLOW_BYTES_PER_SECOND (40,000).
// PELGAR_BENCH_SERVER_EXECUTABLE runs another build's server.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "HostileNativeClients.h"
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "SslCertificateGenerator.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "WebColleague.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using native_crowd::setting;
using raw_protocol::Items;

const QString kPassword = QStringLiteral("Secret-1");
constexpr int kConnectionsPerUser = 20;
constexpr int kMessagesInRoom = 200;
constexpr int kReadBytesPerSecond = 16 * 1024;
constexpr int kChunkWaitSeconds = 300;
// No attachment has this id: each largest chunk is answered with the refusal, after it has come whole.
constexpr qint64 kNoAttachmentId = 999999999;
constexpr quint16 kSetAttachmentFileChecksumRequest = 266;
constexpr quint16 kSetAttachmentFileChecksumResponse = 267;

enum class Case { PingFlood, PingFloodReading, Garbage, Pipelining, LargestChunks, ConnectStorm, SlowChunk };
const char* const kCaseNames[]
    = { "ping_flood", "ping_flood_reading", "garbage", "pipelining", "largest_chunks", "connect_storm", "slow_chunk" };

struct Sizes {
    int flooders = setting("PELGAR_BENCH_FLOODERS", 100);
    int garbage = setting("PELGAR_BENCH_GARBAGE", 99);
    int floodSeconds = setting("PELGAR_BENCH_FLOOD_SECONDS", 20);
    int pipeliners = setting("PELGAR_BENCH_PIPELINERS", 100);
    int pipelineRequests = setting("PELGAR_BENCH_PIPELINE_REQUESTS", 10000);
    int pipelineSeconds = setting("PELGAR_BENCH_PIPELINE_SECONDS", 30);
    int chunks = setting("PELGAR_BENCH_CHUNKS", 1000);
    int rssCapMiB = setting("PELGAR_BENCH_RSS_CAP_MIB", 4096);
    int connectsPerSecond = setting("PELGAR_BENCH_CONNECTS_PER_SECOND", 5000);
    int stormSeconds = setting("PELGAR_BENCH_STORM_SECONDS", 30);
    int slowBytesPerSecond = setting("PELGAR_BENCH_SLOW_BYTES_PER_SECOND", 40000);
    int quietSeconds = setting("PELGAR_BENCH_QUIET_SECONDS", 10);
};

int hostileConnections(Case kind, const Sizes& sizes)
{
    switch (kind) {
    case Case::PingFlood:
    case Case::PingFloodReading:
        return sizes.flooders;
    case Case::Garbage:
        return sizes.garbage;
    case Case::Pipelining:
        return sizes.pipeliners;
    case Case::LargestChunks:
        return sizes.chunks;
    case Case::ConnectStorm:
    case Case::SlowChunk:
        break;
    }
    return 0;
}

struct Storage {
    qint64 roomId = 0;
    qint64 uploadId = 0;
};

// The colleagues carol (native) and dave (web) and a newcomer, in no room; the hostile users and the
// uploader in a room of 200 messages; an attachment of the uploader's waiting for its one chunk.
void fill(Engine& engine, int hostileUsers, Storage* storage)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString hash = User::passwordHashFromPassword(kPassword);
    QStringList names { QStringLiteral("carol"), QStringLiteral("dave"), QStringLiteral("newcomer"),
        QStringLiteral("uploader0") };
    for (int i = 0; i < hostileUsers; ++i) {
        names.append(QStringLiteral("hostile%1").arg(i));
    }
    storage->roomId = engine.roomEngine()->nextRoomId();
    UserToRoomRelationSet relations;
    QList<qint64> members;
    qint64 uploaderId = 0;
    for (const QString& name : std::as_const(names)) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, hash, UserStatus::Active, false, UserProperties(), now, now));
        if (name.startsWith(QLatin1String("hostile")) || name == QLatin1String("uploader0")) {
            relations.insert(UserToRoomRelation(userId, storage->roomId, UserToRoomRelationProperties()));
            members.append(userId);
        }
        if (name == QLatin1String("uploader0")) {
            uploaderId = userId;
        }
    }
    engine.roomEngine()->createRoom(
        Room(storage->roomId, RoomType::Public, QStringLiteral("busy"), RoomProperties(), now, now), relations);
    for (int i = 0; i < kMessagesInRoom; ++i) {
        engine.textMessageEngine()->createTextMessageFromFields(members.last(), storage->roomId, 0,
            TextMessageType::Regular, TextMarkupType::TextPlain, QString(100, QLatin1Char('m')),
            TextMessageProperties());
    }
    const qint64 withFile = engine.textMessageEngine()->createTextMessageFromFields(uploaderId, storage->roomId, 0,
        TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("a file"), TextMessageProperties());
    storage->uploadId
        = engine.attachmentEngine()
              ->createAttachmentForTextMessage(withFile, QStringLiteral("upload.bin"), hostile_native::kLargestChunk)
              .attachmentId();
}

void serveFor(int ms)
{
    native_crowd::serveUntil([] { return false; }, ms);
}

struct Figures {
    double nativeLongestMs = 0;
    double webLongestMs = 0;
    bool hasNativeFailed = false;
    bool hasWebFailed = false;
    double rssGrowthMiB = 0;
    double logGrowthKiB = 0;
    double freezeLongestMs = 0;
};

// The colleagues and the server over one phase.
class Watch {
public:
    Watch(ServerChildProcess* server, native_crowd::Colleague* native, web_colleague::WebColleague* web)
        : m_server(server)
        , m_native(native)
        , m_web(web)
    {
    }

    void begin()
    {
        m_server->forgetFreezes();
        native_crowd::resetPeakRssOf(m_server->processId());
        m_rssBefore = m_server->memoryFigure("VmRSS");
        m_outputBefore = m_server->outputBytes();
        m_native->takeLongestWaitMs();
        m_web->takeLongestWaitMs();
    }

    // Once the load has ended: each colleague's wait that was under way when it ended counts too.
    Figures end()
    {
        Figures figures;
        figures.rssGrowthMiB = double(m_server->memoryFigure("VmHWM") - m_rssBefore) / (1024 * 1024);
        const qint64 nativeAnswers = m_native->answers();
        const qint64 webAnswers = m_web->answers();
        native_crowd::serveUntil(
            [&] {
                return (m_native->answers() > nativeAnswers || m_native->hasFailed())
                    && (m_web->answers() > webAnswers || m_web->hasFailed());
            },
            120000);
        figures.hasNativeFailed = m_native->hasFailed();
        figures.hasWebFailed = m_web->hasFailed();
        figures.nativeLongestMs = figures.hasNativeFailed ? 60000 : m_native->takeLongestWaitMs();
        figures.webLongestMs = figures.hasWebFailed ? 60000 : m_web->takeLongestWaitMs();
        figures.logGrowthKiB = double(m_server->outputBytes() - m_outputBefore) / 1024;
        figures.freezeLongestMs = double(m_server->longestFreezeMsec());
        return figures;
    }

private:
    ServerChildProcess* m_server;
    native_crowd::Colleague* m_native;
    web_colleague::WebColleague* m_web;
    qint64 m_rssBefore = 0;
    qint64 m_outputBefore = 0;
};

// A native login over a new connection on a thread of its own, from its first byte to its answer;
// this thread goes on meanwhile.
class TimedLogin {
public:
    TimedLogin(quint16 port, const QString& userName)
        : m_thread(QThread::create([this, port, userName] { run(port, userName); }))
    {
        m_thread->start();
    }
    ~TimedLogin() { m_thread->wait(); }

    bool isDone() const { return m_thread->isFinished(); }
    // In ms; -1 without an answer.
    double ms() const { return m_ms; }

private:
    void run(quint16 port, const QString& userName)
    {
        QElapsedTimer clock;
        clock.start();
        raw_protocol::Client client(port);
        client.send(native_crowd::kHandshakeRequest, nativeHandshakeBody(port));
        client.send(native_crowd::kLoginRequest, native_crowd::loginBody(userName, kPassword));
        if (client.waitFor(native_crowd::kLoginResponse, 300000)) {
            m_ms = double(clock.nsecsElapsed()) / 1e6;
        }
    }

    std::atomic<double> m_ms { -1 };
    const std::unique_ptr<QThread> m_thread;
};

// Sets the checksum of the uploader's attachment, as a client does before its first chunk.
bool prepareUpload(quint16 port, qint64 attachmentId, const QByteArray& content)
{
    const std::unique_ptr<raw_protocol::Client> uploader
        = native_crowd::logIn(port, QStringLiteral("uploader0"), kPassword);
    if (!uploader) {
        return false;
    }
    uploader->send(kSetAttachmentFileChecksumRequest,
        Items().int32(3).int64(attachmentId).byteArray(QCryptographicHash::hash(content, QCryptographicHash::Sha1)));
    return uploader->waitFor(kSetAttachmentFileChecksumResponse, 60000).has_value();
}

// ---- the raw baseline ------------------------------------------------------------------------------

// What waits for a connection of the bare server before it reads no further from it.
constexpr qint64 kBareWaitingBytes = 64 * 1024;

// The bare server's answer to a request: the next type, the request id, and for a ping both stamps,
// for a login success.
QByteArray bareAnswer(const QByteArray& payload)
{
    const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(payload.mid(2));
    if (payload.size() < 2 || !items || items->isEmpty()) {
        return QByteArray();
    }
    const quint16 type = qFromLittleEndian<quint16>(payload.constData());
    Items answer = Items().int32(qint32(items->first().value.toLongLong()));
    if (type == native_crowd::kPingRequest && items->size() >= 2) {
        answer.int64(items->at(1).value.toLongLong()).int64(QDateTime::currentMSecsSinceEpoch());
    } else if (type == native_crowd::kLoginRequest) {
        answer.int8(0);
    }
    return raw_protocol::frame(raw_protocol::payload(quint16(type + 1), answer));
}

// Reads a connection's frames and answers each while few of its answers wait; past that it reads
// nothing (nor does the socket take more from the kernel) until they drain.
void serveBare(QSslSocket* socket)
{
    socket->setReadBufferSize(kBareWaitingBytes);
    auto input = std::make_shared<QByteArray>();
    const auto serve = [socket, input] {
        if (socket->bytesToWrite() + socket->encryptedBytesToWrite() > kBareWaitingBytes) {
            return;
        }
        *input += socket->readAll();
        raw_protocol::ReaderFaults faults;
        QByteArray answers;
        for (const QByteArray& payload : raw_protocol::readFramesAsProtocolReader(input.get(), &faults)) {
            answers += bareAnswer(payload);
        }
        socket->write(answers);
    };
    QObject::connect(socket, &QSslSocket::readyRead, socket, serve);
    QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, serve);
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

// A bare Qt TLS server on one thread, in a process of its own: prints its port, then serves.
int runBareServer(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const SslCertificateAndKey pair = SslCertificateGenerator::createSelfSigned();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(pair.certificate());
    configuration.setPrivateKey(pair.key());
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslServer server;
    server.setSslConfiguration(configuration);
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            serveBare(qobject_cast<QSslSocket*>(socket));
        }
    });
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 1;
    }
    std::printf("%d\n", int(server.serverPort()));
    std::fflush(stdout);
    return app.exec();
}

struct BareFigures {
    double quietLongestMs = -1;
    double longestMs = -1;
    double rssGrowthMiB = 0;
};

// The same flood against the bare server, beside a colleague who asks it every 100 ms.
BareFigures floodBare(const hostile_native::Plan& plan, int connections, int quietSeconds, int seconds)
{
    BareFigures figures;
    QProcess bare;
    bare.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    bare.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--bare-server") });
    if (!bare.waitForReadyRead(120000)) {
        return figures;
    }
    const quint16 port = quint16(bare.readLine().trimmed().toUInt());
    native_crowd::Colleague colleague(port, QStringLiteral("carol"), kPassword, 100, 60000);
    if (!native_crowd::serveUntil([&] { return colleague.isIn() || colleague.hasFailed(); }, 60000)
        || !colleague.isIn()) {
        return figures;
    }
    serveFor(quietSeconds * 1000);
    figures.quietLongestMs = colleague.takeLongestWaitMs();
    hostile_native::Crowd crowd(port, plan, connections, 4);
    if (!native_crowd::serveUntil([&] { return crowd.isSettled(); }, 600000) || crowd.loggedIn() != connections) {
        return figures;
    }
    native_crowd::resetPeakRssOf(bare.processId());
    const qint64 before = processMemoryFigure(bare.processId(), "VmRSS");
    crowd.start();
    serveFor(seconds * 1000);
    figures.rssGrowthMiB = double(processMemoryFigure(bare.processId(), "VmHWM") - before) / (1024 * 1024);
    crowd.abort();
    const qint64 answers = colleague.answers();
    native_crowd::serveUntil([&] { return colleague.answers() > answers || colleague.hasFailed(); }, 120000);
    figures.longestMs = colleague.hasFailed() ? 60000 : colleague.takeLongestWaitMs();
    bare.terminate();
    bare.waitForFinished(20000);
    return figures;
}

void BM_HostileNativeClients(benchmark::State& state)
{
    const Case kind = Case(state.range(0));
    const Sizes sizes;
    const int connections = hostileConnections(kind, sizes);
    state.SetLabel(kCaseNames[state.range(0)]);
    for (auto _ : state) {
        Storage storage;
        ServerChildProcess server([&](Engine& engine) {
            fill(engine, std::max(1, (connections + kConnectionsPerUser - 1) / kConnectionsPerUser), &storage);
        });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        const quint16 port = server.port();
        native_crowd::Colleague carol(port, QStringLiteral("carol"), kPassword, 100, 60000);
        web_colleague::WebColleague dave(port, QStringLiteral("dave"), 200);
        if (!native_crowd::serveUntil(
                [&] { return (carol.isIn() || carol.hasFailed()) && (dave.isIn() || dave.hasFailed()); }, 120000)
            || !carol.isIn() || !dave.isIn()) {
            state.SkipWithError("a colleague could not log in");
            return;
        }
        Watch watch(&server, &carol, &dave);
        watch.begin();
        serveFor(sizes.quietSeconds * 1000);
        const Figures quiet = watch.end();

        // The hostile connections log in before the case begins.
        hostile_native::Plan plan;
        plan.userPrefix = QStringLiteral("hostile");
        plan.connectionsPerUser = kConnectionsPerUser;
        plan.password = kPassword;
        plan.roomId = storage.roomId;
        plan.requests = sizes.pipelineRequests;
        plan.attachmentId = kNoAttachmentId;
        switch (kind) {
        case Case::PingFlood:
            plan.readBytesPerSecond = 0;
            break;
        case Case::PingFloodReading:
            plan.readBytesPerSecond = kReadBytesPerSecond;
            break;
        case Case::Garbage:
            plan.kinds = { hostile_native::Kind::UnknownTypeFrames, hostile_native::Kind::WrongChecksumFrames,
                hostile_native::Kind::JunkBeforePings };
            break;
        case Case::Pipelining:
            plan.kinds = { hostile_native::Kind::Pipeline };
            plan.readBytesPerSecond = 0;
            break;
        case Case::LargestChunks:
            plan.kinds = { hostile_native::Kind::LargestChunk };
            break;
        case Case::ConnectStorm:
            break;
        case Case::SlowChunk:
            plan.kinds = { hostile_native::Kind::LargestChunk };
            plan.userPrefix = QStringLiteral("uploader");
            plan.attachmentId = storage.uploadId;
            plan.chunk = QByteArray(hostile_native::kLargestChunk, 'u');
            plan.sendBytesPerSecond = sizes.slowBytesPerSecond;
            if (!prepareUpload(port, storage.uploadId, plan.chunk)) {
                state.SkipWithError("the upload could not be prepared");
                return;
            }
            break;
        }
        const int count = kind == Case::SlowChunk ? 1 : connections;
        const int descriptorsBefore = server.descriptors();
        std::unique_ptr<hostile_native::Crowd> crowd;
        if (count > 0) {
            crowd = std::make_unique<hostile_native::Crowd>(port, plan, count, count >= 500 ? 8 : 4);
            if (!native_crowd::serveUntil([&] { return crowd->isSettled(); }, 600000) || crowd->loggedIn() != count) {
                state.SkipWithError("the hostile connections could not log in");
                return;
            }
        }

        watch.begin();
        double loginMs = 0;
        bool isStoppedAtCap = false;
        std::unique_ptr<hostile_native::ConnectStorm> storm;
        if (crowd) {
            crowd->start();
        }
        switch (kind) {
        case Case::PingFlood:
        case Case::PingFloodReading:
            serveFor(sizes.floodSeconds * 1000);
            break;
        case Case::Garbage: {
            serveFor(sizes.floodSeconds * 500);
            const TimedLogin login(port, QStringLiteral("newcomer"));
            serveFor(int(std::max<qint64>(0, sizes.floodSeconds * 1000 - crowd->elapsedMs())));
            // The garbage ends on time; the login may end after it.
            crowd->abort();
            native_crowd::serveUntil([&] { return login.isDone(); }, 400000);
            loginMs = login.ms();
            break;
        }
        case Case::Pipelining:
            serveFor(sizes.pipelineSeconds * 1000);
            break;
        case Case::LargestChunks:
            native_crowd::serveUntil(
                [&] {
                    isStoppedAtCap = server.memoryFigure("VmRSS") > qint64(sizes.rssCapMiB) * 1024 * 1024;
                    return isStoppedAtCap || crowd->answeredAfterMs().size() + crowd->closedByServer() >= count;
                },
                kChunkWaitSeconds * 1000);
            break;
        case Case::ConnectStorm:
            storm = std::make_unique<hostile_native::ConnectStorm>(
                port, sizes.connectsPerSecond, sizes.connectsPerSecond * sizes.stormSeconds);
            native_crowd::serveUntil([&] { return storm->isDone(); }, sizes.stormSeconds * 10000);
            break;
        case Case::SlowChunk:
            native_crowd::serveUntil([&] { return !crowd->answeredAfterMs().isEmpty() || crowd->connected() == 0; },
                int(hostile_native::kLargestPayload / sizes.slowBytesPerSecond) * 2000 + 60000);
            if (crowd->connected() == 1) {
                crowd->ping();
                native_crowd::serveUntil([&] { return crowd->pingAnswers() > 0 || crowd->connected() == 0; }, 60000);
            }
            break;
        }
        const QList<double> answered = crowd ? crowd->answeredAfterMs() : QList<double>();
        const int closedByServer = crowd ? crowd->closedByServer() : 0;
        const qint64 taken = crowd ? crowd->taken() : 0;
        const bool isKept = crowd && crowd->connected() == 1 && crowd->pingAnswers() > 0;
        const QList<int> results = crowd ? crowd->chunkResults() : QList<int>();
        const int connects = storm ? storm->made() : 0;
        const int failedConnects = storm ? storm->failed() : 0;
        // The pipelines stay, unread, until the colleagues' figures are taken; the rest end first.
        if (kind != Case::Pipelining) {
            crowd.reset();
            storm.reset();
        }
        const Figures figures = watch.end();
        double requestsAnsweredBeforeReading = -1;
        if (kind == Case::Pipelining) {
            crowd->readEverything();
            native_crowd::serveUntil([&] { return crowd->hasReadWhatWaited(); }, 120000);
            double sum = 0;
            for (int i = 0; i < crowd->size(); ++i) {
                sum += double(crowd->progress(i).requestsAnsweredBeforeReading);
            }
            requestsAnsweredBeforeReading = sum / std::max(1, crowd->size());
            crowd.reset();
        }
        native_crowd::serveUntil([&] { return server.descriptors() <= descriptorsBefore; }, 60000);
        if (kind == Case::PingFlood || kind == Case::PingFloodReading) {
            const BareFigures bare = floodBare(plan, connections, sizes.quietSeconds, sizes.floodSeconds);
            state.counters["bare_quiet_native_longest_ms"] = bare.quietLongestMs;
            state.counters["bare_native_longest_ms"] = bare.longestMs;
            state.counters["bare_rss_growth_MiB"] = bare.rssGrowthMiB;
        }

        state.counters["quiet_native_longest_ms"] = quiet.nativeLongestMs;
        state.counters["quiet_web_longest_ms"] = quiet.webLongestMs;
        state.counters["quiet_log_growth_KiB"] = quiet.logGrowthKiB;
        state.counters["native_longest_ms"] = figures.nativeLongestMs;
        state.counters["web_longest_ms"] = figures.webLongestMs;
        state.counters["native_failed"] = figures.hasNativeFailed ? 1 : 0;
        state.counters["web_failed"] = figures.hasWebFailed ? 1 : 0;
        state.counters["native_ratio"] = figures.nativeLongestMs / std::max(1.0, quiet.nativeLongestMs);
        state.counters["web_ratio"] = figures.webLongestMs / std::max(1.0, quiet.webLongestMs);
        state.counters["rss_growth_MiB"] = figures.rssGrowthMiB;
        state.counters["log_growth_KiB"] = figures.logGrowthKiB;
        state.counters["freeze_longest_ms"] = figures.freezeLongestMs;
        state.counters["closed_by_server"] = closedByServer;
        state.counters["taken_MiB"] = double(taken) / (1024 * 1024);
        state.counters["descriptors_left"] = server.descriptors() - descriptorsBefore;
        switch (kind) {
        case Case::Garbage:
            state.counters["login_ms"] = loginMs;
            break;
        case Case::Pipelining:
            state.counters["requests_answered_before_reading"] = requestsAnsweredBeforeReading;
            break;
        case Case::LargestChunks:
            state.counters["answered"] = double(answered.size());
            state.counters["answered_first_s"] = answered.isEmpty() ? -1 : answered.first() / 1000;
            state.counters["answered_median_s"]
                = percentile(std::vector<double>(answered.begin(), answered.end()), 0.5) / 1000;
            state.counters["answered_last_s"] = answered.isEmpty() ? -1 : answered.last() / 1000;
            state.counters["stopped_at_cap"] = isStoppedAtCap ? 1 : 0;
            break;
        case Case::ConnectStorm:
            state.counters["connects"] = connects;
            state.counters["failed_connects"] = failedConnects;
            break;
        case Case::SlowChunk:
            state.counters["answered"] = double(answered.size());
            state.counters["result"] = results.value(0, -1);
            state.counters["answered_s"] = answered.isEmpty() ? -1 : answered.first() / 1000;
            state.counters["kept"] = isKept ? 1 : 0;
            break;
        default:
            break;
        }
    }
}
BENCHMARK(BM_HostileNativeClients)
    ->DenseRange(0, int(std::size(kCaseNames)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare-server") == 0) {
        return runBareServer(argc, argv);
    }
    QCoreApplication app(argc, argv);
    native_crowd::raiseOpenFilesLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
