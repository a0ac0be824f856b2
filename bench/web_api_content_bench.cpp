// The web API of the real executable over TLS, side by side in one run:
//   calls: 16 keep-alive clients repeating one authenticated call: the rooms of a user in
//     1,000 rooms (each with a message), the post of a message, and as baseline the caller's
//     status, which runs no protocol request; requests per second and p99 latency, and the
//     ratios of the rooms and post figures to the baseline; beside them nginx serving the very
//     bytes of the rooms answer as a static file to the same clients, the most these clients
//     take in of an answer that size. With each, the CPU time of the serving main thread (our
//     event loop, nginx's one worker) per request.
//   transfer: a 256 MiB file uploaded as a multipart attachment (until the answer, so spooled,
//     moved into the store and hashed) and downloaded as an attachment, with curl; MB/s and the
//     peak resident memory of the serving process. Baselines: nginx (one worker) serving the
//     same file, and a bare TLS socket in a child process writing the same upload to a file.
// The server runs in a child process on a fresh storage folder with push notifications off;
// nginx is started here on a free loopback port (bash scripts/install-deps.sh --bench).
#include "Engine.h"
#include "HttpBenchSupport.h"
#include "OpenSslCertificateHolder.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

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

constexpr int kRooms = 1000;
constexpr int kClients = 16;
constexpr qint64 kFileSize = qint64(256) << 20;
const QString kUserName = QStringLiteral("bench");
const QString kPassword = QStringLiteral("Bench-Password-1");

struct CallFigures {
    double requestsPerSecond = 0;
    double p99Ms = 0;
    double serverCpuMsPerRequest = 0;
};
std::map<std::string, CallFigures> g_calls;

struct TransferFigures {
    double megabytesPerSecond = 0;
    double peakRssMiB = 0;
};
std::map<std::string, TransferFigures> g_transfers;

struct World {
    QTemporaryDir dir;
    std::unique_ptr<ServerChildProcess> server;
    QByteArray authorization;
    qint64 firstRoomId = 0;
    qint64 uploadMessageId = 0;
    QString bigFile;
    QSslCertificate certificate;
    QSslKey key;
    QProcess nginx;
    quint16 nginxPort = 0;
    qint64 uploadedAttachmentId = 0;

    bool start();
};
World* g_world = nullptr;

// The bench user in every room, each room with one message.
void fillRooms(Engine& engine, World* world)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 userId = engine.userEngine()->nextUserId();
    engine.userEngine()->createUser(User(userId, kUserName, User::passwordHashFromPassword(kPassword),
        UserStatus::Active, false, UserProperties(), now, now));
    for (int i = 0; i < kRooms; ++i) {
        const qint64 roomId = engine.roomEngine()->nextRoomId();
        UserToRoomRelationSet relations;
        relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        engine.roomEngine()->createRoom(
            Room(roomId, RoomType::Public, QStringLiteral("room %1").arg(i), RoomProperties(), now, now), relations);
        bool isCreated = false;
        const qint64 messageId
            = engine.textMessageEngine()->createTextMessageFromFields(userId, roomId, 0, TextMessageType::Regular,
                TextMarkupType::TextPlain, QStringLiteral("hello %1").arg(i), TextMessageProperties(), &isCreated);
        if (i == 0) {
            world->firstRoomId = roomId;
            world->uploadMessageId = messageId;
        }
    }
}

QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& body = QByteArray())
{
    QByteArray bytes = method + " /api/v1/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
        + "Authorization: " + g_world->authorization + "\r\n";
    if (!body.isEmpty()) {
        bytes += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return bytes + "\r\n" + body;
}

// curl with its figures ("%{...}" fields) on stdout; empty when it failed.
QByteArray curl(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("curl"),
        QStringList { QStringLiteral("-sS"), QStringLiteral("-k"), QStringLiteral("--http1.1"),
            QStringLiteral("--noproxy"), QStringLiteral("*"), QStringLiteral("-H"), QStringLiteral("Expect:") }
            + arguments);
    // The server lives in another process; this one only waits.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(100);
        QCoreApplication::processEvents();
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// Nanoseconds the main thread of a process has run, from the scheduler's figures; 0 when unknown.
qint64 mainThreadRunNs(qint64 processId)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/schedstat").arg(processId));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toLongLong() : 0;
}

// The process id of nginx's one worker; the master only waits.
qint64 nginxWorker()
{
    QProcess pgrep;
    pgrep.start(QStringLiteral("pgrep"), { QStringLiteral("-P"), QString::number(g_world->nginx.processId()) });
    pgrep.waitForFinished();
    return pgrep.readAllStandardOutput().trimmed().split('\n').value(0).toLongLong();
}

bool World::start()
{
    bigFile = dir.filePath(QStringLiteral("www/big.bin"));
    QDir().mkpath(dir.filePath(QStringLiteral("www")));
    {
        QFile file(bigFile);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        QByteArray block(1 << 20, '\0');
        for (qsizetype i = 0; i < block.size(); ++i) {
            block[i] = char((i * 131 + 7) & 0xff);
        }
        for (qint64 written = 0; written < kFileSize; written += block.size()) {
            file.write(block);
        }
    }
    server = std::make_unique<ServerChildProcess>([this](Engine& engine) { fillRooms(engine, this); });
    if (server->port() == 0) {
        return false;
    }
    const QByteArray login = curl({ QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("--data-binary"),
        QStringLiteral(R"({"userName":"%1","password":"%2"})").arg(kUserName, kPassword),
        QStringLiteral("https://127.0.0.1:%1/api/v1/login").arg(server->port()) });
    const QString sessionId = QJsonDocument::fromJson(login).object().value(QStringLiteral("userSessionId")).toString();
    if (sessionId.isEmpty()) {
        std::fprintf(stderr, "login failed: %s\n", login.constData());
        return false;
    }
    authorization = "Bearer " + sessionId.toLatin1();
    // The rooms answer, for nginx to serve the same bytes.
    const QByteArray rooms = curl({ QStringLiteral("-f"), QStringLiteral("-H"),
        QStringLiteral("Authorization: ") + QString::fromLatin1(authorization),
        QStringLiteral("https://127.0.0.1:%1/api/v1/rooms").arg(server->port()) });
    QFile roomsFile(dir.filePath(QStringLiteral("www/rooms.json")));
    if (rooms.isEmpty() || !roomsFile.open(QIODevice::WriteOnly) || roomsFile.write(rooms) != rooms.size()) {
        std::fprintf(stderr, "the rooms answer is missing\n");
        return false;
    }
    roomsFile.close();
    roomsFile.setPermissions(roomsFile.permissions() | QFile::ReadOther | QFile::ReadGroup);

    OpenSslCertificateHolder holder;
    holder.generate(QSsl::Ec);
    holder.toQt(&certificate, &key);
    QFile::setPermissions(dir.filePath(QStringLiteral("www")),
        QFile::permissions(dir.path()) | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(bigFile, QFile::permissions(bigFile) | QFile::ReadOther | QFile::ReadGroup);
    nginxPort = http_bench::freeLoopbackPort();
    return http_bench::startNginx(&nginx, dir.path(), certificate, key, nginxPort, 0,
        QStringLiteral("location / { root %1/www; default_type application/octet-stream; }").arg(dir.path()));
}

enum Call { Status = 0, Rooms = 1, PostMessage = 2, NginxRooms = 3 };
const char* const kCallNames[] = { "status", "rooms", "post_message", "nginx_rooms" };

void BM_Calls(benchmark::State& state)
{
    const auto call = static_cast<Call>(state.range(0));
    const QByteArray bytes = call == Status ? request("GET", "status")
        : call == Rooms                     ? request("GET", "rooms")
        : call == NginxRooms                ? QByteArray("GET /rooms.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                             : request("POST", "rooms/" + QByteArray::number(g_world->firstRoomId) + "/messages",
                                 R"({"content":"a message from the benchmark"})");
    const int requestsPerClient = call == Rooms || call == NginxRooms ? 25 : 250;
    const quint16 port = call == NginxRooms ? g_world->nginxPort : g_world->server->port();
    const qint64 serverProcess = call == NginxRooms ? nginxWorker() : g_world->server->processId();
    CallFigures figures;
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(kClients);
        std::atomic<int> failures { 0 };
        const auto before = std::chrono::steady_clock::now();
        std::atomic<int> running { kClients };
        const qint64 runNsBefore = mainThreadRunNs(serverProcess);
        std::vector<std::thread> threads;
        for (int i = 0; i < kClients; ++i) {
            threads.emplace_back([&, i] {
                http_bench::runKeepAliveClient(port, true, bytes, requestsPerClient, &latencies[size_t(i)], &failures);
                --running;
            });
        }
        // The server's console output is read here: a full pipe would stop it.
        while (running.load() > 0) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        const qint64 runNs = mainThreadRunNs(serverProcess) - runNsBefore;
        state.SetIterationTime(seconds);
        QCoreApplication::processEvents();
        if (failures.load() != 0) {
            state.SkipWithError("requests failed");
            break;
        }
        std::vector<double> all;
        for (const auto& list : latencies) {
            all.insert(all.end(), list.begin(), list.end());
        }
        std::sort(all.begin(), all.end());
        figures.requestsPerSecond = double(all.size()) / seconds;
        figures.p99Ms = http_bench::percentile(all, 0.99);
        figures.serverCpuMsPerRequest = double(runNs) / 1e6 / double(all.size());
    }
    state.SetItemsProcessed(state.iterations() * requestsPerClient * kClients);
    state.counters["p99_ms"] = figures.p99Ms;
    state.counters["server_cpu_ms_per_req"] = figures.serverCpuMsPerRequest;
    g_calls[kCallNames[call]] = figures;
}

// Keeps the descriptor of the connection it accepts, for a TLS socket to take over.
class DescriptorServer : public QTcpServer {
public:
    qintptr descriptor = -1;

protected:
    void incomingConnection(qintptr socketDescriptor) override { descriptor = socketDescriptor; }
};

// The bare TLS sink: one connection, every byte it sends written to the file; its peak
// resident memory printed at the end. Runs as a child process of this executable.
int runTlsSink(const QString& certificatePath, const QString& keyPath, const QString& outputPath)
{
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    QFile output(outputPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)
        || !output.open(QIODevice::WriteOnly)) {
        return 1;
    }
    DescriptorServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        return 1;
    }
    std::printf("%d\n", int(server.serverPort()));
    std::fflush(stdout);
    if (!server.waitForNewConnection(60000)) {
        return 1;
    }
    QSslSocket tls;
    tls.setSocketDescriptor(server.descriptor);
    tls.setLocalCertificate(QSslCertificate(certificateFile.readAll()));
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    tls.startServerEncryption();
    if (!tls.waitForEncrypted(30000)) {
        return 1;
    }
    QSslSocket* socket = &tls;
    // The request head tells how much follows; all of it goes to the file.
    qint64 expected = -1;
    qint64 received = 0;
    QByteArray head;
    while (expected < 0 || received < expected) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(60000)) {
            return 1;
        }
        const QByteArray bytes = socket->readAll();
        output.write(bytes);
        received += bytes.size();
        if (expected < 0) {
            head += bytes;
            const qsizetype end = head.indexOf("\r\n\r\n");
            if (end >= 0) {
                const qsizetype at = head.toLower().indexOf("content-length: ");
                expected = end + 4 + head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
            }
        }
    }
    output.close();
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->waitForBytesWritten(10000);
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            std::printf("%s\n", line.mid(6).trimmed().split(' ').first().constData());
        }
    }
    socket->disconnectFromHost();
    return 0;
}

enum Transfer { WebApiUpload = 0, BareTlsUpload = 1, WebApiDownload = 2, NginxDownload = 3 };
const char* const kTransferNames[] = { "web_api_upload", "bare_tls_upload", "web_api_download", "nginx_download" };

// The figures of one transfer: seconds and the serving side's peak resident memory in bytes.
bool transfer(Transfer kind, double* seconds, qint64* peakBytes)
{
    // The file writes of the transfer before are flushed first: left to the kernel, they would
    // slow whichever upload comes next, and more so the sooner it comes.
    QProcess::execute(QStringLiteral("sync"), {});
    const QString base = QStringLiteral("https://127.0.0.1:%1/api/v1/").arg(g_world->server->port());
    const QStringList authorization { QStringLiteral("-H"),
        QStringLiteral("Authorization: ") + QString::fromLatin1(g_world->authorization) };
    // The body goes nowhere; curl prints only the time.
    const QStringList timing { QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
        QStringLiteral("%{time_total}") };
    QByteArray figures;
    switch (kind) {
    case WebApiUpload:
        figures = curl(authorization + timing
            + QStringList { QStringLiteral("-F"), QStringLiteral("file=@%1;filename=big.bin").arg(g_world->bigFile),
                base + QStringLiteral("messages/%1/attachments").arg(g_world->uploadMessageId) });
        *peakBytes = g_world->server->memoryFigure("VmHWM");
        break;
    case WebApiDownload:
        figures = curl(authorization + timing
            + QStringList { base + QStringLiteral("attachments/%1/big.bin").arg(g_world->uploadedAttachmentId) });
        *peakBytes = g_world->server->memoryFigure("VmHWM");
        break;
    case NginxDownload: {
        figures = curl(timing + QStringList { QStringLiteral("https://127.0.0.1:%1/big.bin").arg(g_world->nginxPort) });
        QFile status(QStringLiteral("/proc/%1/status").arg(nginxWorker()));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                *peakBytes = line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
            }
        }
        break;
    }
    case BareTlsUpload: {
        QProcess sink;
        sink.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--tls-sink"), g_world->dir.filePath(QStringLiteral("cert.pem")),
                g_world->dir.filePath(QStringLiteral("key.pem")), g_world->dir.filePath(QStringLiteral("sink.bin")) });
        if (!sink.waitForReadyRead(30000)) {
            return false;
        }
        const int port = sink.readLine().trimmed().toInt();
        figures = curl(timing
            + QStringList {
                QStringLiteral("-T"), g_world->bigFile, QStringLiteral("https://127.0.0.1:%1/big.bin").arg(port) });
        sink.waitForFinished(60000);
        *peakBytes = sink.readAllStandardOutput().trimmed().toLongLong() * 1024;
        QFile::remove(g_world->dir.filePath(QStringLiteral("sink.bin")));
        break;
    }
    }
    bool ok = false;
    *seconds = figures.toDouble(&ok);
    return ok && *seconds > 0;
}

void BM_Transfer(benchmark::State& state)
{
    const auto kind = static_cast<Transfer>(state.range(0));
    TransferFigures figures;
    for (auto _ : state) {
        double seconds = 0;
        qint64 peak = 0;
        if (!transfer(kind, &seconds, &peak)) {
            state.SkipWithError("transfer failed");
            break;
        }
        state.SetIterationTime(seconds);
        figures.megabytesPerSecond = double(kFileSize) / 1e6 / seconds;
        figures.peakRssMiB = double(peak) / double(1 << 20);
        if (kind == WebApiUpload) {
            // Attachment ids count from 1 in the fresh database; the last upload is downloaded.
            ++g_world->uploadedAttachmentId;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    state.counters["peak_rss_MiB"] = figures.peakRssMiB;
    g_transfers[kTransferNames[kind]] = figures;
}

void printRatios()
{
    const CallFigures status = g_calls["status"];
    std::printf("\n16 keep-alive clients over TLS: requests per second, p99 ms (ratio to status) and the serving\n"
                "main thread's CPU ms per request:\n");
    for (const char* name : kCallNames) {
        const CallFigures figures = g_calls[name];
        std::printf("  %-13s %9.0f req/s (%.2f)  p99 %7.2f ms (%.2f)  cpu %.3f ms\n", name, figures.requestsPerSecond,
            status.requestsPerSecond > 0 ? figures.requestsPerSecond / status.requestsPerSecond : 0.0, figures.p99Ms,
            status.p99Ms > 0 ? figures.p99Ms / status.p99Ms : 0.0, figures.serverCpuMsPerRequest);
    }
    std::printf("\n256 MiB over TLS: MB/s and peak RSS of the serving process (ratio to the baseline):\n");
    for (const auto& [name, baseline] :
        { std::pair { "web_api_upload", "bare_tls_upload" }, std::pair { "web_api_download", "nginx_download" } }) {
        const TransferFigures ours = g_transfers[name];
        const TransferFigures theirs = g_transfers[baseline];
        std::printf("  %-16s %7.1f MB/s, %7.1f MiB peak  vs %-15s %7.1f MB/s, %7.1f MiB peak  (speed %.2f)\n", name,
            ours.megabytesPerSecond, ours.peakRssMiB, baseline, theirs.megabytesPerSecond, theirs.peakRssMiB,
            theirs.megabytesPerSecond > 0 ? ours.megabytesPerSecond / theirs.megabytesPerSecond : 0.0);
    }
}

} // namespace

BENCHMARK(BM_Calls)
    ->Arg(Status)
    ->Arg(Rooms)
    ->Arg(PostMessage)
    ->Arg(NginxRooms)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Transfer)
    ->Arg(WebApiUpload)
    ->Arg(BareTlsUpload)
    ->Arg(WebApiDownload)
    ->Arg(NginxDownload)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--tls-sink") {
        return runTlsSink(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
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
