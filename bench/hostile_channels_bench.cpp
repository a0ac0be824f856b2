// What hostile clients of the events channel cost the real server, beside a native colleague asking
// UsersByUserIds every 100 ms and a web colleague asking GET /api/v1/rooms every 200 ms (both in no
// room). The executable runs in a child process on a fresh storage folder (pushes off); the hostile
// clients and the web colleague are bench/hostile_channels.py, written from the bytes of RFC 6455
// and HTTP/1.1 over TLS. Each case runs its baseline first on the same server: the same channels
// reading everything and answering pings for 10 s. Per case:
//   native_longest_ms / web_longest_ms: the colleagues' longest waits (quiet_* the baseline's, and
//     *_ratio the hostile over the quiet);
//   peak_growth_MiB: the server's peak resident memory over what it held before the case;
//   closed: the hostile channels the server ended, closed_with_frame those told in a close frame
//     (close_code the first's code), last_closed_s when the last of them ended after it opened.
// Cases: pings of 125 bytes as fast as taken, pongs never read (1 channel for 60 s, 100 for 20 s);
// 16-byte text frames as fast as taken and 10,000 one-byte fragments each behind a ping (100 for
// 15 s); a message of 8,192 fragments of 32 KiB never finished (1); beside a room where a colleague
// posts 8,000 characters every 0.25 s, a channel that never answers a ping (within 120 s) and one
// that reads nothing (within 180 s), each on 1 channel and on 2,000 (an account holds at most 32
// channels, so the room has a member per channel). peak_descriptors is the most descriptors the
// server held, peak_kernel_queues_MiB the most the kernel held unacknowledged for the server's
// connections in all (largest_kernel_queue_KiB for one), rss_growth_MiB what the server still held
// over the start once the clients had gone, received_MiB what the hostile channels read in all.
// PELGAR_BENCH_SERVER_EXECUTABLE runs another build's server.
#include "EventsChannelCrowd.h"
#include "KernelQueues.h"
#include "NativeCrowdSupport.h"
#include "RawProtocolClient.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

const QString kPassword = QStringLiteral("Secret-1");
constexpr int kMembers = 100;
constexpr int kQuietSeconds = 10;
constexpr quint16 kCreateTextMessageRequest = 198;

struct Case {
    const char* mode;
    int channels;
    int seconds;
    bool isRoomBusy;
};

// In the order of the benchmark's argument.
const Case kCases[] = {
    { "pingflood", 1, 60, false },
    { "pingflood", kMembers, 20, false },
    { "textflood", kMembers, 15, false },
    { "fragments", kMembers, 15, false },
    { "bigmessage", 1, 30, false },
    { "silent", 1, 120, true },
    { "deaf", 1, 180, true },
    { "silent", 2000, 120, true },
    { "deaf", 2000, 180, true },
};

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

qint64 g_busyRoomId = 0;

// Alice, carol, dave and the members (all but carol and dave in the busy room).
void fill(Engine& engine, int members)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList names { QStringLiteral("alice"), QStringLiteral("carol"), QStringLiteral("dave") };
    for (int i = 0; i < members; ++i) {
        names.append(memberName(i));
    }
    UserToRoomRelationSet relations;
    const qint64 roomId = engine.roomEngine()->nextRoomId();
    for (const QString& name : std::as_const(names)) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(userId, name, User::passwordHashFromPassword(kPassword),
            UserStatus::Active, false, UserProperties(), now, now));
        // Carol and dave, the colleagues, are in no room.
        if (name != QLatin1String("carol") && name != QLatin1String("dave")) {
            relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
        }
    }
    engine.roomEngine()->createRoom(
        Room(roomId, RoomType::Public, QStringLiteral("busy"), RoomProperties(), now, now), relations);
    g_busyRoomId = roomId;
}

struct Outcome {
    bool isValid = false;
    const char* failure = "the clients did not report";
    double nativeLongestMs = 0;
    double webLongestMs = 0;
    double peakGrowthMiB = 0;
    int closed = 0;
    int closedWithFrame = 0;
    int closeCode = -1;
    double lastClosedS = -1;
    double rssGrowthMiB = 0;
    int peakDescriptors = 0;
    double peakKernelQueuesMiB = 0;
    double largestKernelQueueKiB = 0;
    double receivedMiB = 0;
};

// The server closes a native connection that sends nothing for half a minute: alice, who posts
// only in the hostile phase, and both while the channels open, ping now and then.
class KeepAlive {
public:
    explicit KeepAlive(QList<Client*> clients)
        : m_clients(std::move(clients))
    {
        m_clock.start();
    }

    void ping()
    {
        if (m_clock.elapsed() < m_nextMs) {
            return;
        }
        m_nextMs = m_clock.elapsed() + 10000;
        for (Client* client : std::as_const(m_clients)) {
            client->send(native_crowd::kPingRequest, Items().int32(++m_requestId).int64(1).int16(0));
        }
    }

private:
    const QList<Client*> m_clients;
    QElapsedTimer m_clock;
    qint64 m_nextMs = 0;
    qint32 m_requestId = 500000;
};

// Runs the clients of the mode on the sessions for the seconds while the colleagues ask; alice
// posts into the busy room meanwhile when she is told to.
Outcome runClients(ServerChildProcess& server, Client& carol, Client& alice, bool posts, const char* mode, int seconds,
    const QByteArray& daveSession, const QList<QByteArray>& sessions)
{
    Outcome outcome;
    native_crowd::resetPeakRssOf(server.processId());
    const qint64 before = server.memoryFigure("VmRSS");
    QProcess clients;
    QStringList arguments { QStringLiteral(PELGAR_BENCH_DIR "/hostile_channels.py"), QString::number(server.port()),
        QString::fromLatin1(mode), QString::number(seconds), QString::fromLatin1(daveSession) };
    for (const QByteArray& session : sessions) {
        arguments.append(QString::fromLatin1(session));
    }
    clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The channels open one after another: 2,000 take some 100 s on a loaded machine.
    clients.start(QStringLiteral("/usr/bin/python3"), arguments);
    KeepAlive waiting({ &carol, &alice });
    if (!native_crowd::serveUntil(
            [&] {
                waiting.ping();
                return clients.canReadLine() || clients.state() == QProcess::NotRunning;
            },
            120000 + 200 * int(sessions.size()))
        || !clients.readLine().contains("opened")) {
        outcome.failure = "the channels did not open";
        return outcome;
    }
    const QString text(8000, QLatin1Char('b'));
    int requestId = 1000;
    QElapsedTimer clock;
    clock.start();
    qint64 nextPostMs = 0;
    qint64 nextCountMs = 0;
    KeepAlive idleAlice({ &alice });
    while (clients.state() != QProcess::NotRunning) {
        if (!posts) {
            idleAlice.ping();
        } else if (clock.elapsed() >= nextPostMs) {
            alice.send(kCreateTextMessageRequest,
                Items()
                    .int32(++requestId)
                    .int64(g_busyRoomId)
                    .int64(0)
                    .int16(0)
                    .int8(1)
                    .string(text)
                    .byteArray(QByteArray()));
            nextPostMs += 250;
        }
        if (clock.elapsed() >= nextCountMs) {
            outcome.peakDescriptors = std::max(outcome.peakDescriptors, server.descriptors());
            const kernel_queues::Figures queues = kernel_queues::ofServerPort(server.port());
            outcome.peakKernelQueuesMiB = std::max(outcome.peakKernelQueuesMiB, double(queues.total) / (1024 * 1024));
            outcome.largestKernelQueueKiB = std::max(outcome.largestKernelQueueKiB, double(queues.largest) / 1024);
            nextCountMs += 1000;
        }
        QElapsedTimer wait;
        wait.start();
        carol.send(native_crowd::kUsersByUserIdsRequest, Items().int32(++requestId).int64List({ 1 }));
        if (!carol.waitFor(native_crowd::kUsersByUserIdsResponse, 60000)) {
            clients.kill();
            clients.waitForFinished();
            outcome.failure = "the native colleague had no answer within 60 s";
            return outcome;
        }
        outcome.nativeLongestMs = std::max(outcome.nativeLongestMs, double(wait.nsecsElapsed()) / 1e6);
        const qint64 next = qint64(wait.elapsed()) < 100 ? 100 - wait.elapsed() : 0;
        native_crowd::serveUntil([&] { return false; }, int(next));
    }
    const QJsonObject result = QJsonDocument::fromJson(clients.readAllStandardOutput().trimmed()).object();
    outcome.peakGrowthMiB = double(server.memoryFigure("VmHWM") - before) / (1024 * 1024);
    outcome.rssGrowthMiB = double(server.memoryFigure("VmRSS") - before) / (1024 * 1024);
    outcome.webLongestMs = result.value(QStringLiteral("web_longest_wait_ms")).toDouble();
    outcome.receivedMiB = result.value(QStringLiteral("received")).toDouble() / (1024 * 1024);
    for (const QJsonValue& value : result.value(QStringLiteral("ended")).toArray()) {
        const QJsonObject ended = value.toObject();
        const QString how = ended.value(QStringLiteral("how")).toString();
        if (how == QLatin1String("open")) {
            continue;
        }
        ++outcome.closed;
        if (how == QLatin1String("close frame")) {
            ++outcome.closedWithFrame;
            if (outcome.closeCode == -1) {
                outcome.closeCode = ended.value(QStringLiteral("code")).toInt();
            }
        }
        outcome.lastClosedS = std::max(outcome.lastClosedS, ended.value(QStringLiteral("after")).toDouble());
    }
    outcome.isValid = result.contains(QStringLiteral("ended"));
    return outcome;
}

void BM_HostileEventsChannels(benchmark::State& state)
{
    const Case& hostile = kCases[state.range(0)];
    state.SetLabel(QStringLiteral("%1 x%2").arg(QString::fromLatin1(hostile.mode)).arg(hostile.channels).toStdString());
    for (auto _ : state) {
        ServerChildProcess server([&hostile](Engine& engine) { fill(engine, std::max(kMembers, hostile.channels)); });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        QStringList names { QStringLiteral("dave") };
        for (int i = 0; i < hostile.channels; ++i) {
            names.append(memberName(i));
        }
        const QList<QByteArray> sessions = events_crowd::webLogins(server.port(), names);
        // After the web logins, which take longer than a silent native connection is kept.
        std::unique_ptr<Client> carol = native_crowd::logIn(server.port(), QStringLiteral("carol"), kPassword);
        std::unique_ptr<Client> alice = native_crowd::logIn(server.port(), QStringLiteral("alice"), kPassword);
        if (!carol || !alice || sessions.size() != names.size()) {
            state.SkipWithError("a login failed");
            return;
        }
        const QByteArray dave = sessions.first();
        const QList<QByteArray> members = sessions.mid(1);
        const Outcome quiet = runClients(server, *carol, *alice, false, "quiet", kQuietSeconds, dave, members);
        // The quiet channels have gone; the hostile ones are new channels of the same sessions.
        const Outcome outcome
            = runClients(server, *carol, *alice, hostile.isRoomBusy, hostile.mode, hostile.seconds, dave, members);
        if (!quiet.isValid || !outcome.isValid) {
            state.SkipWithError(quiet.isValid ? outcome.failure : quiet.failure);
            return;
        }
        state.counters["quiet_native_longest_ms"] = quiet.nativeLongestMs;
        state.counters["quiet_web_longest_ms"] = quiet.webLongestMs;
        state.counters["native_longest_ms"] = outcome.nativeLongestMs;
        state.counters["web_longest_ms"] = outcome.webLongestMs;
        state.counters["native_ratio"] = outcome.nativeLongestMs / std::max(1.0, quiet.nativeLongestMs);
        state.counters["web_ratio"] = outcome.webLongestMs / std::max(1.0, quiet.webLongestMs);
        state.counters["quiet_peak_growth_MiB"] = quiet.peakGrowthMiB;
        state.counters["peak_growth_MiB"] = outcome.peakGrowthMiB;
        state.counters["closed"] = outcome.closed;
        state.counters["closed_with_frame"] = outcome.closedWithFrame;
        state.counters["close_code"] = outcome.closeCode;
        state.counters["last_closed_s"] = outcome.lastClosedS;
        state.counters["quiet_closed"] = quiet.closed;
        state.counters["rss_growth_MiB"] = outcome.rssGrowthMiB;
        state.counters["peak_descriptors"] = outcome.peakDescriptors;
        state.counters["peak_kernel_queues_MiB"] = outcome.peakKernelQueuesMiB;
        state.counters["largest_kernel_queue_KiB"] = outcome.largestKernelQueueKiB;
        state.counters["received_MiB"] = outcome.receivedMiB;
    }
}
BENCHMARK(BM_HostileEventsChannels)
    ->DenseRange(0, int(std::size(kCases)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    native_crowd::raiseOpenFilesLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
