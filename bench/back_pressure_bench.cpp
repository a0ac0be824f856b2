// What clients that send without reading cost the real server, and what a client that behaves
// sees meanwhile: the executable runs in a child process on a fresh storage folder (push
// notifications off, so nothing leaves the machine). Side by side in one run:
//   quiet: one client's ping round trips (p50/p99) with nobody else connected;
//   flood: the same client's round trips while eight TLS clients that did the handshake send
//     pings as fast as the server takes them and read nothing; the server's peak resident
//     memory over its resident memory before the flood, per flooding connection.
// The ratio of the flood's p99 to the quiet p99 is what the flood costs a good client.
#include "FloodingClient.h"
#include "RawProtocolClient.h"
#include "ServerChildProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::Message;

constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kPingResponse = 4;
constexpr int kFlooders = 8;
constexpr int kPings = 2000;

// Round trips of the good client in milliseconds; before each ping the flooders, if any, are
// topped up.
std::vector<double> roundTrips(Client& client, std::vector<std::unique_ptr<FloodingClient>>& flooders, bool* ok)
{
    std::vector<double> times;
    QElapsedTimer clock;
    for (int i = 0; i < kPings; ++i) {
        for (const auto& flooder : flooders) {
            flooder->topUp();
        }
        clock.start();
        client.send(kPingRequest, Items().int32(1000 + i).int64(1).int16(0));
        const std::optional<Message> pong = client.waitFor(kPingResponse, 30000);
        if (!pong) {
            *ok = false;
            return times;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

void BM_FloodingClientsAgainstAQuietServer(benchmark::State& state)
{
    for (auto _ : state) {
        ServerChildProcess server;
        if (server.port() == 0) {
            state.SkipWithError("the server did not start");
            return;
        }
        Client client(server.port());
        client.send(kHandshakeRequest, nativeHandshakeBody(server.port()));
        if (!client.waitFor(kHandshakeResponse)) {
            state.SkipWithError("no handshake");
            return;
        }
        bool ok = true;
        std::vector<std::unique_ptr<FloodingClient>> none;
        const std::vector<double> quiet = roundTrips(client, none, &ok);
        const qint64 before = server.memoryFigure("VmRSS");

        std::vector<std::unique_ptr<FloodingClient>> flooders;
        for (int i = 0; i < kFlooders; ++i) {
            flooders.push_back(std::make_unique<FloodingClient>(server.port()));
        }
        const std::vector<double> flood = roundTrips(client, flooders, &ok);
        if (!ok) {
            state.SkipWithError("the good client went unanswered");
            return;
        }
        const qint64 peak = server.memoryFigure("VmHWM");
        qint64 sent = 0;
        for (const auto& flooder : flooders) {
            sent += flooder->sent();
        }
        state.counters["quiet_p50_ms"] = percentile(quiet, 0.5);
        state.counters["quiet_p99_ms"] = percentile(quiet, 0.99);
        state.counters["flood_p50_ms"] = percentile(flood, 0.5);
        state.counters["flood_p99_ms"] = percentile(flood, 0.99);
        state.counters["p99_ratio"] = percentile(flood, 0.99) / percentile(quiet, 0.99);
        state.counters["rss_before_MiB"] = double(before) / (1024 * 1024);
        state.counters["peak_growth_MiB_per_flooder"] = double(peak - before) / (1024 * 1024) / kFlooders;
        state.counters["flooders_sent_MiB"] = double(sent) / (1024 * 1024);
    }
}
BENCHMARK(BM_FloodingClientsAgainstAQuietServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
