// SVC video quality: the statistics of one sender's stream, and the layer adaptation of one
// receiving session scripted over real sessions.
#include "ServerTestFixture.h"

#include "ArgList.h"
#include "FrozenUtcClock.h"
#include "GreenTimer.h"
#include "SvcVideoFrame.h"
#include "SvcVideoFrameEvent.h"
#include "SvcVideoFrameEventConfirmationCommand.h"
#include "SvcVideoQualityManager.h"
#include "SvcVideoStream.h"
#include "TestPrinters.h"

#include <cmath>

namespace svc_video_quality_test {

using namespace server_test;
using client_server_protocol::SvcVideoFrameEvent;
using client_server_protocol::SvcVideoFrameEventConfirmationCommand;

// Both clocks the manager reads move together.
void advanceSvcClocks(qint64 ms)
{
    // The clocks move first and the green tick follows, so timers that fall due at the new time
    // run before the caller goes on. ServerTest supplies the rest of the setup, and a scenario
    // step that calls this starts with the sweep already settled.
    tcp_test::FrozenGreenClock::advance(ms);
    FrozenUtcClock::advance(ms);
    ASSERT_TRUE(tcp_test::waitForGreenTick());
}

// One row of the statistics table: the samples to feed into a stream and the numbers it must
// report afterwards. Send times start at 0 and client times at 1000, so the two clocks need no
// common origin.
struct StatisticsCase {
    // Becomes the test name suffix, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    // Sample i is sent at i * sendStepMs and confirmed at 1000 + i * clientStepMs.
    int count;
    qint64 sendStepMs;
    qint64 clientStepMs;
    int size;
    // One more sample (send, client, size) when its size is not negative.
    qint64 extraSend;
    qint64 extraClient;
    int extraSize;
    // Milliseconds between sends over the kept window: the newest send time minus the oldest,
    // divided by 31 gaps.
    double meanInterval;
    // How much faster the client's times grow than the send times, relative to the send span.
    // Steps of 10 and 12 ms over 31 gaps give (372 - 310) / 310 = 0.2.
    double ratio;
    // In kbit per second, with 1024 bits to the kbit, so 1280 bytes count as 10.
    double bitRate;
    int sampleCount;
};

// 32 samples 10 ms apart of 1280 bytes: 32 * 10 kbit in 310 ms.
constexpr double kSteadyBitRate = 32 * 10 / 0.31;

// The smoothed row adds a sample 10 ms after the last send (310 to 320) and 20 ms after the last
// confirmation (1372 to 1392). Its own ratio is (20 - 10) / 10 = 1.0 and its own rate 20 kbit in
// 10 ms = 2000; each enters with weight 0.05 against 0.95 for the old value. In the last two rows
// the window starts at send time 10, so the means are 300 / 31 and 290 / 31, while ratio and rate
// keep their former values because the step from the predecessor is not positive.
const StatisticsCase kStatisticsCases[] = {
    { "FewerThan32ComputeNothing", 31, 10, 12, 1280, 0, 0, -1, 0, 0, 0, 31 },
    { "The32ndComputesFromScratch", 32, 10, 12, 1280, 0, 0, -1, 10, 0.2, kSteadyBitRate, 32 },
    { "LaterSamplesAreSmoothedAndTheOldestDropped", 32, 10, 12, 1280, 320, 1392, 2560, 10, 0.05 * 1.0 + 0.95 * 0.2,
        0.05 * 2000 + 0.95 * kSteadyBitRate, 32 },
    { "ZeroSpanGivesNoRateOrRatio", 32, 0, 12, 1280, 0, 0, -1, 0, 0, 0, 32 },
    { "ASampleSentNoLaterThanItsPredecessorMovesOnlyTheMean", 32, 10, 12, 1280, 310, 5000, 1280, 10 - 10.0 / 31, 0.2,
        kSteadyBitRate, 32 },
    { "AnOutOfOrderSampleMovesTheMeanBack", 32, 10, 12, 1280, 300, 1500, 1280, 10 - 20.0 / 31, 0.2, kSteadyBitRate,
        32 },
};

class SvcVideoStreamStatisticsTest : public ::testing::TestWithParam<StatisticsCase> { };

TEST_P(SvcVideoStreamStatisticsTest, ComputedOverTheLast32Samples)
{
    const StatisticsCase& c = GetParam();
    SvcVideoStream stream("sender");
    for (int i = 0; i < c.count; ++i) {
        stream.addTransmission(
            SvcVideoFrameTransmission("sender", i + 1, i * c.sendStepMs, 1000 + i * c.clientStepMs, c.size));
    }
    // The extra sample is the 33rd, so it pushes the oldest one out and sampleCount stays at 32.
    if (c.extraSize >= 0) {
        stream.addTransmission(SvcVideoFrameTransmission("sender", 99, c.extraSend, c.extraClient, c.extraSize));
    }
    EXPECT_NEAR(stream.meanSendInterval(), c.meanInterval, 1e-9);
    EXPECT_NEAR(stream.delayGrowthRatio(), c.ratio, 1e-9);
    EXPECT_NEAR(stream.bitRate(), c.bitRate, 1e-9);
    EXPECT_EQ(stream.sampleCount(), c.sampleCount);
}

INSTANTIATE_TEST_SUITE_P(Stream, SvcVideoStreamStatisticsTest, ::testing::ValuesIn(kStatisticsCases),
    [](const testing::TestParamInfo<StatisticsCase>& param) { return std::string(param.param.name); });

// Extreme client times alternate, so a plain qint64 subtraction would overflow both in the first
// computation at 32 samples (first minimum, last maximum) and in the smoothed step of the 33rd,
// which goes from maximum back to minimum.
TEST(SvcVideoStreamTest, ClientTimesFromTheWireCannotOverflowTheRatio)
{
    SvcVideoStream stream("sender");
    for (int i = 0; i < 33; ++i) {
        const qint64 clientTime = i % 2 == 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        stream.addTransmission(SvcVideoFrameTransmission("sender", i + 1, i * 10, clientTime, 100));
    }
    EXPECT_TRUE(std::isfinite(stream.delayGrowthRatio()));
    EXPECT_TRUE(std::isfinite(stream.bitRate()));
}

TEST(SvcVideoStreamTest, LayerCountStaysWithinOneToThree)
{
    const std::pair<int, int> cases[] = { { -5, 1 }, { 0, 1 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 3 }, { 100, 3 } };
    SvcVideoStream stream("sender");
    for (const auto& [given, kept] : cases) {
        stream.setLayerCount(given);
        EXPECT_EQ(stream.layerCount(), kept) << given;
    }
}

// The touch at 5000 ms restarts the ten seconds, so the stream is still recent at exactly 15000
// and inactive at 15001. Samples with a growing delay and a layer count of 1 are put in first, so
// that the defaults seen after reset() can come only from the reset.
TEST(SvcVideoStreamTest, RecentForTenSecondsAfterTheLastTouchAndResetLikeNew)
{
    tcp_test::FrozenGreenClock clock;
    SvcVideoStream stream("sender");
    for (int i = 0; i < 32; ++i) {
        stream.addTransmission(SvcVideoFrameTransmission("sender", i + 1, i * 10, i * 12, 100));
    }
    stream.setLayerCount(1);
    tcp_test::FrozenGreenClock::advance(5000);
    stream.touch();
    tcp_test::FrozenGreenClock::advance(10000);
    EXPECT_TRUE(stream.isRecent());
    tcp_test::FrozenGreenClock::advance(1);
    EXPECT_TRUE(stream.isInactive());
    stream.reset();
    EXPECT_TRUE(stream.isRecent());
    EXPECT_EQ(stream.layerCount(), 3);
    EXPECT_EQ(stream.sampleCount(), 0);
    EXPECT_EQ(stream.delayGrowthRatio(), 0);
    EXPECT_EQ(stream.meanSendInterval(), 0);
}

// The values index m_senders, and kSenderCount gives that array its size, so a new sender goes
// before it.
enum Sender { FirstSender, SecondSender, kSenderCount };

enum class SvcAct {
    Send, // `count` frames of `layers` layers; each forwarded with `forwarded` layers, or dropped (-1)
    Feed, // `count` times: both clocks move by `ms`, a 3-layer frame is sent and confirmed
          // `clientStepMs` after the previous confirmation
    Advance, // both clocks move by `ms`, then the green timers tick once
    ConfirmUnknown, // a confirmation of an event id never sent
    Expect, // the streams have the layer counts `streamLayers` now
};

// One scripted action. Which fields matter depends on `act`; run() ignores the others, and the
// helpers below fill them with placeholders.
struct SvcStep {
    SvcAct act;
    Sender sender = FirstSender;
    int layers = 3;
    int forwarded = 3;
    int count = 1;
    qint64 ms = 0;
    qint64 clientStepMs = 0;
    QList<int> streamLayers = {};
};

SvcStep sendFrames(Sender sender, int layers, int forwarded, int count = 1)
{
    // The braces fill SvcStep by position, here and in the helpers below, so reordering its
    // members would silently change what the steps mean.
    return { SvcAct::Send, sender, layers, forwarded, count };
}
SvcStep feed(Sender sender, int count, qint64 sendStepMs, qint64 clientStepMs)
{
    // sendStepMs lands in `ms`, which moves both server clocks, while clientStepMs moves only the
    // simulated client clock. Unequal values imitate a link whose delay grows: 10 and 12 add 2 ms
    // per frame.
    return { SvcAct::Feed, sender, 3, 0, count, sendStepMs, clientStepMs };
}
SvcStep advanceBy(qint64 ms)
{
    return { SvcAct::Advance, FirstSender, 0, 0, 0, ms };
}
SvcStep confirmUnknown()
{
    return { SvcAct::ConfirmUnknown };
}
SvcStep expectLayers(const QList<int>& streamLayers)
{
    return { SvcAct::Expect, FirstSender, 0, 0, 0, 0, 0, streamLayers };
}

// A script run against a fresh receiver, with the state expected once its last step is done.
struct SvcScenario {
    const char* name;
    QList<SvcStep> steps;
    // The layer counts of the receiver's streams, in creation order.
    QList<int> layers;
    // Transmissions sent to the receiver and neither confirmed nor expired at the end, over all
    // senders together.
    int pending;
};

// With 40 transmissions pending the next frame is dropped, whoever sent it. In the lag scenario
// the second sender's stream comes first with 2 layers and the first sender's has 3. The 32nd
// confirmation yields a ratio of 0.2 and takes a layer from the richer one, leaving 2 and 2. More
// than 2500 ms later the ratio is still positive, and the tie goes to the stream created first,
// giving { 1, 2 }. The pending one is the second sender's unconfirmed frame.
const SvcScenario kSvcScenarios[] = {
    { "AFrameWithFewerLayersLowersItsStream", { sendFrames(FirstSender, 2, 2), sendFrames(FirstSender, 3, 2) }, { 2 },
        2 },
    { "AFrameWithoutLayersLowersItsStreamToOne", { sendFrames(FirstSender, 0, 0), sendFrames(FirstSender, 3, 1) },
        { 1 }, 2 },
    { "StreamsOfTwoSendersAreKeptApart", { sendFrames(FirstSender, 1, 1), sendFrames(SecondSender, 3, 3) }, { 1, 3 },
        2 },
    { "ABacklogDropsFramesButDecreasesNotInTheFirst2500Ms",
        { sendFrames(FirstSender, 3, 3, 40), sendFrames(FirstSender, 3, -1) }, { 3 }, 40 },
    { "ABacklogDecreasesAtMostOnceIn2500Ms",
        { sendFrames(FirstSender, 3, 3, 40), advanceBy(2500), sendFrames(FirstSender, 3, -1, 2), advanceBy(2499),
            sendFrames(FirstSender, 3, -1) },
        { 2 }, 40 },
    { "UnconfirmedTransmissionsOlderThan10000MsGo",
        { sendFrames(FirstSender, 3, 3, 40), advanceBy(5000), sendFrames(SecondSender, 3, -1), advanceBy(5001),
            sendFrames(SecondSender, 3, 3) },
        { 2, 3 }, 1 },
    { "LagTakesALayerFromTheRichestStreamThenFromTheFirst",
        { sendFrames(SecondSender, 2, 2), advanceBy(2500), feed(FirstSender, 32, 10, 12), advanceBy(2500),
            feed(FirstSender, 1, 10, 12) },
        { 1, 2 }, 1 },
    { "LagDecreasesNothingInTheFirst2500Ms", { feed(FirstSender, 32, 10, 12) }, { 3 }, 0 },
    { "ASteadyLinkIsNoLag", { advanceBy(2500), feed(FirstSender, 40, 10, 10) }, { 3 }, 0 },
    { "AfterA20000MsCalmTheNextConfirmationGivesALayerBack",
        { sendFrames(FirstSender, 1, 1), feed(FirstSender, 2, 9000, 9000), feed(FirstSender, 1, 1999, 1999),
            expectLayers({ 1 }), feed(FirstSender, 1, 1, 1), expectLayers({ 2 }), feed(FirstSender, 1, 9000, 9000) },
        { 2 }, 0 },
    { "IncreasesComeAtMostOnceIn20000Ms",
        { sendFrames(FirstSender, 1, 1), feed(FirstSender, 3, 9000, 9000), expectLayers({ 2 }),
            feed(FirstSender, 2, 9000, 9000), expectLayers({ 2 }), feed(FirstSender, 1, 9000, 9000) },
        { 3 }, 0 },
    { "TroubleHoldsOffIncreasesFor20000Ms",
        { advanceBy(5000), sendFrames(FirstSender, 1, 1, 40), sendFrames(FirstSender, 1, -1), advanceBy(9000),
            sendFrames(FirstSender, 1, -1), feed(FirstSender, 1, 1001, 1001), feed(FirstSender, 2, 9000, 9000),
            expectLayers({ 1 }), feed(FirstSender, 1, 999, 999) },
        { 2 }, 0 },
    { "APausedSenderGetsANewStreamAndTheOldOneIsSwept",
        { sendFrames(FirstSender, 2, 2), advanceBy(10001), sendFrames(FirstSender, 3, 3), expectLayers({ 2, 3 }),
            advanceBy(9000), sendFrames(FirstSender, 3, 3), advanceBy(9000), sendFrames(FirstSender, 3, 3),
            advanceBy(2000) },
        { 3 }, 2 },
    { "AConfirmationOfAnUnknownEventChangesNothing", { sendFrames(FirstSender, 3, 3), confirmUnknown() }, { 3 }, 1 },
};

// User 1's session receives and users 2 and 3 send. The manager under test belongs to the
// receiving session; the senders are only passed to it.
class SvcVideoQualityManagerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        addUser(1);
        addUser(2);
        addUser(3);
        startServer();
        m_receiver = createSession(1);
        m_senders[FirstSender] = createSession(2);
        m_senders[SecondSender] = createSession(3);
    }

    SvcVideoQualityManager* manager() { return m_receiver->svcVideoQualityManager(); }

    // Layer i holds i + 1 bytes of the value i.
    static SvcVideoFrame frameOfLayers(int layerCount, qint32 sequenceNumber = 1)
    {
        // Sizes double per layer: 160x120, 320x240, 640x480. Distinct sizes and bytes let a test
        // tell which layers were kept.
        QList<SvcVideoFrameLayer> layers;
        for (int i = 0; i < layerCount; ++i) {
            layers.append(SvcVideoFrameLayer(QSize(160 << i, 120 << i), i, QByteArray(i + 1, char(i))));
        }
        // Only sequence number 1 makes a key frame; any other number gives a dependent one.
        return SvcVideoFrame(sequenceNumber, sequenceNumber == 1, layers, QSize(640, 480));
    }

    // The event stays null when the manager drops the frame, which is how callers recognise a
    // drop.
    SvcVideoFrameEvent send(Sender sender, int layerCount)
    {
        SvcVideoFrameEvent event;
        manager()->onSvcVideoFrameTransmitted(m_senders[sender], frameOfLayers(layerCount), &event);
        return event;
    }

    void confirm(qint64 eventId, qint64 clientUtcMillis)
    {
        // The command is built from its arguments in wire order, event id before client time; both
        // are 64-bit, so swapping them would go unnoticed here.
        ArgList args;
        args.appendInt64(eventId);
        args.appendInt64(clientUtcMillis);
        manager()->onSvcVideoFrameEventConfirmation(SvcVideoFrameEventConfirmationCommand::fromArgs(args));
    }

    void run(const SvcStep& step)
    {
        switch (step.act) {
        case SvcAct::Send:
            for (int i = 0; i < step.count; ++i) {
                const SvcVideoFrameEvent event = send(step.sender, step.layers);
                EXPECT_EQ(event.isNull() ? -1 : int(event.svcVideoFrame().layers().size()), step.forwarded);
            }
            break;
        case SvcAct::Feed:
            for (int i = 0; i < step.count; ++i) {
                // Time moves before the send, so even the first frame of a feed is sent `ms` after
                // the preceding step.
                advanceSvcClocks(step.ms);
                const SvcVideoFrameEvent event = send(step.sender, 3);
                // A dropped frame has no event id to confirm. The assertion ends this step only;
                // the scenario's loop goes on to the next one.
                ASSERT_FALSE(event.isNull());
                // The client time carries over from one Feed step to the next, and Advance steps
                // leave it alone.
                m_clientUtcMillis += step.clientStepMs;
                confirm(event.svcVideoFrameEventId(), m_clientUtcMillis);
            }
            break;
        case SvcAct::Advance:
            advanceSvcClocks(step.ms);
            break;
        case SvcAct::ConfirmUnknown:
            // Event ids count up from one and no scenario sends nearly this many frames, so the id
            // cannot match a pending one.
            confirm(999999, 1);
            break;
        case SvcAct::Expect:
            EXPECT_EQ(layerCounts(), step.streamLayers);
            break;
        }
    }

    QList<int> layerCounts()
    {
        QList<int> counts;
        for (const SvcVideoStream& stream : manager()->streams()) {
            counts.append(stream.layerCount());
        }
        return counts;
    }

    FrozenUtcClock m_utcClock;
    UserSession* m_receiver = nullptr;
    UserSession* m_senders[kSenderCount] = {};
    // An arbitrary start: the delay ratio depends on differences between client times, not on
    // their distance from the server's clock.
    qint64 m_clientUtcMillis = 1700000000000;
};

class SvcScenarioTest : public SvcVideoQualityManagerTest, public ::testing::WithParamInterface<SvcScenario> { };

// Trouble counts even when no layer is left to take. In that scenario frames are dropped at 5000
// and 14000 ms with the stream already at one layer. At 15001 the backlog has expired and frames
// flow again. The confirmation at 33001 still gives nothing, being 19001 ms after the second drop,
// and the one at 34000, exactly 20000 ms after it, restores a layer.
TEST_P(SvcScenarioTest, LayersFollowTheReceiversLink)
{
    const SvcScenario& scenario = GetParam();
    for (const SvcStep& step : scenario.steps) {
        run(step);
    }
    EXPECT_EQ(layerCounts(), scenario.layers);
    // Old transmissions expire when a frame is sent, not in the sweep. For the paused sender, the
    // send at 28001 ms clears those from 0 and 10001 but keeps the one from 19001; at 30001 that
    // one is over 10000 ms old and still counts, hence 2.
    EXPECT_EQ(manager()->pendingTransmissionCount(), scenario.pending);
}

INSTANTIATE_TEST_SUITE_P(Svc, SvcScenarioTest, ::testing::ValuesIn(kSvcScenarios),
    [](const testing::TestParamInfo<SvcScenario>& param) { return std::string(param.param.name); });

TEST_F(SvcVideoQualityManagerTest, EventsCarryTheKeptLayersUnderIdsCountingFromOne)
{
    // This one-layer frame takes id 1 and lowers the stream to one layer, so the three-layer frame
    // that follows gets id 2 and is cut to its lowest layer.
    send(FirstSender, 1);
    const SvcVideoFrame frame = frameOfLayers(3, 7);
    SvcVideoFrameEvent event;
    manager()->onSvcVideoFrameTransmitted(m_senders[FirstSender], frame, &event);
    EXPECT_EQ(event.svcVideoFrameEventId(), 2);
    EXPECT_EQ(event.senderUserId(), 2);
    const SvcVideoFrame forwarded = event.svcVideoFrame();
    EXPECT_EQ(forwarded.sequenceNumber(), 7);
    EXPECT_FALSE(forwarded.isKeyFrame());
    EXPECT_EQ(forwarded.originalSize(), QSize(640, 480));
    ASSERT_EQ(forwarded.layers().size(), 1);
    EXPECT_EQ(forwarded.layers().first().encodedData(), frame.layers().first().encodedData());
    EXPECT_EQ(forwarded.layers().first().frameSize(), QSize(160, 120));
}

// Every session has a manager, and few ever receive video: the sweep's timer comes with the
// first stream.
TEST_F(SvcVideoQualityManagerTest, TheSweepTimerComesWithTheFirstStream)
{
    // findChildren also searches nested children, so a timer owned by a helper object of the
    // manager would be found too.
    EXPECT_TRUE(manager()->findChildren<GreenTimer*>().isEmpty());
    send(FirstSender, 3);
    EXPECT_EQ(manager()->findChildren<GreenTimer*>().size(), 1);
}

TEST_F(SvcVideoQualityManagerTest, EachSessionHasItsOwnManagerThatDiesWithIt)
{
    // QPointer turns null when its object is destroyed, so it can be checked after the session is
    // deleted, when manager() can no longer be called.
    QPointer<SvcVideoQualityManager> own = manager();
    EXPECT_NE(own.data(), m_senders[FirstSender]->svcVideoQualityManager());
    delete m_receiver;
    EXPECT_TRUE(own.isNull());
}

} // namespace svc_video_quality_test
