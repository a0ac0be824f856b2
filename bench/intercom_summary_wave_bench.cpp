// Intercom summaries of a whole crowd changing at once on the real executable (a child process over
// a fresh storage, pushes off), for a room of 100 (the baseline) and of 2,000 side by side in one
// run. N members share three public rooms R-a, R-b and R-c, so each is every other's roommate; an
// administrator and a colleague in a room of his own are not among them. All N log in natively
// (TLS, handshake, login), then:
//   wave 1: all N put R-a into their summaries at once (listen and talk);
//   wave 2: the administrator deletes R-a, which cuts it from every summary;
//   wave 3: all N, which have put R-b into their summaries meanwhile, leave R-b at once.
// Each member tells apart its roommates' summaries from the UserIntercomSummaryUpdatedEvent frames
// it reads; a wave is over when every member has heard every other member's new summary.
// Reported for each wave: that time, the last answer (the administrator's in wave 2, the members'
// in the others), the longest "Freeze for N millis" the server logged, the longest wait of a
// colleague who asks for a user record every 100 ms on a connection of his own, and the summary
// frames and all frames per member; and the crowd's figures over the baseline's.
// The members' connections are spread over client threads of their own, so that reading millions
// of frames does not make the client side the bottleneck.
// Settings from the environment: PELGAR_BENCH_MEMBERS (2000), PELGAR_BENCH_BASELINE_MEMBERS (100),
// PELGAR_BENCH_CLIENT_THREADS (4).
#include "NativeCrowdSupport.h"
#include "ServerStorage.h"
#include "User.h"
#include "UserEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace native_crowd;
using raw_protocol::Items;

constexpr quint16 kUserIntercomSummaryUpdatedEvent = 146;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kRemoveUserFromPublicRoomRequest = 227;
constexpr quint16 kRemoveUserFromPublicRoomResponse = 228;
constexpr quint16 kSetUserIntercomSummaryRequest = 272;
constexpr quint16 kSetUserIntercomSummaryResponse = 273;
// The first two bytes of a compressed payload; its own type follows.
constexpr quint16 kCompressedMark = 0x7F00;
constexpr int kHeaderSize = 16;
constexpr int kInFlight = 256;
constexpr int kPingIntervalMs = 5000;
constexpr int kColleaguePauseMs = 100;
constexpr int kLoginTimeoutMs = 300000;
// A wave that takes longer than this is given up: a member has missed a summary.
constexpr int kWaveTimeoutMs = 180000;
// A wave's last frames are counted once none has come for this long.
constexpr int kQuietMs = 500;
const QString kPassword = QStringLiteral("Secret-1");

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Organisation {
    QList<qint64> memberIds;
    qint64 roomA = 0;
    qint64 roomB = 0;
};

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

// The administrator "boss", the colleague "carol" in a room of his own, and the members in R-a,
// R-b and R-c.
void fill(Engine& engine, int members, Organisation* organisation)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    const auto create = [&](const QString& name, bool isAdmin) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, passwordHash, UserStatus::Active, isAdmin, UserProperties(), now, now));
        return userId;
    };
    create(QStringLiteral("boss"), true);
    const qint64 colleagueId = create(QStringLiteral("carol"), false);
    for (int i = 0; i < members; ++i) {
        organisation->memberIds.append(create(memberName(i), false));
    }
    organisation->roomA = addPublicRoom(engine, QStringLiteral("R-a"), organisation->memberIds);
    organisation->roomB = addPublicRoom(engine, QStringLiteral("R-b"), organisation->memberIds);
    addPublicRoom(engine, QStringLiteral("R-c"), organisation->memberIds);
    addPublicRoom(engine, QStringLiteral("carol's desk"), { colleagueId });
}

// What a member last heard of a roommate's summary.
enum class Heard : quint8 { NothingYet, Empty, ListensAndTalksIn, Other };

// The one room a summary listens and talks in, or Empty, or Other.
struct HeardSummary {
    qint64 userId = 0;
    Heard heard = Heard::Other;
    qint64 roomId = 0;
};

// The body of a UserIntercomSummaryUpdatedEvent: an Int64 user id and four Int64List of room ids
// (receive audio, stream audio, receive camera, stream camera); nothing when it does not read.
std::optional<HeardSummary> readSummary(const char* body, qsizetype size)
{
    if (size < 9 || body[0] != 8) {
        return std::nullopt;
    }
    HeardSummary summary;
    summary.userId = qFromLittleEndian<qint64>(body + 1);
    qsizetype at = 9;
    QList<qint64> lists[4];
    for (QList<qint64>& list : lists) {
        if (at + 5 > size || body[at] != 18) {
            return std::nullopt;
        }
        const qint32 count = qFromLittleEndian<qint32>(body + at + 1);
        at += 5;
        if (count < 0 || at + qsizetype(count) * 8 > size) {
            return std::nullopt;
        }
        for (qint32 i = 0; i < count; ++i) {
            list.append(qFromLittleEndian<qint64>(body + at + qsizetype(i) * 8));
        }
        at += qsizetype(count) * 8;
    }
    const bool noCamera = lists[2].isEmpty() && lists[3].isEmpty();
    if (noCamera && lists[0].isEmpty() && lists[1].isEmpty()) {
        summary.heard = Heard::Empty;
    } else if (noCamera && lists[0].size() == 1 && lists[0] == lists[1]) {
        summary.heard = Heard::ListensAndTalksIn;
        summary.roomId = lists[0].first();
    }
    return summary;
}

// Whether a response's error item (a byte array holding the code and its text) says NoError.
bool isSuccess(const QByteArray& body)
{
    const std::optional<QList<raw_protocol::Item>> items = raw_protocol::readItems(body);
    if (!items || items->size() < 2 || items->at(1).type != 24) {
        return false;
    }
    const QByteArray error = items->at(1).value.toByteArray();
    if (error.isEmpty()) {
        return true;
    }
    const std::optional<QList<raw_protocol::Item>> code = raw_protocol::readItems(error);
    return code && !code->isEmpty() && code->first().value.toLongLong() == 0;
}

// One native connection and, for a member, what it last heard of each other member's summary.
struct Member {
    using Stage = ConnectionStage;

    std::unique_ptr<QSslSocket> socket;
    QByteArray input;
    QString userName;
    qint64 userId = 0;
    // Among the members; -1 for the administrator.
    int index = -1;
    Stage stage = Stage::Connecting;
    std::vector<Heard> heard;
    std::vector<qint64> heardRoomIds;
    // How many other members' summaries are the wave's target; the member is done at all of them.
    int matching = 0;
    bool isDone = false;
};

// What a wave waits for in every summary, and the answer its requests get.
struct Target {
    Heard heard = Heard::NothingYet;
    qint64 roomId = 0;
    quint16 responseType = 0;
};

// A share of the connections, driven by a thread of its own. The main thread arms it for a wave,
// has it send the wave's requests, and reads its counters.
class Shard : public QObject {
public:
    // The members' user ids by member index, shared by all shards.
    using MemberIndexes = std::unordered_map<qint64, int>;

    Shard(quint16 port, const std::shared_ptr<const MemberIndexes>& memberIndexes)
        : m_port(port)
        , m_memberIndexes(memberIndexes)
    {
    }

    // Before the thread starts.
    void add(const QString& userName, qint64 userId, int index)
    {
        m_members.push_back(std::make_unique<Member>());
        Member& member = *m_members.back();
        member.userName = userName;
        member.userId = userId;
        member.index = index;
        if (index >= 0) {
            member.heard.assign(m_memberIndexes->size(), Heard::NothingYet);
            member.heardRoomIds.assign(m_memberIndexes->size(), 0);
        }
    }

    // The rest on the shard's thread.
    void logIn()
    {
        m_pings = std::make_unique<QTimer>();
        QObject::connect(m_pings.get(), &QTimer::timeout, [this] { ping(); });
        m_pings->start(kPingIntervalMs);
        for (int i = 0; i < m_inFlight; ++i) {
            openNext();
        }
    }

    void arm(const Target& target)
    {
        m_target = target;
        answered = 0;
        refused = 0;
        done = 0;
        lastAnswerNs = 0;
        lastDoneNs = 0;
        for (const std::unique_ptr<Member>& member : m_members) {
            member->matching = 0;
            member->isDone = false;
            for (size_t other = 0; other < member->heard.size(); ++other) {
                member->matching += int(int(other) != member->index && matches(*member, int(other)));
            }
            noteIfDone(member.get());
        }
    }

    void send(const std::function<QByteArray(const Member&)>& request)
    {
        for (const std::unique_ptr<Member>& member : m_members) {
            member->socket->write(request(*member));
        }
    }

    void close()
    {
        m_pings.reset();
        for (const std::unique_ptr<Member>& member : m_members) {
            member->stage = Member::Stage::Gone;
            member->socket.reset();
        }
    }

    int size() const { return int(m_members.size()); }
    void setInFlight(int inFlight) { m_inFlight = std::max(1, inFlight); }

    std::atomic<int> loggedIn { 0 };
    std::atomic<int> lost { 0 };
    std::atomic<int> answered { 0 };
    std::atomic<int> refused { 0 };
    // Members that have heard every other member's summary as the target.
    std::atomic<int> done { 0 };
    std::atomic<qint64> lastAnswerNs { 0 };
    std::atomic<qint64> lastDoneNs { 0 };
    std::atomic<qint64> summaryFrames { 0 };
    std::atomic<qint64> frames { 0 };

private:
    bool matches(const Member& member, int other) const
    {
        return member.heard[size_t(other)] == m_target.heard
            && (m_target.heard != Heard::ListensAndTalksIn || member.heardRoomIds[size_t(other)] == m_target.roomId);
    }

    void noteIfDone(Member* member)
    {
        if (!member->isDone && member->index >= 0 && member->matching == int(member->heard.size()) - 1) {
            member->isDone = true;
            lastDoneNs = nowNs();
            ++done;
        }
    }

    void openNext()
    {
        if (m_next < int(m_members.size())) {
            open(m_members.at(size_t(m_next++)).get());
        }
    }

    void open(Member* member)
    {
        member->socket = std::make_unique<QSslSocket>();
        QSslSocket* socket = member->socket.get();
        QObject::connect(socket, &QSslSocket::readyRead, [this, member] { take(member); });
        QObject::connect(socket, &QSslSocket::disconnected, [this, member] {
            if (member->stage != Member::Stage::Gone) {
                member->stage = Member::Stage::Gone;
                ++lost;
            }
        });
        openNativeConnection(socket, m_port, &member->stage);
    }

    // Every frame in what has come, cut at their lengths; the buffer is trimmed once at the end.
    void take(Member* member)
    {
        member->input += member->socket->readAll();
        const char* bytes = member->input.constData();
        qsizetype at = 0;
        qint64 summaries = 0;
        qint64 all = 0;
        while (member->input.size() - at >= kHeaderSize) {
            const qint32 length = qFromLittleEndian<qint32>(bytes + at + 8);
            if (length < 2 || member->input.size() - at - kHeaderSize < length) {
                break;
            }
            quint16 type = qFromLittleEndian<quint16>(bytes + at + kHeaderSize);
            QByteArray body = QByteArray::fromRawData(bytes + at + kHeaderSize + 2, length - 2);
            if (type == kCompressedMark && length >= 4) {
                type = qFromLittleEndian<quint16>(bytes + at + kHeaderSize + 2);
                body = qUncompress(QByteArray(bytes + at + kHeaderSize + 4, length - 4));
            }
            ++all;
            if (type == kUserIntercomSummaryUpdatedEvent) {
                ++summaries;
                hear(member, body);
            } else {
                answer(member, type, QByteArray(body.constData(), body.size()));
            }
            at += kHeaderSize + length;
        }
        member->input.remove(0, at);
        frames += all;
        summaryFrames += summaries;
    }

    void hear(Member* member, const QByteArray& body)
    {
        const std::optional<HeardSummary> summary = readSummary(body.constData(), body.size());
        if (!summary || member->index < 0) {
            return;
        }
        const auto found = m_memberIndexes->find(summary->userId);
        if (found == m_memberIndexes->end() || found->second == member->index) {
            return;
        }
        const int other = found->second;
        member->matching -= int(matches(*member, other));
        member->heard[size_t(other)] = summary->heard;
        member->heardRoomIds[size_t(other)] = summary->roomId;
        member->matching += int(matches(*member, other));
        noteIfDone(member);
    }

    void answer(Member* member, quint16 type, const QByteArray& body)
    {
        if (stepLogin(member->socket.get(), &member->stage, type, body.constData(), body.size(), member->userName,
                kPassword)) {
            ++loggedIn;
            openNext();
        } else if (type == m_target.responseType && member->stage == Member::Stage::In) {
            ++(isSuccess(body) ? answered : refused);
            lastAnswerNs = nowNs();
        }
    }

    void ping()
    {
        const QByteArray frame = nativeFrame(kPingRequest, Items().int32(3).int64(1).int16(0));
        for (const std::unique_ptr<Member>& member : m_members) {
            if (member->stage == Member::Stage::In) {
                member->socket->write(frame);
            }
        }
    }

    const quint16 m_port;
    const std::shared_ptr<const MemberIndexes> m_memberIndexes;
    std::vector<std::unique_ptr<Member>> m_members;
    std::unique_ptr<QTimer> m_pings;
    Target m_target;
    int m_inFlight = kInFlight;
    int m_next = 0;
};

// A shard with its thread; what it holds is closed on that thread.
class ShardThread {
public:
    ShardThread(quint16 port, const std::shared_ptr<const Shard::MemberIndexes>& memberIndexes)
        : m_shard(std::make_unique<Shard>(port, memberIndexes))
    {
    }
    ~ShardThread()
    {
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                m_shard.get(), [this] { m_shard->close(); }, Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
    }
    Shard& shard() { return *m_shard; }

    void start()
    {
        m_shard->moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(m_shard.get(), [this] { m_shard->logIn(); });
    }
    void arm(const Target& target)
    {
        QMetaObject::invokeMethod(
            m_shard.get(), [this, target] { m_shard->arm(target); }, Qt::BlockingQueuedConnection);
    }
    void send(const std::function<QByteArray(const Member&)>& request)
    {
        QMetaObject::invokeMethod(m_shard.get(), [this, request] { m_shard->send(request); });
    }

private:
    QThread m_thread;
    const std::unique_ptr<Shard> m_shard;
};

// Serves the main thread's events (the server's log among them) until the condition holds,
// looking every 10 ms rather than spinning a core beside the server: the times that count are
// taken by the client threads as the frames come.
template <typename Condition> bool waitUntil(const Condition& condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (condition() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    look.start(10);
    if (!condition()) {
        loop.exec();
    }
    return condition();
}

struct WaveFigures {
    // Until every member had heard every other member's new summary.
    double heardSeconds = 0;
    // The last answer to the wave's requests.
    double answerSeconds = 0;
    double longestFreezeMs = 0;
    double longestColleagueWaitMs = 0;
    double summaryFramesPerMember = 0;
    double framesPerMember = 0;
};

struct Figures {
    WaveFigures join;
    WaveFigures deletion;
    WaveFigures leave;
    bool ok = false;
};

// The administrator's shard and the members'.
class Crowd {
public:
    Crowd(quint16 port, const Organisation& organisation, int threads)
    {
        auto indexes = std::make_shared<Shard::MemberIndexes>();
        for (qsizetype i = 0; i < organisation.memberIds.size(); ++i) {
            indexes->emplace(organisation.memberIds.at(i), int(i));
        }
        m_admin = std::make_unique<ShardThread>(port, indexes);
        m_admin->shard().add(QStringLiteral("boss"), 0, -1);
        for (int i = 0; i < threads; ++i) {
            m_members.push_back(std::make_unique<ShardThread>(port, indexes));
            m_members.back()->shard().setInFlight(kInFlight / threads);
        }
        for (qsizetype i = 0; i < organisation.memberIds.size(); ++i) {
            m_members.at(size_t(i) % m_members.size())
                ->shard()
                .add(memberName(int(i)), organisation.memberIds.at(i), int(i));
        }
        m_admin->start();
        for (const std::unique_ptr<ShardThread>& shard : m_members) {
            shard->start();
        }
    }

    ShardThread& admin() { return *m_admin; }
    const std::vector<std::unique_ptr<ShardThread>>& members() const { return m_members; }

    bool allIn() const
    {
        return m_admin->shard().loggedIn == 1 && sum([](Shard& shard) { return shard.loggedIn.load(); }) == size();
    }
    int size() const
    {
        return sum([](Shard& shard) { return shard.size(); });
    }
    template <typename Of> qint64 sum(const Of& of) const
    {
        qint64 total = 0;
        for (const std::unique_ptr<ShardThread>& shard : m_members) {
            total += of(shard->shard());
        }
        return total;
    }
    template <typename Of> qint64 latest(const Of& of) const
    {
        qint64 last = 0;
        for (const std::unique_ptr<ShardThread>& shard : m_members) {
            last = std::max(last, qint64(of(shard->shard())));
        }
        return last;
    }

private:
    std::unique_ptr<ShardThread> m_admin;
    std::vector<std::unique_ptr<ShardThread>> m_members;
};

// One wave: the members armed for the target, the requests sent, then until every member has
// heard every summary and every request is answered, and until the frames have stopped.
bool measureWave(ServerChildProcess& server, Colleague& colleague, Crowd& crowd, const Target& target,
    const std::function<void()>& send, WaveFigures* figures)
{
    const int members = crowd.size();
    server.forgetFreezes();
    colleague.takeLongestWaitMs();
    for (const std::unique_ptr<ShardThread>& shard : crowd.members()) {
        shard->arm(target);
    }
    crowd.admin().arm(target);
    const qint64 summaryFramesBefore = crowd.sum([](Shard& shard) { return shard.summaryFrames.load(); });
    const qint64 framesBefore = crowd.sum([](Shard& shard) { return shard.frames.load(); });
    const qint64 startNs = nowNs();
    send();
    Shard& admin = crowd.admin().shard();
    // The deletion is the one request of the administrator; the members send one each otherwise.
    const bool isAdminsWave = target.responseType == kDeleteRoomResponse;
    const auto answers = [&] {
        return isAdminsWave ? admin.answered + admin.refused
                            : crowd.sum([](Shard& shard) { return shard.answered + shard.refused; });
    };
    const auto isOver = [&] {
        return crowd.sum([](Shard& shard) { return shard.done.load(); }) == members
            && answers() == (isAdminsWave ? 1 : members);
    };
    const auto hasFailed = [&] {
        return colleague.hasFailed() || admin.lost > 0 || crowd.sum([](Shard& shard) { return shard.lost.load(); }) > 0;
    };
    if (!waitUntil([&] { return isOver() || hasFailed(); }, kWaveTimeoutMs) || hasFailed()) {
        std::fprintf(stderr, "wave to %d not over: %lld members done, %lld answers, %lld lost\n", int(target.heard),
            crowd.sum([](Shard& shard) { return shard.done.load(); }), qint64(answers()),
            crowd.sum([](Shard& shard) { return shard.lost.load(); }));
        return false;
    }
    const qint64 refused
        = isAdminsWave ? admin.refused.load() : crowd.sum([](Shard& shard) { return shard.refused.load(); });
    if (refused > 0) {
        std::fprintf(stderr, "%lld requests refused\n", refused);
        return false;
    }
    figures->heardSeconds = double(crowd.latest([](Shard& shard) { return shard.lastDoneNs.load(); }) - startNs) / 1e9;
    figures->answerSeconds = double((isAdminsWave ? admin.lastAnswerNs.load() : crowd.latest([](Shard& shard) {
        return shard.lastAnswerNs.load();
    })) - startNs)
        / 1e9;
    // The wave's last frames, and any freeze line still on its way.
    qint64 seen = -1;
    const QDeadlineTimer settling(60000);
    while (!settling.hasExpired()) {
        const qint64 now = crowd.sum([](Shard& shard) { return shard.frames.load(); });
        if (now == seen) {
            break;
        }
        seen = now;
        waitUntil([] { return false; }, kQuietMs);
    }
    figures->longestFreezeMs = double(server.longestFreezeMsec());
    figures->longestColleagueWaitMs = colleague.takeLongestWaitMs();
    figures->summaryFramesPerMember
        = double(crowd.sum([](Shard& shard) { return shard.summaryFrames.load(); }) - summaryFramesBefore) / members;
    figures->framesPerMember
        = double(crowd.sum([](Shard& shard) { return shard.frames.load(); }) - framesBefore) / members;
    return !colleague.hasFailed();
}

QByteArray setSummaryFrame(qint64 roomId)
{
    return nativeFrame(kSetUserIntercomSummaryRequest,
        Items().int32(20).int64List({ roomId }).int64List({ roomId }).int64List({}).int64List({}));
}

Figures measure(int members)
{
    const int threads = setting("PELGAR_BENCH_CLIENT_THREADS", 4);
    Figures figures;
    Organisation organisation;
    ServerChildProcess server([&](Engine& engine) { fill(engine, members, &organisation); });
    if (server.port() == 0) {
        std::fprintf(stderr, "the server did not start\n");
        return figures;
    }
    Colleague colleague(server.port(), QStringLiteral("carol"), kPassword, kColleaguePauseMs, kWaveTimeoutMs);
    Crowd crowd(server.port(), organisation, threads);
    if (!waitUntil([&] { return (colleague.isIn() && crowd.allIn()) || colleague.hasFailed(); }, kLoginTimeoutMs)
        || colleague.hasFailed()) {
        std::fprintf(stderr, "%lld of %d members logged in\n",
            crowd.sum([](Shard& shard) { return shard.loggedIn.load(); }), members);
        return figures;
    }
    const auto everyMember = [&](const std::function<QByteArray(const Member&)>& request) {
        return [&crowd, request] {
            for (const std::unique_ptr<ShardThread>& shard : crowd.members()) {
                shard->send(request);
            }
        };
    };
    const qint64 roomA = organisation.roomA;
    const qint64 roomB = organisation.roomB;
    WaveFigures meanwhile;
    const bool ok
        = measureWave(server, colleague, crowd, { Heard::ListensAndTalksIn, roomA, kSetUserIntercomSummaryResponse },
              everyMember([roomA](const Member&) { return setSummaryFrame(roomA); }), &figures.join)
        && measureWave(
            server, colleague, crowd, { Heard::Empty, 0, kDeleteRoomResponse },
            [&] {
                crowd.admin().send(
                    [roomA](const Member&) { return nativeFrame(kDeleteRoomRequest, Items().int32(21).int64(roomA)); });
            },
            &figures.deletion)
        // Not reported: R-b into every summary, so that leaving it changes them.
        && measureWave(server, colleague, crowd, { Heard::ListensAndTalksIn, roomB, kSetUserIntercomSummaryResponse },
            everyMember([roomB](const Member&) { return setSummaryFrame(roomB); }), &meanwhile)
        && measureWave(server, colleague, crowd, { Heard::Empty, 0, kRemoveUserFromPublicRoomResponse },
            everyMember([roomB](const Member& member) {
                return nativeFrame(
                    kRemoveUserFromPublicRoomRequest, Items().int32(22).int64(member.userId).int64(roomB));
            }),
            &figures.leave);
    figures.ok = ok;
    return figures;
}

void report(benchmark::State& state, const char* wave, const WaveFigures& figures, const WaveFigures& baseline)
{
    const auto put = [&](const char* name, double value, double small) {
        const std::string prefix = std::string(wave) + "_" + name;
        state.counters[prefix] = value;
        state.counters[prefix + "_base"] = small;
        state.counters[prefix + "_ratio"] = small > 0 ? value / small : 0;
    };
    put("heard_s", figures.heardSeconds, baseline.heardSeconds);
    put("answer_s", figures.answerSeconds, baseline.answerSeconds);
    put("freeze_ms", figures.longestFreezeMs, baseline.longestFreezeMs);
    put("colleague_ms", figures.longestColleagueWaitMs, baseline.longestColleagueWaitMs);
    put("summaries_per_member", figures.summaryFramesPerMember, baseline.summaryFramesPerMember);
    put("frames_per_member", figures.framesPerMember, baseline.framesPerMember);
}

void BM_IntercomSummaryWaves(benchmark::State& state)
{
    const int members = setting("PELGAR_BENCH_MEMBERS", 2000);
    const int baselineMembers = setting("PELGAR_BENCH_BASELINE_MEMBERS", 100);
    for (auto _ : state) {
        const Figures baseline = measure(baselineMembers);
        if (!baseline.ok) {
            state.SkipWithError("the baseline's waves failed");
            return;
        }
        const Figures crowd = measure(members);
        if (!crowd.ok) {
            state.SkipWithError("the crowd's waves failed");
            return;
        }
        report(state, "join", crowd.join, baseline.join);
        report(state, "delete", crowd.deletion, baseline.deletion);
        report(state, "leave", crowd.leave, baseline.leave);
        state.SetLabel(QStringLiteral("%1 members against %2").arg(members).arg(baselineMembers).toStdString());
    }
}
BENCHMARK(BM_IntercomSummaryWaves)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    raiseOpenFilesLimit();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
