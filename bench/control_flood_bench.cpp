// What a control server that sends requests without reading costs the real server in cloud
// mode, and what a native client sees meanwhile: the executable runs in a child process on a
// fresh storage folder (push notifications off), its control server is the tests' stand-in on
// 127.0.0.1. Side by side in one run:
//   quiet: the client's ping round trips (p50, p99, max) while the control server is connected
//     and idle;
//   flood: the same while the control server sends 1,000,000 initial-info requests in one
//     write and reads nothing, until its connection is made again (or 60 s have passed); the
//     server's peak resident memory over its resident memory before the flood, and how long
//     the new connection took (-1: none within the time).
// The flood's max round trip is the longest the main thread was held.
#include "ControlTestPeer.h"
#include "EventLoopWait.h"
#include "RawProtocolClient.h"
#include "ServerChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kPingResponse = 4;
constexpr int kControlPingRequest = 10;
constexpr int kControlInitialInfoRequest = 12;
constexpr int kFloodRequests = 1000000;
constexpr int kQuietPings = 500;
constexpr int kFloodLimitMs = 60000;

// One ping's round trip in milliseconds, -1 when it goes unanswered.
double pingRoundTrip(Client& client, qint32 id)
{
    QElapsedTimer clock;
    clock.start();
    client.send(kPingRequest, Items().int32(id).int64(1).int16(0));
    if (!client.waitFor(kPingResponse, 30000)) {
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_ControlServerThatNeverReads(benchmark::State& state)
{
    for (auto _ : state) {
        ControlTestPeer peer(makeSelfSignedCertificate(QStringLiteral("control.example"), -86400, 86400));
        if (peer.port() == 0) {
            state.SkipWithError("the control peer did not start");
            return;
        }
        ServerChildProcess server({},
            { QStringLiteral("--cloud"), QStringLiteral("--control-server"),
                QStringLiteral("127.0.0.1:%1").arg(peer.port()), QStringLiteral("--idle-timeout-in-sec"),
                QStringLiteral("0") });
        if (server.port() == 0 || !peer.waitForFrames(kControlPingRequest, 1)) {
            state.SkipWithError("the server did not start or did not reach its control server");
            return;
        }
        Client client(server.port());
        client.send(kHandshakeRequest,
            Items().int32(1).int32(21).string(QStringLiteral("127.0.0.1")).uint16(server.port()).int16List({}));
        if (!client.waitFor(kHandshakeResponse)) {
            state.SkipWithError("no handshake");
            return;
        }
        qint32 id = 100;
        std::vector<double> quiet;
        for (int i = 0; i < kQuietPings; ++i) {
            quiet.push_back(pingRoundTrip(client, ++id));
        }
        const qint64 before = server.memoryFigure("VmRSS");

        peer.flood(
            ControlTestPeer::frame(kControlInitialInfoRequest, { ControlTestPeer::item(ControlTestPeer::kInt32, 5) }),
            kFloodRequests);
        QElapsedTimer clock;
        clock.start();
        std::vector<double> flood;
        double reconnectedAfterMs = -1;
        while (clock.elapsed() < kFloodLimitMs) {
            const double roundTrip = pingRoundTrip(client, ++id);
            if (roundTrip < 0) {
                state.SkipWithError("the client went unanswered");
                return;
            }
            flood.push_back(roundTrip);
            if (peer.count(QStringLiteral("connected")) >= 2) {
                reconnectedAfterMs = double(clock.elapsed());
                break;
            }
        }
        const qint64 peak = server.memoryFigure("VmHWM");
        state.counters["quiet_p50_ms"] = percentile(quiet, 0.5);
        state.counters["quiet_p99_ms"] = percentile(quiet, 0.99);
        state.counters["quiet_max_ms"] = *std::max_element(quiet.begin(), quiet.end());
        state.counters["flood_p50_ms"] = percentile(flood, 0.5);
        state.counters["flood_p99_ms"] = percentile(flood, 0.99);
        state.counters["flood_max_ms"] = *std::max_element(flood.begin(), flood.end());
        state.counters["rss_before_MiB"] = double(before) / (1024 * 1024);
        state.counters["peak_growth_MiB"] = double(peak - before) / (1024 * 1024);
        state.counters["reconnected_after_s"] = reconnectedAfterMs < 0 ? -1 : reconnectedAfterMs / 1000;
    }
}
BENCHMARK(BM_ControlServerThatNeverReads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
