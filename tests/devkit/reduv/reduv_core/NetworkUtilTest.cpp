/*
 * Checks that an IPv4 address held as a number is written highest byte first, so (10u << 24) + 1
 * gives 10.0.0.1.
 */
#include "NetworkUtil.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkUtilTest, Ipv4ToString)
{
    EXPECT_EQ(NetworkUtil::ipv4ToString(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(NetworkUtil::ipv4ToString((10u << 24) + 1), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(NetworkUtil::ipv4ToString(0xC0A80001u), QStringLiteral("192.168.0.1"));
    EXPECT_EQ(NetworkUtil::ipv4ToString(0), QStringLiteral("0.0.0.0"));
}

} // namespace
