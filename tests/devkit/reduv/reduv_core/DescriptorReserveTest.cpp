#include "DescriptorReserve.h"

#include "LogCapture.h"
#include "OpenFilesHeadroom.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

TEST(DescriptorReserveTest, TheReserveIsAQuarterOfASmallLimitAndSixtyFourBeyond)
{
    const struct {
        qint64 limit;
        qint64 reserve;
    } cases[] = {
        { 0, 1 },
        { 1, 1 },
        { 7, 1 },
        { 8, 2 },
        { 100, 25 },
        { 255, 63 },
        { 256, 64 },
        { 257, 64 },
        { 1024, 64 },
        { 1048576, 64 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescriptorReserve::reserveFor(c.limit), c.reserve) << c.limit;
    }
}

// The kernel hands out the lowest free descriptor: one at limit - reserve or above shows that
// fewer than the reserve are free.
TEST(DescriptorReserveTest, ADescriptorIsInTheReserveFromLimitLessReserveOn)
{
    const struct {
        qint64 descriptor;
        qint64 limit;
        bool isInReserve;
    } cases[] = {
        { 0, 256, false },
        { 191, 256, false },
        { 192, 256, true },
        { 255, 256, true },
        { 300, 256, true },
        { 959, 1024, false },
        { 960, 1024, true },
        { 5, 8, false },
        { 6, 8, true },
        { 0, 1, true },
        // No limit: nothing to keep.
        { 1000000, -1, false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DescriptorReserve::isInReserve(c.descriptor, c.limit), c.isInReserve)
            << c.descriptor << " of " << c.limit;
    }
}

// A file opened for a client in the reserve is closed at once, with a warning a second at most;
// the process's own opens still find the reserve free.
TEST(DescriptorReserveTest, AFileOpenedInTheReserveIsClosedAndTheReserveStaysFree)
{
    QTemporaryFile outside;
    ASSERT_TRUE(outside.open());
    EXPECT_FALSE(DescriptorReserve::closeWhenInReserve(&outside));
    EXPECT_TRUE(outside.isOpen());
    EXPECT_FALSE(DescriptorReserve::closeWhenInReserve(nullptr));

    LogCapture log;
    {
        const ReserveOnlyHeadroom headroom;
        ASSERT_LE(headroom.limit() - DescriptorReserve::reserveFor(headroom.limit()), lowestFreeDescriptor());
        for (int i = 0; i < 3; ++i) {
            QTemporaryFile client;
            ASSERT_TRUE(client.open());
            EXPECT_TRUE(DescriptorReserve::closeWhenInReserve(&client));
            EXPECT_FALSE(client.isOpen());
        }
        QTemporaryFile own;
        EXPECT_TRUE(own.open()) << "the reserve was taken";
    }
    const QStringList warnings
        = log.texts(QtWarningMsg).filter(QStringLiteral("A file was not opened for a client: fewer than"));
    EXPECT_EQ(warnings.size(), 1) << log.texts().join('\n').toStdString();
}

// An outgoing connection made for a client is refused when its descriptor lies in the reserve,
// or when there was none to take; the descriptor about to be taken is the lowest free one.
TEST(DescriptorReserveTest, AConnectionIsRefusedInTheReserveOrWithoutADescriptor)
{
    LogCapture log;
    EXPECT_EQ(DescriptorReserve::lowestFreeDescriptor(), lowestFreeDescriptor());
    EXPECT_FALSE(DescriptorReserve::isConnectionInReserve(DescriptorReserve::lowestFreeDescriptor()));
    EXPECT_TRUE(DescriptorReserve::isConnectionInReserve(-1));
    {
        const ReserveOnlyHeadroom headroom;
        EXPECT_TRUE(DescriptorReserve::isConnectionInReserve(DescriptorReserve::lowestFreeDescriptor()));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("A connection was not made for a client: fewer than the")))
        << log.texts().join('\n').toStdString();
}
