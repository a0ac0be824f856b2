// The processing statistics: the slow-message warning and the per-minute totals.
#include "LogCapture.h"
#include "NetworkMessageProcessorStats.h"
#include "NetworkMessageType.h"

#include <gtest/gtest.h>

namespace processor_stats_test {

using client_server_protocol::NetworkMessageType;
using network_message_processor_impl::NetworkMessageProcessorStats;

// Feeds durations in nanoseconds to the statistics and reads the results back from the captured
// log. The first test takes the warning limit from both sides, the second checks the order,
// rounding and reset of the dump.
TEST(ProcessorStatsTest, WarnsFromFiftyOneMillisecondsOn)
{
    NetworkMessageProcessorStats stats(nullptr);
    LogCapture log;
    stats.addSample(NetworkMessageType::PingRequest, 50999999);
    EXPECT_TRUE(log.texts(QtWarningMsg).isEmpty());
    stats.addSample(NetworkMessageType::PingRequest, 51000000);
    EXPECT_EQ(log.texts(QtWarningMsg), QStringList { QStringLiteral("51 millis elapsed by PingRequest") });
}

TEST(ProcessorStatsTest, DumpsTotalsLargestFirstAndStartsAnew)
{
    NetworkMessageProcessorStats stats(nullptr);
    stats.addSample(NetworkMessageType::PingRequest, 1000000);
    stats.addSample(NetworkMessageType::PingRequest, 1500000);
    stats.addSample(NetworkMessageType::LoginRequest, 7000000);
    LogCapture log;
    stats.dump();
    stats.dump();
    // Ping's 1.0 and 1.5 ms are added before rounding down, giving 2 samples and 2 ms. Login comes
    // first with 7 ms despite its single sample, and the second dump is empty.
    EXPECT_EQ(log.texts(QtDebugMsg),
        QStringList({ QStringLiteral("NetworkMessageProcessorStats[LoginRequest:1:7, PingRequest:2:2]"),
            QStringLiteral("NetworkMessageProcessorStats[]") }));
}

} // namespace processor_stats_test
