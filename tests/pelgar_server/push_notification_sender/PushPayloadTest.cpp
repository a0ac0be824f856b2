/*
 * Checks the helpers that build the encrypted payload and its text values. Encryption is tested by
 * decrypting the result with the same key, the value helpers by comparing their output with fixed
 * texts.
 */
#include "impl/PushPayload.h"
#include "AesCrypt.h"
#include "LogCapture.h"
#include "TestPrinters.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace push_notification_sender_impl;

namespace {

// 32 bytes; the 16-byte key used further down is rejected.
const QByteArray kPayloadTestKey = QByteArray("0123456789abcdef0123456789abcdef");

} // namespace

TEST(PushPayloadTest, EncryptsCompactJsonBehindARandomIv)
{
    const QJsonObject data { { QLatin1String("a"), QStringLiteral("b") } };
    const QString first = encryptPayload(data, kPayloadTestKey);
    const QString second = encryptPayload(data, kPayloadTestKey);

    // The compact JSON {"a":"b"} has 9 bytes; with the 16-byte IV in front that makes 25, and
    // Base64 turns 25 bytes into 36 characters.
    ASSERT_EQ(first.size(), 36);
    // The strict option yields an empty array on any invalid character, so the size check below
    // also proves the Base64 well formed.
    const QByteArray bytes = QByteArray::fromBase64(first.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_EQ(bytes.size(), 25);
    EXPECT_EQ(AesCrypt().decrypt(bytes, kPayloadTestKey), QByteArray(R"({"a":"b"})"));
    // Same data and key, yet different texts, because each call draws a new IV.
    EXPECT_NE(first, second);
    EXPECT_EQ(
        AesCrypt().decrypt(QByteArray::fromBase64(second.toLatin1()), kPayloadTestKey), QByteArray(R"({"a":"b"})"));
}

TEST(PushPayloadTest, KeyOfWrongLengthGivesEmptyText)
{
    LogCapture log;
    EXPECT_EQ(
        encryptPayload(QJsonObject { { QLatin1String("a"), QStringLiteral("b") } }, QByteArray(16, 'k')), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid crypt key size.")));
}

TEST(PushPayloadTest, ValueTexts)
{
    EXPECT_EQ(payloadIdText(1234567890123), QStringLiteral("1234567890123"));
    EXPECT_EQ(payloadIdText(-1), QStringLiteral("-1"));
    EXPECT_EQ(payloadServerIdText(QByteArray::fromHex("00ff10AB")), QStringLiteral("00ff10ab"));
    EXPECT_EQ(payloadServerIdText(QByteArray()), QString());

    const QByteArray callId = QByteArray::fromHex("0123456789abcdef0011223344556677");
    EXPECT_EQ(payloadCallIdText(callId), QStringLiteral("01234567-89ab-cdef-0011-223344556677"));
    // Lengths 0, 15 and 17: anything but 16 bytes gives the null UUID, not a cut or padded one.
    for (const QByteArray& wrong : { QByteArray(), callId.left(15), callId + "x" }) {
        EXPECT_EQ(payloadCallIdText(wrong), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    }
}
