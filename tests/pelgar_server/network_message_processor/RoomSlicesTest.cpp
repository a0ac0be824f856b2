// Rooms read in slices for many owners at once (the members of a herd asking for their first
// counts): the owners take turns in one slice of the main thread per pass of its event loop, so
// that what else the loop has to serve comes between any two slices, however many owners wait.
#include "handlers/messages/RoomSlices.h"
#include "EventLoopWait.h"
#include "TcpTestSupport.h"

#include <QObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using network_message_processor_impl::forEachRoomInSlices;

TEST(RoomSlicesTest, OwnersTakeTurnsWithTheRestOfTheLoopBetweenTwoSlices)
{
    constexpr int kOwners = 20;
    // Slices are measured on the green clock, which only the steps move here.
    tcp_test::FrozenGreenClock clock;
    // S for a step, T for another client served by the loop (a timer due at every pass).
    QString trace;
    QTimer other;
    other.setInterval(0);
    QObject::connect(&other, &QTimer::timeout, [&trace] { trace += QLatin1Char('T'); });
    other.start();
    std::vector<std::unique_ptr<QObject>> owners;
    QList<int> done;
    for (int i = 0; i < kOwners; ++i) {
        owners.push_back(std::make_unique<QObject>());
        forEachRoomInSlices(
            owners.back().get(), nullptr, { 1, 2 },
            [&trace](TextMessageEngine*, qint64, int) {
                trace += QLatin1Char('S');
                // A step that outlasts a slice: the slice ends with it.
                tcp_test::FrozenGreenClock::advance(25);
                return true;
            },
            [](const std::function<void()>& step) {
                step();
                return true;
            },
            [](qint64) {}, [&done, i] { done.append(i); });
    }
    // At most the first owner's first slice runs at once (when no other slice has just run); the
    // others wait for the loop.
    const bool ranAtOnce = trace == QStringLiteral("S");
    EXPECT_TRUE(trace.isEmpty() || ranAtOnce) << trace.toStdString();
    // An owner gone takes its slices with it.
    owners.front().reset();
    ASSERT_TRUE(runUntil([&done] { return done.size() == kOwners - 1; }, 120000));
    // In turn: each owner's rooms are done in the order the owners asked.
    QList<int> inTurn;
    for (int i = 1; i < kOwners; ++i) {
        inTurn.append(i);
    }
    EXPECT_EQ(done, inTurn);
    EXPECT_EQ(trace.count(QLatin1Char('S')), (ranAtOnce ? 1 : 0) + 2 * (kOwners - 1));
    EXPECT_FALSE(trace.mid(ranAtOnce ? 1 : 0).contains(QStringLiteral("SS"))) << trace.toStdString();
}

TEST(RoomSlicesTest, NoRoomsToReadIsDoneAtOnce)
{
    QObject owner;
    bool isDone = false;
    forEachRoomInSlices(
        &owner, nullptr, {}, [](TextMessageEngine*, qint64, int) { return true; },
        [](const std::function<void()>& step) {
            step();
            return true;
        },
        [](qint64) {}, [&isDone] { isDone = true; });
    EXPECT_TRUE(isDone);
}

} // namespace
