// How long the real server takes to stop while it holds many sessions: the executable runs in a
// child process on a fresh storage folder (push notifications off, so nothing leaves the
// machine) that holds 1,000 or 20,000 stored mobile sessions, which it restores at its start;
// one TLS client is connected, so the socket worker threads run too. The time from SIGTERM to
// the end of the process is measured, beside that of a server without sessions (the baseline).
// The goal is 5 s at 20,000 sessions.
#include "RawProtocolClient.h"
#include "RestorableSessions.h"
#include "ServerStorage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;

std::map<int, double> g_stopMsec;

// Runs the event loop until the output holds the fragment or the process ends.
bool waitForOutput(QProcess& process, QString& output, const QString& fragment, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!output.contains(fragment) && process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        output += QString::fromUtf8(process.readAll());
    }
    return output.contains(fragment);
}

void BM_StopWithSessions(benchmark::State& state)
{
    const int sessions = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString storageDir = dir.path() + QStringLiteral("/storage");
        prepareServerStorage(storageDir, [sessions](Engine& engine) {
            if (sessions > 0) {
                addRestorableMobileSessions(engine, sessions);
            }
        });
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(PELGAR_SERVER_EXECUTABLE),
            { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--storage-dir"), storageDir });
        QString output;
        const QString ready = sessions > 0
            ? QStringLiteral("%1 UserSession-s restored from UserSessionSnapshot-s.").arg(sessions)
            : QStringLiteral("Waiting for incoming connections.");
        if (!waitForOutput(process, output, QStringLiteral("Waiting for incoming connections."), 60000)
            || !waitForOutput(process, output, ready, 600000)) {
            state.SkipWithError("the server did not start");
            return;
        }
        static const QRegularExpression bound(QStringLiteral("Successfully bound to [^\\s]*:(\\d+)\\."));
        const quint16 port = quint16(bound.match(output).captured(1).toUInt());
        raw_protocol::Client client(port);
        client.send(kHandshakeRequest,
            raw_protocol::Items().int32(1).int32(21).string(QStringLiteral("127.0.0.1")).uint16(port).int16List({}));
        if (!client.waitFor(kHandshakeResponse)) {
            state.SkipWithError("no handshake response");
            return;
        }
        QElapsedTimer stop;
        state.ResumeTiming();
        stop.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        process.waitForFinished(600000);
        g_stopMsec[sessions] = double(stop.elapsed());
        state.PauseTiming();
        state.counters["stop_ms"] = g_stopMsec[sessions];
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            state.SkipWithError("the server did not end normally");
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BM_StopWithSessions)->Arg(0)->Arg(1000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nstop time in ms, against the server without sessions:\n");
    for (const int sessions : { 1000, 20000 }) {
        if (g_stopMsec.count(sessions) != 0 && g_stopMsec.count(0) != 0) {
            std::printf("%6d sessions: %8.0f ms vs %6.0f ms  ratio %6.2f  (goal at 20000: 5000 ms)\n", sessions,
                g_stopMsec[sessions], g_stopMsec[0], g_stopMsec[sessions] / std::max(1.0, g_stopMsec[0]));
        }
    }
    return 0;
}
