// What records larger than any frame cost the real server when a room is opened: the executable
// runs in a child process over a storage folder with alice and 50 colleagues in one room of 30
// ordinary messages. Side by side in one run:
//   ordinary: the 50 colleagues, logged in, ask for the room's latest 50 messages at once;
//   large: the same with 6 messages of 8,388,488 bytes among them (stored before message texts
//     were bounded).
// Each reports the time until every colleague has its answer, the longest "Freeze for" of the
// server's main thread and its peak resident memory; the ratio of the two answer times is what
// the large messages cost.
#include "RawProtocolClient.h"
#include "ServerChildProcess.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include "Room.h"
#include "RoomEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::Message;

constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kLatestTextMessagesInRoomRequest = 167;
constexpr quint16 kLatestTextMessagesInRoomResponse = 168;
constexpr quint16 kHandshakeRequest = 1;
constexpr int kColleagues = 50;
constexpr int kOrdinaryMessages = 30;
constexpr int kLargeMessages = 6;
constexpr qsizetype kLargeTextBytes = 8388488;
const QString kPassword = QStringLiteral("Secret-1");

struct Figures {
    double allAnsweredMs = 0;
    qint64 longestFreezeMs = 0;
    double peakRssMiB = 0;
    bool ok = false;
};

// The room, its members and messages, the large ones interleaved with the ordinary.
void fill(Engine& engine, int largeMessages, qint64* roomId)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    *roomId = engine.roomEngine()->nextRoomId();
    UserToRoomRelationSet members;
    for (int i = 0; i <= kColleagues; ++i) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(User(userId, i == 0 ? QStringLiteral("alice") : QStringLiteral("c%1").arg(i),
            passwordHash, UserStatus::Active, false, UserProperties(), now, now));
        members.insert(UserToRoomRelation(userId, *roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(
        Room(*roomId, RoomType::Public, QStringLiteral("team"), RoomProperties(), now, now), members);
    const qint64 authorId = members.list().first().userId();
    const QString large(kLargeTextBytes, QLatin1Char('x'));
    for (int i = 0; i < kOrdinaryMessages + largeMessages; ++i) {
        const bool isLarge = i % (kOrdinaryMessages / kLargeMessages + 1) == 1 && largeMessages-- > 0;
        const qint64 id = engine.textMessageEngine()->nextTextMessageId();
        engine.textMessageEngine()->createTextMessage(
            TextMessage(id, authorId, *roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                isLarge ? large : QStringLiteral("message %1").arg(i), TextMessageProperties(), now, now));
    }
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

Figures openTheRoomAtOnce(int largeMessages)
{
    Figures figures;
    qint64 roomId = 0;
    ServerChildProcess server([&](Engine& engine) { fill(engine, largeMessages, &roomId); });
    if (server.port() == 0) {
        return figures;
    }
    std::vector<std::unique_ptr<Client>> colleagues;
    for (int i = 1; i <= kColleagues; ++i) {
        auto client = std::make_unique<Client>(server.port());
        client->send(kHandshakeRequest, nativeHandshakeBody(server.port()));
        client->send(kLoginRequest,
            Items()
                .int32(2)
                .string(QStringLiteral("c%1").arg(i))
                .string(kPassword)
                .int8(1)
                .string(QString())
                .boolean(true));
        if (!client->waitFor(kHandshakeResponse) || !client->waitFor(kLoginResponse)) {
            return figures;
        }
        colleagues.push_back(std::move(client));
    }
    // The start-up's freezes (its first TLS key among them) have been told by now.
    waitUntil([] { return false; }, 1000);
    server.forgetFreezes();
    QElapsedTimer clock;
    clock.start();
    for (const auto& client : colleagues) {
        client->send(kLatestTextMessagesInRoomRequest, Items().int32(3).int64(roomId).int64(0).int32(50));
    }
    int answered = 0;
    for (const auto& client : colleagues) {
        answered += client->waitFor(kLatestTextMessagesInRoomResponse, 120000) ? 1 : 0;
    }
    figures.allAnsweredMs = double(clock.nsecsElapsed()) / 1e6;
    figures.peakRssMiB = double(server.memoryFigure("VmHWM")) / (1024 * 1024);
    // The freeze is logged once the main thread is back; its line follows the answers.
    waitUntil([] { return false; }, 1000);
    figures.longestFreezeMs = server.longestFreezeMsec();
    figures.ok = answered == kColleagues;
    return figures;
}

void BM_FiftyColleaguesOpenARoomWithLargeMessages(benchmark::State& state)
{
    for (auto _ : state) {
        const Figures ordinary = openTheRoomAtOnce(0);
        const Figures large = openTheRoomAtOnce(kLargeMessages);
        if (!ordinary.ok || !large.ok) {
            state.SkipWithError("a colleague went unanswered");
            return;
        }
        state.counters["ordinary_all_answered_ms"] = ordinary.allAnsweredMs;
        state.counters["ordinary_longest_freeze_ms"] = double(ordinary.longestFreezeMs);
        state.counters["ordinary_peak_rss_MiB"] = ordinary.peakRssMiB;
        state.counters["large_all_answered_ms"] = large.allAnsweredMs;
        state.counters["large_longest_freeze_ms"] = double(large.longestFreezeMs);
        state.counters["large_peak_rss_MiB"] = large.peakRssMiB;
        state.counters["answered_ratio"] = large.allAnsweredMs / ordinary.allAnsweredMs;
    }
}
BENCHMARK(BM_FiftyColleaguesOpenARoomWithLargeMessages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
