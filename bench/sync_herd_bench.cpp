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
#include "SyncHerdSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace sync_herd;

constexpr int kMessages = 100;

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
    ServerChildProcess server([&](Engine& engine) { fill(engine, members, kMessages, &database); });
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
