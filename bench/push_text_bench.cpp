// What the push text of a new Markdown message costs, each hostile text beside an ordinary
// Markdown post of the same length (its baseline) in the same run:
//   link_64k      a reference definition with a destination of 32,768 "u", then "[a]" as often
//                 as 65,536 characters allow (10,920 times)
//   title_64k     the same with a title of 32,768 characters (10,918 uses)
//   euro_32k      a destination of 16,384 "€" (nine bytes each in a link), 32,768 characters in all
//   near_bound_64k   the most HTML a message may still give: 5.1 MB, rendered in full
//   ordinary_64k, ordinary_32k   everyday Markdown (emphasis, links, a list, code, a quote, a
//                 mention) over and over, cut to the length
// BM_PushText, in process: the push record of one message as the server builds it (Markdown, HTML,
// plain text, the cut, mentions): ms each and the ratio to the ordinary post of its length.
// BM_PostToPushMembers, the real executable: a room of the poster, a colleague who asks for a user
// record every 100 ms, and three members with push-token sessions (logged in once as Android
// clients with a device token, then gone), so that every post builds push texts. Each text posted
// once: the time until its answer, the colleague's longest wait, the longest "Freeze for" the
// server logged, and its resident memory at its peak above what it held before.
// Push notifications are on there: the program moves into a network namespace of its own with
// only its loopback up (root, or run under `unshare -rn`), so that the pushes and the questions to
// the push token service find no way off the machine; without one the real executable is not run.
#include "Engine.h"
#include "NativeCrowdSupport.h"
#include "PushNotificationOptions.h"
#include "PushNotificationTexts.h"
#include "RawProtocolClient.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerChildProcess.h"
#include "ServerPropertyEngine.h"
#include "TextMessage.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "engine_impl/EngineImpl.h"
#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr qint8 kMarkdown = 3;
constexpr qint8 kAndroid = 4;
constexpr int kPushMembers = 3;
const QString kPassword = QStringLiteral("Secret-1");

bool isInPrivateNetwork = false;

// A network namespace of this process's own (its children's too) with only its loopback up.
bool enterPrivateNetwork()
{
    if (unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    const int socketDescriptor = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketDescriptor < 0) {
        return false;
    }
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool isUp = ioctl(socketDescriptor, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    isUp = isUp && ioctl(socketDescriptor, SIOCSIFFLAGS, &request) == 0;
    close(socketDescriptor);
    return isUp;
}

QString ordinaryPost(qsizetype length)
{
    const QString unit = QStringLiteral("Hi @user#3, here is the **plan** for *today*:\n\n"
                                        "1. Read [the guide](https://example.com/guide?a=1&b=2) and run `make -j3`\n"
                                        "2. ~~Old~~ new item with www.example.com\n\n"
                                        "> A quoted reply &amp; a remark\n\n");
    return unit.repeated(length / unit.size() + 1).left(length);
}

QString linkFlood()
{
    return "[a]: /" + QString(32768, QLatin1Char('u')) + "\n\n" + QStringLiteral("[a]").repeated(10920);
}

QString titleFlood()
{
    return "[a]: /u \"" + QString(32768, QLatin1Char('t')) + "\"\n\n" + QStringLiteral("[a]").repeated(10918);
}

QString euroFlood()
{
    return "[a]: /" + QString(16384, QChar(0x20AC)) + "\n\n" + QStringLiteral("[a]").repeated(5458);
}

// The most HTML a message may still give: uses of a destination of 100 "€", each followed by
// nine "€" of text, 5.1 MB of HTML just below 32 times the text's 164 KB.
QString nearTheBound()
{
    const QString euros = QString(100, QChar(0x20AC));
    const QString use = "[a]" + QString(9, QChar(0x20AC));
    return "[a]: /" + euros + "\n\n" + use.repeated(5452);
}

struct Text {
    const char* name;
    QString text;
    // The ordinary post of its length, by name; none for a baseline.
    const char* baseline;
};

QList<Text> texts()
{
    return { { "ordinary_64k", ordinaryPost(65536), nullptr }, { "ordinary_32k", ordinaryPost(32768), nullptr },
        { "link_64k", linkFlood(), "ordinary_64k" }, { "title_64k", titleFlood(), "ordinary_64k" },
        { "euro_32k", euroFlood(), "ordinary_32k" }, { "near_bound_64k", nearTheBound(), "ordinary_64k" } };
}

void BM_PushText(benchmark::State& state)
{
    QTemporaryDir dir;
    engine_impl::EngineImpl engine(new StorageImpl(dir.path() + QStringLiteral("/pelgar.db"), nullptr), nullptr);
    for (const qint64 userId : { 2, 3 }) {
        engine.userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QStringLiteral("hash"),
            UserStatus::Active, false, UserProperties(), 1, 1));
    }
    const QList<Text> cases = texts();
    QHash<QString, double> milliseconds;
    for (auto _ : state) {
        for (const Text& text : cases) {
            const TextMessage message(40, 2, 7, 0, TextMessageType::Regular, TextMarkupType::TextMarkdown, text.text,
                TextMessageProperties(), 1000, 1000);
            constexpr int kRounds = 20;
            QElapsedTimer clock;
            clock.start();
            for (int round = 0; round < kRounds; ++round) {
                benchmark::DoNotOptimize(makeTextMessagePushNotification(&engine, message));
            }
            milliseconds[text.name] = double(clock.nsecsElapsed()) / 1e6 / kRounds;
        }
    }
    for (const Text& text : cases) {
        const std::string name(text.name);
        state.counters[name + "_ms"] = milliseconds.value(text.name);
        if (text.baseline != nullptr) {
            state.counters[name + "_to_baseline_ratio"]
                = milliseconds.value(text.name) / milliseconds.value(text.baseline);
        }
    }
}
BENCHMARK(BM_PushText)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// The poster (user 1), the colleague and the push members, all in one room, with pushes on.
void fill(Engine& engine, qint64* roomId)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    QStringList names { QStringLiteral("poster"), QStringLiteral("colleague") };
    for (int i = 0; i < kPushMembers; ++i) {
        names.append(QStringLiteral("mobile%1").arg(i));
    }
    *roomId = engine.roomEngine()->nextRoomId();
    UserToRoomRelationSet relations;
    for (const QString& name : std::as_const(names)) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, passwordHash, UserStatus::Active, false, UserProperties(), now, now));
        relations.insert(UserToRoomRelation(userId, *roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(
        Room(*roomId, RoomType::Public, QStringLiteral("Team"), RoomProperties(), now, now), relations);
    engine.serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(true));
}

std::unique_ptr<Client> logIn(quint16 port, const QString& userName, qint8 clientType, const QString& deviceToken)
{
    auto client = std::make_unique<Client>(port);
    client->send(kHandshakeRequest, nativeHandshakeBody(port));
    client->send(kLoginRequest,
        Items().int32(2).string(userName).string(kPassword).int8(clientType).string(deviceToken).boolean(true));
    if (!client->waitFor(kHandshakeResponse) || !client->waitFor(kLoginResponse)) {
        return nullptr;
    }
    return client;
}

struct Figures {
    double answerMs = -1;
    // The message's id from the answer: above 0 when stored.
    qint64 textMessageId = 0;
    double freezeMs = 0;
    double colleagueWaitMs = 0;
    double peakAboveMiB = 0;
};

// The post sent while the colleague asks every 100 ms; the figures once it is answered and the
// colleague's last request too.
Figures measure(ServerChildProcess& server, Client& poster, Client& colleague, const Items& post)
{
    spin(1000);
    server.forgetFreezes();
    const qint64 rssBefore = server.memoryFigure("VmRSS");
    native_crowd::resetPeakRssOf(server.processId());
    Figures figures;
    QElapsedTimer clock;
    clock.start();
    poster.send(kCreateTextMessageRequest, post);
    int requestId = 1000;
    while (figures.answerMs < 0 && clock.elapsed() < 600000) {
        QElapsedTimer wait;
        wait.start();
        colleague.send(kUsersByUserIdsRequest, Items().int32(++requestId).int64List({ 1 }));
        if (!colleague.waitFor(kUsersByUserIdsResponse, 600000)) {
            return Figures();
        }
        figures.colleagueWaitMs = std::max(figures.colleagueWaitMs, double(wait.nsecsElapsed()) / 1e6);
        while (wait.elapsed() < 100 && figures.answerMs < 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (poster.hasReceived(kCreateTextMessageResponse)) {
                figures.answerMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
    }
    const std::optional<raw_protocol::Message> answer = poster.waitFor(kCreateTextMessageResponse, 1);
    if (answer && answer->items.size() > 2) {
        figures.textMessageId = answer->items.at(2).value.toLongLong();
    }
    spin(1000);
    figures.freezeMs = double(server.longestFreezeMsec());
    figures.peakAboveMiB = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    return figures;
}

void BM_PostToPushMembers(benchmark::State& state)
{
    if (!isInPrivateNetwork) {
        state.SkipWithError("no network namespace of its own (needs root or unshare -rn): pushes would leave");
        return;
    }
    for (auto _ : state) {
        qint64 roomId = 0;
        ServerChildProcess server([&](Engine& engine) { fill(engine, &roomId); });
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        for (int i = 0; i < kPushMembers; ++i) {
            if (!logIn(server.port(), QStringLiteral("mobile%1").arg(i), kAndroid, QStringLiteral("token-%1").arg(i))) {
                state.SkipWithError("a push member could not log in");
                return;
            }
        }
        std::unique_ptr<Client> colleague = logIn(server.port(), QStringLiteral("colleague"), 1, QString());
        QHash<QString, double> answers;
        qint32 requestId = 10;
        for (const Text& text : texts()) {
            // Anew for each post: a server held for more than 31.5 s closes a client that sent
            // nothing meanwhile.
            std::unique_ptr<Client> poster = logIn(server.port(), QStringLiteral("poster"), 1, QString());
            if (!poster || !colleague) {
                state.SkipWithError("the poster or the colleague could not log in");
                return;
            }
            const Figures figures = measure(server, *poster, *colleague,
                Items()
                    .int32(++requestId)
                    .int64(roomId)
                    .int64(0)
                    .int16(0)
                    .int8(kMarkdown)
                    .string(text.text)
                    .byteArray({}));
            if (figures.answerMs < 0 || figures.textMessageId <= 0) {
                state.SkipWithError("a post was not answered, or not stored");
                return;
            }
            const std::string name(text.name);
            answers[text.name] = figures.answerMs;
            state.counters[name + "_answer_ms"] = figures.answerMs;
            state.counters[name + "_colleague_wait_ms"] = figures.colleagueWaitMs;
            state.counters[name + "_freeze_ms"] = figures.freezeMs;
            state.counters[name + "_peak_above_MiB"] = figures.peakAboveMiB;
            if (text.baseline != nullptr) {
                state.counters[name + "_to_baseline_ratio"] = figures.answerMs / answers.value(text.baseline);
            }
        }
    }
}
BENCHMARK(BM_PostToPushMembers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts: the namespace is the calling thread's.
    isInPrivateNetwork = enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
