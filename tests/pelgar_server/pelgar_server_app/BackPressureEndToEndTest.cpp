// Clients that send without reading, against the real executable: what they cost the server
// stays bounded, and a client that behaves is still answered.
#include "FloodingClient.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"

#include "EventLoopWait.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace back_pressure_test {

using namespace raw_protocol;

// Eight clients flood with pings and never read. The server stops reading each of them once
// its answers wait unread, so its peak memory grows by a bounded amount per connection, not by
// what they send; a ninth client's pings are answered all along.
TEST(BackPressureEndToEndTest, ClientsThatNeverReadCostBoundedMemory)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("flood")) + "/storage";
    prepareServerStorage(storageDir);
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    Client prober(port);
    ASSERT_TRUE(prober.isEncrypted());
    handshake(prober, 1, port);
    const qint64 baseline = server.memoryFigure("VmRSS");
    ASSERT_GT(baseline, 0);

    const int flooderCount = 8;
    std::vector<std::unique_ptr<FloodingClient>> flooders;
    for (int i = 0; i < flooderCount; ++i) {
        flooders.push_back(std::make_unique<FloodingClient>(port));
        ASSERT_TRUE(flooders.back()->isEncrypted());
    }

    // Without back-pressure the server reads all of this and more; with it, it stops taking
    // after a few MiB per client and the flood stands still.
    const qint64 ceiling = 64LL * 1024 * 1024;
    qint64 lastTotal = -1;
    int stillRounds = 0;
    qint32 pingId = 100;
    for (int round = 0; round < 100000 && stillRounds < 300; ++round) {
        qint64 total = 0;
        bool allAtCeiling = true;
        for (const auto& flooder : flooders) {
            flooder->topUp();
            total += flooder->sent();
            allAtCeiling = allAtCeiling && flooder->sent() >= ceiling;
        }
        if (allAtCeiling) {
            break;
        }
        prober.send(kPingRequest, Items().int32(pingId).int64(1234).int16(0));
        const std::optional<Message> pong = prober.waitFor(kPingResponse);
        ASSERT_TRUE(pong) << "a well-behaved client went unanswered during the flood";
        ASSERT_EQ(numberItem(*pong, 0), pingId);
        ++pingId;
        // Each flooder must have got somewhere before a pause counts as the server's doing.
        bool allStarted = true;
        for (const auto& flooder : flooders) {
            allStarted = allStarted && flooder->sent() >= 1024 * 1024;
        }
        stillRounds = (total == lastTotal && allStarted) ? stillRounds + 1 : 0;
        lastTotal = total;
    }

    EXPECT_TRUE(server.isRunning());
    // The sanitizers' shadow memory and quarantine of freed blocks make resident memory say
    // nothing about what the server holds; the good client was still answered throughout.
    if (builtWithSanitizers()) {
        GTEST_SKIP() << "resident memory is not measured under the sanitizers";
    }
    const qint64 peak = server.memoryFigure("VmHWM");
    // Per connection: the socket's and the worker's input buffers, 32 decoded requests and
    // up to 2 MiB of output before reading stops, with TLS's own buffers; generously rounded.
    const qint64 perConnection = 16LL * 1024 * 1024;
    const qint64 constant = 64LL * 1024 * 1024;
    EXPECT_LE(peak - baseline, flooderCount * perConnection + constant)
        << "baseline " << baseline << ", peak " << peak << ", flooders sent " << lastTotal;
}

} // namespace back_pressure_test
