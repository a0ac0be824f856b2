// A room's members synchronising all at once on the real executable: a child process over a fresh
// storage where a room holds N members and 100 of their messages, all N connected natively (TLS,
// compression taken, a ping every 12 s), while carol, in no room, asks for a user record every
// 100 ms from a thread of her own. A member synchronises as a client does: at a data-sync notice
// it asks for its users-to-rooms chart with the checksum of the one it holds, and when the chart
// changed, for the users and rooms whose last change moved (UsersByUserIds, RoomsByRoomIds).
// Side by side in one run, for N = 200 and N = 2,000, each change in turn:
//   join: the administrator adds a user to the room;
//   rename: the administrator renames the room;
//   leave: the administrator takes that user out of the room again;
//   marks: one member marks 65 of the messages read.
// Reported for each: the time until the answer, the time from the answer until the last member is
// done (it has synchronised or heard every update), the server's CPU (the whole process and its
// main thread), carol's longest wait, the longest "Freeze for" the server logged, the members'
// chart requests, and the server's resident memory at its peak above what it held before and what
// it still holds 2 s after the last member was done. Beside them, the chart of one member alone:
// asked for with no checksum (the whole chart) and with the checksum of its copy (a null chart),
// and the last member's time over that of the one whole chart.
// The members run on this process's thread: its own CPU is reported too, since on a busy machine the
// herd's clients take cores from the server.
#include "NativeCrowdSupport.h"
#include "Room.h"
#include "RoomEngine.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace native_crowd;
using raw_protocol::Items;

constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kUsersToRoomsChartRequest = 92;
constexpr quint16 kUsersToRoomsChartResponse = 93;
constexpr quint16 kRoomsByRoomIdsRequest = 96;
constexpr quint16 kRoomsByRoomIdsResponse = 97;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kRenamePublicRoomRequest = 184;
constexpr quint16 kRenamePublicRoomResponse = 185;
constexpr quint16 kAddUserToPublicRoomRequest = 225;
constexpr quint16 kAddUserToPublicRoomResponse = 226;
constexpr quint16 kRemoveUserFromPublicRoomRequest = 227;
constexpr quint16 kRemoveUserFromPublicRoomResponse = 228;
constexpr quint16 kSetTextMessagesReadTimestampsRequest = 232;
constexpr quint16 kSetTextMessagesReadTimestampsResponse = 233;
constexpr quint16 kCompressedMark = 0x7F00;
constexpr int kHeaderSize = 16;
constexpr int kInFlight = 64;
constexpr int kPingIntervalMs = 12000;
constexpr int kMessages = 100;
constexpr int kReadMarks = 65;
constexpr int kPhaseTimeoutMs = 300000;
const QString kPassword = QStringLiteral("Secret-1");

QString memberName(int index)
{
    return QStringLiteral("member%1").arg(index);
}

struct Database {
    qint64 roomId = 0;
    qint64 joinerId = 0;
    QList<qint64> messageIds;
};

// The users and the room through the engine; the messages too, a member's each.
void fill(Engine& engine, int members, Database* database)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString passwordHash = User::passwordHashFromPassword(kPassword);
    const auto create = [&](const QString& name, bool isAdmin) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, passwordHash, UserStatus::Active, isAdmin, UserProperties(), now, now));
        return userId;
    };
    const qint64 bossId = create(QStringLiteral("boss"), true);
    create(QStringLiteral("carol"), false);
    database->joinerId = create(QStringLiteral("joiner"), false);
    database->roomId = engine.roomEngine()->nextRoomId();
    // The administrator made the room: a member, who may rename it.
    UserToRoomRelationSet relations;
    relations.insert(UserToRoomRelation(bossId, database->roomId, UserToRoomRelationProperties()));
    QList<qint64> memberIds;
    for (int i = 0; i < members; ++i) {
        memberIds.append(create(memberName(i), false));
        relations.insert(UserToRoomRelation(memberIds.last(), database->roomId, UserToRoomRelationProperties()));
    }
    engine.roomEngine()->createRoom(
        Room(database->roomId, RoomType::Public, QStringLiteral("Herd"), RoomProperties(), now, now), relations);
    for (int i = 0; i < kMessages; ++i) {
        const qint64 textMessageId = engine.textMessageEngine()->nextTextMessageId();
        engine.textMessageEngine()->createTextMessage(TextMessage(textMessageId, memberIds.at(i % members),
            database->roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("message %1").arg(i), TextMessageProperties(), now + i, now + i));
        database->messageIds.append(textMessageId);
    }
}

// What the members hold in common is read once: the checksum of a chart's users, rooms and
// relations, and which users and rooms moved from one chart to the next.
class ChartReading {
public:
    // The checksum after the null flag and the target user, of the chart's items 1 to 3.
    QByteArray checksumBody(const QByteArray& users, const QByteArray& rooms, const QByteArray& relations)
    {
        const QByteArray key = users + rooms + relations;
        const auto found = m_bodies.constFind(key);
        if (found != m_bodies.constEnd()) {
            return *found;
        }
        QByteArray body = users + rooms;
        for (const raw_protocol::Item& item :
            raw_protocol::readItems(relations).value_or(QList<raw_protocol::Item>())) {
            const QList<raw_protocol::Item> relation
                = raw_protocol::readItems(item.value.toByteArray()).value_or(QList<raw_protocol::Item>());
            if (relation.size() < 3) {
                continue;
            }
            body += littleEndian(relation.at(0).value.toLongLong());
            body += littleEndian(relation.at(1).value.toLongLong());
            body += relation.at(2).value.toByteArray();
        }
        m_bodies.insert(key, body);
        return body;
    }

    // The ids of the entries of the raw id-to-time map that are new or changed against the old.
    QList<qint64> moved(const QByteArray& before, const QByteArray& after)
    {
        if (before == after) {
            return {};
        }
        const QByteArray key = before + '|' + after;
        const auto found = m_moved.constFind(key);
        if (found != m_moved.constEnd()) {
            return *found;
        }
        QHash<qint64, qint64> held;
        for (qsizetype at = 0; at + 16 <= before.size(); at += 16) {
            held.insert(qFromLittleEndian<qint64>(before.constData() + at),
                qFromLittleEndian<qint64>(before.constData() + at + 8));
        }
        QList<qint64> ids;
        for (qsizetype at = 0; at + 16 <= after.size(); at += 16) {
            const qint64 id = qFromLittleEndian<qint64>(after.constData() + at);
            const auto was = held.constFind(id);
            if (was == held.constEnd() || *was != qFromLittleEndian<qint64>(after.constData() + at + 8)) {
                ids.append(id);
            }
        }
        m_moved.insert(key, ids);
        return ids;
    }

    static QByteArray littleEndian(qint64 value)
    {
        QByteArray bytes(8, Qt::Uninitialized);
        qToLittleEndian(value, bytes.data());
        return bytes;
    }

private:
    QHash<QByteArray, QByteArray> m_bodies;
    QHash<QByteArray, QList<qint64>> m_moved;
};

// One member's connection and the chart it holds.
struct Member {
    std::unique_ptr<QSslSocket> socket;
    QByteArray input;
    QString userName;
    ConnectionStage stage = ConnectionStage::Connecting;
    QByteArray checksum;
    QByteArray users;
    QByteArray rooms;
    bool isSyncing = false;
    // Whether the users and rooms that moved are fetched: not at the first chart, which stands
    // for what the client held before.
    bool fetchesMoved = false;
    bool isSyncWanted = false;
    int answersAwaited = 0;
    // Since the phase began.
    bool isTouched = false;
    bool hasSynced = false;
    int updates = 0;
    qint64 doneAtNs = 0;
    // Of the last chart answer: whether it was null, and how long it took.
    bool wasChartNull = false;
    qint64 chartAskedAtNs = 0;
    qint64 lastChartNs = 0;
};

// The N connections, driven by this thread's event loop.
class Herd {
public:
    Herd(quint16 port, int members, const QElapsedTimer* clock)
        : m_port(port)
        , m_clock(clock)
    {
        for (int i = 0; i < members; ++i) {
            m_members.push_back(std::make_unique<Member>());
            m_members.back()->userName = memberName(i);
        }
        QObject::connect(&m_pings, &QTimer::timeout, [this] { ping(); });
        m_pings.start(kPingIntervalMs);
    }

    void logIn()
    {
        for (int i = 0; i < kInFlight; ++i) {
            openNext();
        }
    }
    bool allIn() const { return m_in == int(m_members.size()); }
    Member& member(int index) { return *m_members.at(size_t(index)); }
    int chartRequests() const { return m_chartRequests; }

    // Every member asks for its chart as it would at a data-sync notice.
    void syncAll()
    {
        for (const std::unique_ptr<Member>& member : m_members) {
            sync(member.get());
        }
    }
    void startPhase()
    {
        m_chartRequests = 0;
        for (const std::unique_ptr<Member>& member : m_members) {
            member->isTouched = false;
            member->hasSynced = false;
            member->updates = 0;
            member->doneAtNs = 0;
        }
    }
    // Every member has heard of the change and is done with it: synchronised, or, where the
    // change is told as updates, heard as many as given.
    bool allDone(int updatesEach) const
    {
        return std::all_of(m_members.cbegin(), m_members.cend(), [updatesEach](const std::unique_ptr<Member>& member) {
            return member->isTouched && !member->isSyncing
                && (updatesEach == 0 || member->updates >= updatesEach || member->hasSynced);
        });
    }
    bool noneSyncing() const
    {
        return std::none_of(m_members.cbegin(), m_members.cend(),
            [](const std::unique_ptr<Member>& member) { return member->isSyncing; });
    }
    qint64 lastDoneNs() const
    {
        qint64 last = 0;
        for (const std::unique_ptr<Member>& member : m_members) {
            last = std::max(last, member->doneAtNs);
        }
        return last;
    }

    void askChart(Member* member, const QByteArray& checksum)
    {
        member->isSyncing = true;
        member->chartAskedAtNs = m_clock->nsecsElapsed();
        ++m_chartRequests;
        member->socket->write(nativeFrame(kUsersToRoomsChartRequest, Items().int32(++m_requestId).byteArray(checksum)));
    }

private:
    void openNext()
    {
        if (m_next < int(m_members.size())) {
            Member* member = m_members.at(size_t(m_next++)).get();
            member->socket = std::make_unique<QSslSocket>();
            QObject::connect(member->socket.get(), &QSslSocket::readyRead, [this, member] { take(member); });
            openNativeConnection(member->socket.get(), m_port, &member->stage, true);
        }
    }

    void ping()
    {
        const QByteArray frame = nativeFrame(kPingRequest, Items().int32(3).int64(1).int16(0));
        for (const std::unique_ptr<Member>& member : m_members) {
            if (member->stage == ConnectionStage::In) {
                member->socket->write(frame);
            }
        }
    }

    void sync(Member* member)
    {
        member->isTouched = true;
        if (member->isSyncing) {
            member->isSyncWanted = true;
            return;
        }
        askChart(member, member->checksum);
    }

    void finish(Member* member)
    {
        member->isSyncing = false;
        member->hasSynced = true;
        member->doneAtNs = m_clock->nsecsElapsed();
        if (member->isSyncWanted) {
            member->isSyncWanted = false;
            sync(member);
        }
    }

    void take(Member* member)
    {
        member->input += member->socket->readAll();
        while (member->input.size() >= kHeaderSize) {
            const qint32 length = qFromLittleEndian<qint32>(member->input.constData() + 8);
            if (member->input.size() < kHeaderSize + length) {
                return;
            }
            QByteArray payload = member->input.mid(kHeaderSize, length);
            member->input.remove(0, kHeaderSize + length);
            quint16 type = qFromLittleEndian<quint16>(payload.constData());
            QByteArray body = payload.mid(2);
            if (type == kCompressedMark && payload.size() >= 4) {
                type = qFromLittleEndian<quint16>(payload.constData() + 2);
                body = qUncompress(payload.mid(4));
            }
            if (stepLogin(member->socket.get(), &member->stage, type, body.constData(), body.size(), member->userName,
                    kPassword)) {
                ++m_in;
                openNext();
            } else if (type == kDataSyncRequiredEvent) {
                sync(member);
            } else if (type == kTextMessageUpdatedEvent) {
                member->isTouched = true;
                ++member->updates;
                member->doneAtNs = m_clock->nsecsElapsed();
            } else if (type == kUsersToRoomsChartResponse) {
                takeChart(member, body);
            } else if ((type == kUsersByUserIdsResponse || type == kRoomsByRoomIdsResponse) && member->isSyncing
                && --member->answersAwaited == 0) {
                finish(member);
            }
        }
    }

    void takeChart(Member* member, const QByteArray& body)
    {
        member->lastChartNs = m_clock->nsecsElapsed() - member->chartAskedAtNs;
        const QList<raw_protocol::Item> items = raw_protocol::readItems(body).value_or(QList<raw_protocol::Item>());
        const QList<raw_protocol::Item> chart = items.size() < 2
            ? QList<raw_protocol::Item>()
            : raw_protocol::readItems(items.at(1).value.toByteArray()).value_or(QList<raw_protocol::Item>());
        // The null chart is written with user 0 and nothing else.
        member->wasChartNull = chart.size() < 4 || chart.at(0).value.toLongLong() == 0;
        if (member->wasChartNull) {
            finish(member);
            return;
        }
        const QByteArray users = chart.at(1).value.toByteArray();
        const QByteArray rooms = chart.at(2).value.toByteArray();
        QCryptographicHash checksum(QCryptographicHash::Sha1);
        checksum.addData(QByteArray(1, '\0') + ChartReading::littleEndian(chart.at(0).value.toLongLong()));
        checksum.addData(m_reading.checksumBody(users, rooms, chart.at(3).value.toByteArray()));
        member->checksum = checksum.result();
        const QList<qint64> movedUsers = m_reading.moved(member->users, users);
        const QList<qint64> movedRooms = m_reading.moved(member->rooms, rooms);
        member->users = users;
        member->rooms = rooms;
        member->answersAwaited = 0;
        const bool fetches = std::exchange(member->fetchesMoved, true);
        if (fetches && !movedUsers.isEmpty()) {
            ++member->answersAwaited;
            member->socket->write(
                nativeFrame(kUsersByUserIdsRequest, Items().int32(++m_requestId).int64List(movedUsers)));
        }
        if (fetches && !movedRooms.isEmpty()) {
            ++member->answersAwaited;
            member->socket->write(
                nativeFrame(kRoomsByRoomIdsRequest, Items().int32(++m_requestId).int64List(movedRooms)));
        }
        if (member->answersAwaited == 0) {
            finish(member);
        }
    }

    const quint16 m_port;
    const QElapsedTimer* m_clock;
    std::vector<std::unique_ptr<Member>> m_members;
    ChartReading m_reading;
    QTimer m_pings;
    int m_next = 0;
    int m_in = 0;
    int m_chartRequests = 0;
    qint32 m_requestId = 100;
};

void serveFor(int ms)
{
    serveUntil([] { return false; }, ms);
}

struct Figures {
    double answerMs = -1;
    double lastMemberMs = -1;
    double serverCpuS = 0;
    double mainThreadCpuS = 0;
    double clientCpuS = 0;
    double colleagueWaitMs = 0;
    double freezeMs = 0;
    double chartRequests = 0;
    double peakAboveMiB = 0;
    double heldAfterMiB = 0;
};

struct Run {
    double fullChartMs = -1;
    double nullChartMs = -1;
    Figures join;
    Figures rename;
    Figures leave;
    Figures marks;
};

// The change is sent by the client given; the figures once every member is done.
Figures measure(ServerChildProcess& server, Herd& herd, Colleague& colleague, raw_protocol::Client& sender,
    quint16 type, const Items& body, quint16 answerType, int updatesEach, const QElapsedTimer& clock)
{
    serveFor(1000);
    server.forgetFreezes();
    colleague.takeLongestWaitMs();
    herd.startPhase();
    const QString stat = QStringLiteral("/proc/%1/stat").arg(server.processId());
    const QString mainStat = QStringLiteral("/proc/%1/task/%1/stat").arg(server.processId());
    const double cpuBefore = cpuSecondsOf(stat);
    const double mainBefore = cpuSecondsOf(mainStat);
    const double clientBefore = cpuSecondsOf(QStringLiteral("/proc/self/stat"));
    const qint64 rssBefore = server.memoryFigure("VmRSS");
    resetPeakRssOf(server.processId());
    Figures figures;
    const qint64 sentNs = clock.nsecsElapsed();
    sender.send(type, body);
    qint64 answeredNs = 0;
    const bool isDone = serveUntil(
        [&] {
            if (answeredNs == 0 && sender.hasReceived(answerType)) {
                answeredNs = clock.nsecsElapsed();
            }
            return answeredNs > 0 && herd.allDone(updatesEach);
        },
        kPhaseTimeoutMs);
    if (!isDone) {
        return figures;
    }
    // A notice coalesced behind the change would come within a second.
    serveFor(1500);
    if (!serveUntil([&] { return herd.noneSyncing(); }, kPhaseTimeoutMs)) {
        return figures;
    }
    figures.answerMs = double(answeredNs - sentNs) / 1e6;
    figures.lastMemberMs = double(std::max(herd.lastDoneNs(), answeredNs) - answeredNs) / 1e6;
    figures.serverCpuS = cpuSecondsOf(stat) - cpuBefore;
    figures.mainThreadCpuS = cpuSecondsOf(mainStat) - mainBefore;
    figures.clientCpuS = cpuSecondsOf(QStringLiteral("/proc/self/stat")) - clientBefore;
    figures.colleagueWaitMs = colleague.takeLongestWaitMs();
    figures.chartRequests = herd.chartRequests();
    serveFor(500);
    figures.freezeMs = double(server.longestFreezeMsec());
    figures.peakAboveMiB = double(server.memoryFigure("VmHWM") - rssBefore) / (1024 * 1024);
    figures.heldAfterMiB = double(server.memoryFigure("VmRSS") - rssBefore) / (1024 * 1024);
    return figures;
}

// The herd of the given size on a server of its own; false when the server or a client failed.
bool runHerd(int members, Run* run)
{
    Database database;
    ServerChildProcess server([&](Engine& engine) { fill(engine, members, &database); });
    if (server.port() == 0) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<raw_protocol::Client> boss = logIn(server.port(), QStringLiteral("boss"), kPassword);
    std::unique_ptr<raw_protocol::Client> marker = logIn(server.port(), memberName(0), kPassword);
    if (!boss || !marker) {
        return false;
    }
    QTimer pings;
    QObject::connect(&pings, &QTimer::timeout, [&] {
        for (raw_protocol::Client* client : { boss.get(), marker.get() }) {
            client->send(kPingRequest, Items().int32(3).int64(1).int16(0));
        }
    });
    pings.start(kPingIntervalMs);
    Herd herd(server.port(), members, &clock);
    herd.logIn();
    if (!serveUntil([&] { return herd.allIn(); }, kPhaseTimeoutMs)) {
        return false;
    }
    herd.syncAll();
    if (!serveUntil([&] { return herd.noneSyncing(); }, kPhaseTimeoutMs)) {
        return false;
    }
    Colleague colleague(server.port(), QStringLiteral("carol"), kPassword, 100, kPhaseTimeoutMs);
    if (!serveUntil([&] { return colleague.isIn() || colleague.hasFailed(); }, 60000) || colleague.hasFailed()) {
        return false;
    }
    // One member alone: the whole chart, then the null one for the checksum of its copy.
    Member& one = herd.member(members - 1);
    herd.askChart(&one, QByteArray());
    serveUntil([&] { return !one.isSyncing; }, 60000);
    run->fullChartMs = double(one.lastChartNs) / 1e6;
    herd.askChart(&one, one.checksum);
    serveUntil([&] { return !one.isSyncing; }, 60000);
    if (!one.wasChartNull) {
        return false;
    }
    run->nullChartMs = double(one.lastChartNs) / 1e6;

    run->join = measure(server, herd, colleague, *boss, kAddUserToPublicRoomRequest,
        Items().int32(11).int64(database.joinerId).int64(database.roomId), kAddUserToPublicRoomResponse, 0, clock);
    run->rename = measure(server, herd, colleague, *boss, kRenamePublicRoomRequest,
        Items().int32(12).int64(database.roomId).string(QStringLiteral("Herd renamed")), kRenamePublicRoomResponse, 0,
        clock);
    run->leave = measure(server, herd, colleague, *boss, kRemoveUserFromPublicRoomRequest,
        Items().int32(13).int64(database.joinerId).int64(database.roomId), kRemoveUserFromPublicRoomResponse, 0, clock);
    run->marks = measure(server, herd, colleague, *marker, kSetTextMessagesReadTimestampsRequest,
        Items().int32(14).int64List(database.messageIds.mid(0, kReadMarks)).int64List({}),
        kSetTextMessagesReadTimestampsResponse, kReadMarks, clock);
    return run->join.answerMs >= 0 && run->rename.answerMs >= 0 && run->leave.answerMs >= 0 && run->marks.answerMs >= 0;
}

void report(benchmark::State& state, const std::string& prefix, const Figures& figures, double fullChartMs)
{
    state.counters[prefix + "_answer_ms"] = figures.answerMs;
    state.counters[prefix + "_last_member_ms"] = figures.lastMemberMs;
    state.counters[prefix + "_server_cpu_s"] = figures.serverCpuS;
    state.counters[prefix + "_main_thread_cpu_s"] = figures.mainThreadCpuS;
    state.counters[prefix + "_client_cpu_s"] = figures.clientCpuS;
    state.counters[prefix + "_colleague_wait_ms"] = figures.colleagueWaitMs;
    state.counters[prefix + "_freeze_ms"] = figures.freezeMs;
    state.counters[prefix + "_chart_requests"] = figures.chartRequests;
    state.counters[prefix + "_peak_above_MiB"] = figures.peakAboveMiB;
    state.counters[prefix + "_held_after_MiB"] = figures.heldAfterMiB;
    state.counters[prefix + "_last_member_to_one_chart_ratio"] = figures.lastMemberMs / fullChartMs;
}

void BM_SyncHerd(benchmark::State& state)
{
    const int members = int(state.range(0));
    raiseOpenFilesLimit();
    for (auto _ : state) {
        Run run;
        if (!runHerd(members, &run)) {
            state.SkipWithError("the herd's run failed");
            return;
        }
        state.counters["one_full_chart_ms"] = run.fullChartMs;
        state.counters["one_null_chart_ms"] = run.nullChartMs;
        report(state, "join", run.join, run.fullChartMs);
        report(state, "rename", run.rename, run.fullChartMs);
        report(state, "leave", run.leave, run.fullChartMs);
        report(state, "marks", run.marks, run.fullChartMs);
    }
}
BENCHMARK(BM_SyncHerd)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
