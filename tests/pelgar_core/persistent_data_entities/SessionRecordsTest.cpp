/*
 * Checks the byte and text forms of three session records and the intercom summary, and what they
 * do with null, missing or malformed input. Records are built, written and read back, while a
 * LogCapture holds the messages logged during the read, so a test fails on a wrong value as well
 * as on a missing or unexpected log line. The null state is compared with records that hold only
 * false, zero or empty values, because the two must stay distinct. The bools helper builds input
 * bytes for the settings tests.
 */
#include "UserIntercomSummary.h"
#include "UserSessionInfo.h"
#include "UserSessionSettings.h"
#include "UserSessionSnapshot.h"

#include "ArgList.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(UserSessionSnapshotPropertiesTest, RoundTripAndDefaults)
{
    // The length 5 is passed because the key begins with a zero byte; without it the literal would
    // end there and the key would be empty. The round trip thus also proves that binary keys are
    // kept whole.
    const UserSessionSnapshotProperties properties(
        ClientType::iOS, QStringLiteral("device"), QStringLiteral("voip"), QByteArray("\x00\xFFkey", 5), true);
    LogCapture log;
    const UserSessionSnapshotProperties read = UserSessionSnapshotProperties::fromByteArray(properties.toByteArray());
    EXPECT_EQ(read.clientType(), ClientType::iOS);
    EXPECT_EQ(read.clientDeviceToken(), QStringLiteral("device"));
    EXPECT_EQ(read.voIPDeviceToken(), QStringLiteral("voip"));
    EXPECT_EQ(read.pushNotificationEncryptionKey(), QByteArray("\x00\xFFkey", 5));
    EXPECT_TRUE(read.isClientSignedByProductionCertificate());
    EXPECT_EQ(log.count(), 0);

    // Empty bytes are an empty map: the missing client type is read as -1 and logged.
    const UserSessionSnapshotProperties empty = UserSessionSnapshotProperties::fromByteArray(QByteArray());
    EXPECT_EQ(empty.clientType(), ClientType::Unknown);
    EXPECT_TRUE(empty.clientDeviceToken().isEmpty());
    EXPECT_TRUE(empty.pushNotificationEncryptionKey().isEmpty());
    EXPECT_FALSE(empty.isClientSignedByProductionCertificate());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected intValue: -1" });

    // Clearing drops the line logged for the empty bytes, so the count below speaks for this read
    // alone. The byte 0x09 also gives Unknown, but silently.
    log.clear();
    EXPECT_EQ(UserSessionSnapshotProperties::fromByteArray(QByteArray("\x09", 1)).clientType(), ClientType::Unknown);
    EXPECT_EQ(log.count(), 0);

    const UserSessionSnapshot snapshot(QByteArray("\x01\x02", 2), 5, properties, 99);
    EXPECT_FALSE(snapshot.isNull());
    EXPECT_EQ(snapshot.properties().voIPDeviceToken(), QStringLiteral("voip"));
    EXPECT_TRUE(UserSessionSnapshot().isNull());
}

QByteArray bools(std::initializer_list<bool> values)
{
    ArgList list;
    for (const bool value : values) {
        list.appendBool(value);
    }
    return list.toByteArray();
}

TEST(UserSessionSettingsTest, ByteForm)
{
    // Each flag takes two bytes and the second holds its value: true, false, true becomes 01 01,
    // 01 00, 01 01. The spaces in the hex text are skipped by fromHex.
    EXPECT_EQ(UserSessionSettings(true, false, true).toByteArray(), QByteArray::fromHex("0101 0100 0101"));
    // Null settings write three false flags, not empty bytes, so the byte form does not keep the
    // null state.
    EXPECT_EQ(UserSessionSettings().toByteArray(), bools({ false, false, false }));

    LogCapture log;
    EXPECT_EQ(UserSessionSettings::fromByteArray(bools({ true, false, true })), UserSessionSettings(true, false, true));
    // Two flags are enough: the absent third reads as false and nothing is logged. A single flag
    // is refused below.
    EXPECT_EQ(UserSessionSettings::fromByteArray(bools({ false, true })), UserSessionSettings(false, true, false));
    EXPECT_EQ(log.count(), 0);

    ArgList thirdNotBool;
    thirdNotBool.appendBool(true);
    thirdNotBool.appendBool(true);
    thirdNotBool.appendInt8(1);
    // Only the first case fails as an ArgList. Empty bytes do form a list, one without arguments,
    // so they are reported as wrong arguments, as are a lone flag and a third argument of another
    // type.
    const struct {
        QByteArray bytes;
        QString logPrefix;
    } bad[] = {
        { QByteArray("\xFF", 1), "Cannot create ArgList from QByteArray" },
        { bools({ true }), "Wrong args: " },
        { QByteArray(), "Wrong args: " },
        { thirdNotBool.toByteArray(), "Wrong args: " },
    };
    for (const auto& c : bad) {
        log.clear();
        EXPECT_TRUE(UserSessionSettings::fromByteArray(c.bytes).isNull()) << c.bytes.toHex().constData();
        // This must be an ASSERT: it leaves the test before first() is called on an empty list.
        ASSERT_EQ(log.texts(QtCriticalMsg).size(), 1);
        EXPECT_TRUE(log.texts(QtCriticalMsg).first().startsWith(c.logPrefix)) << log.texts().first().toStdString();
    }
}

TEST(UserSessionSettingsTest, EqualityAndText)
{
    EXPECT_NE(UserSessionSettings(), UserSessionSettings(false, false, false));
    EXPECT_NE(UserSessionSettings(true, false, false), UserSessionSettings(false, false, false));
    EXPECT_EQ(UserSessionSettings(true, false, true).toString(),
        QStringLiteral("UserSessionSettings[m_isVoiceEchoEnabled=true, m_isScreenSharingEchoEnabled=false, "
                       "m_isVideoEchoEnabled=true]"));
    EXPECT_EQ(UserSessionSettings().toString(), QStringLiteral("UserSessionSettings[Null]"));
}

TEST(UserSessionInfoTest, TextForm)
{
    // The first octet lies in the highest byte, so 192, 168, 0 and 1 print as 192.168.0.1. The
    // unsigned suffix keeps 192 << 24 from overflowing a signed int.
    const UserSessionInfo info(
        QByteArray("\xAB\x01", 2), 1700000000000, (192u << 24) | (168u << 16) | 1u, ClientType::Web);
    EXPECT_EQ(info.toString(),
        QStringLiteral("UserSessionInfo[m_userSessionIdHash=ab01, m_userSessionCreatedUtcInMillis=1700000000000, "
                       "m_clientIpV4Address=192.168.0.1, m_clientType=6]"));
    EXPECT_EQ(UserSessionInfo().toString(), QStringLiteral("UserSessionInfo[Null]"));
    EXPECT_EQ(UserSessionInfo().clientType(), ClientType::Unknown);
}

TEST(UserIntercomSummaryTest, TextAndEquality)
{
    // The ids are given as 12, 3 and print as 3,12, because FlatSet sorts them; for the same
    // reason the order in which they are written has no effect on equality.
    const UserIntercomSummary summary(4, FlatSet<qint64> { 12, 3 }, {}, { 1 }, {});
    EXPECT_EQ(summary.toString(),
        QStringLiteral("UserIntercomSummary[m_userId=4, m_roomIdsToReceiveAudioFrom.list()={3,12}, "
                       "m_roomIdsToStreamAudioTo.list()={}, m_roomIdsToReceiveCameraFrom.list()={1}, "
                       "m_roomIdsToStreamCameraTo.list()={}]"));
    EXPECT_EQ(summary, UserIntercomSummary(4, { 3, 12 }, {}, { 1 }, {}));
    EXPECT_NE(summary, UserIntercomSummary(4, { 3, 12 }, {}, { 1 }, { 1 }));
    // A null summary differs from one for user 0 with four empty sets.
    EXPECT_NE(UserIntercomSummary(), UserIntercomSummary(0, {}, {}, {}, {}));
    EXPECT_EQ(UserIntercomSummary().toString(), QStringLiteral("UserIntercomSummary[Null]"));
}

} // namespace
