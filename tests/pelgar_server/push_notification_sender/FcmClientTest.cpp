/*
 * Sends Android notifications through an FcmClient to one local peer and checks the JSON it
 * records. Without a key, nudges and text messages are visible notifications with general words;
 * with a key they become data messages whose real content is encrypted. Calls are data messages in
 * both cases. The device token travels in the body, not in the path. The peer is shared, so a test
 * clears its requests before it sends again and asks for the only one.
 */
#include "impl/FcmClient.h"
#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "PushTestFixture.h"
#include "TextMessagePushNotification.h"

using push_notification_sender_impl::FcmClient;

namespace {

// The members are filled by position: 7 is the user and 8 the room. The production flag is false
// here and true in fcmCall(), yet both reach the same peer, as there is no separate development
// service for Android.
NudgePushNotification fcmNudge(const QByteArray& key)
{
    return NudgePushNotification { ClientType::Android, QStringLiteral("Alice"), QStringLiteral("Alice is calling you"),
        QStringLiteral("android-1"), QByteArray::fromHex("a1b2"), 7, 8, false, key };
}

// An empty caller name is allowed and leaves that member out of the request.
CallPushNotification fcmCall(const QString& callerUserName, const QByteArray& key)
{
    return CallPushNotification { ClientType::Android, QByteArray::fromHex("0123456789abcdef0011223344556677"),
        QByteArray::fromHex("a1b2"), QStringLiteral("android-2"), callerUserName, 7, 5, 8, true, key };
}

} // namespace

class FcmClientTest : public PushClientTest {
protected:
    std::unique_ptr<FcmClient> makeClient(const PushServiceSettings& settings = peerSettings())
    {
        return std::make_unique<FcmClient>(pushTokenManager(), nullptr, settings);
    }

    // A body without a \"message\" object gives an empty object here, so the checks on it fail
    // cleanly instead of crashing.
    static QJsonObject message(const RecordedRequest& request)
    {
        return jsonObject(request.body).value(QLatin1String("message")).toObject();
    }
};

TEST_F(FcmClientTest, NudgeWithoutKeyIsAVisibleNotification)
{
    auto client = makeClient();
    client->send(fcmNudge(QByteArray()));

    const RecordedRequest request = onlyRequest(s_pushPeer);
    EXPECT_EQ(request.httpVersion, QStringLiteral("2"));
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/v1/projects/test-project/messages:send"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json; UTF-8"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer fcm-token"));
    // The whole text is compared, including indentation, key order and the final line break. There
    // is no \"data\" member, and the sender's name does not appear, because without a key it could
    // be sent only in plain form.
    EXPECT_EQ(request.body, QByteArray(R"({
    "message": {
        "android": {
            "notification": {
                "body": "Someone is calling you",
                "channel_id": "nudge",
                "sound": "nudge.wav",
                "title": "Pelgar"
            },
            "priority": "high"
        },
        "token": "android-1"
    }
}
)"));
}

TEST_F(FcmClientTest, NudgeWithKeyIsAnEncryptedDataMessage)
{
    auto client = makeClient();
    client->send(fcmNudge(kEncryptionKey));

    const QJsonObject sent = message(onlyRequest(s_pushPeer));
    EXPECT_EQ(sent.keys(), QStringList({ QStringLiteral("android"), QStringLiteral("data"), QStringLiteral("token") }));
    // Only the priority is left under \"android\". With a \"notification\" member there, the
    // system could show the message itself before the app has decrypted it.
    EXPECT_EQ(sent.value(QLatin1String("android")).toObject(),
        QJsonObject({ { QLatin1String("priority"), QStringLiteral("high") } }));
    const QJsonObject data = sent.value(QLatin1String("data")).toObject();
    EXPECT_EQ(data.keys(), QStringList { QStringLiteral("pelgar.message") });
    // The same content as for iOS with the channel id added, which the app needs to show the
    // notification on the right Android channel.
    EXPECT_EQ(decryptPayload(data.value(QLatin1String("pelgar.message")).toString(), kEncryptionKey),
        QByteArray(R"({"body":"Alice is calling you","channel_id":"nudge","roomId":"8","serverId":"a1b2",)"
                   R"("sound":"nudge.wav","title":"Alice","userId":"7"})"));
}

TEST_F(FcmClientTest, TextMessageSendsNeitherBadgeNorMessageId)
{
    auto client = makeClient();
    // Badge 5 and message id 9 differ from user 7 and room 8, so either would stand out if it
    // slipped into a request.
    TextMessagePushNotification notification { ClientType::Android, QStringLiteral("Alice"), QStringLiteral("Hi"),
        QStringLiteral("android-3"), 5, QByteArray::fromHex("a1b2"), 7, 8, 9, false, QByteArray() };
    client->send(notification);
    RecordedRequest request = onlyRequest(s_pushPeer);
    EXPECT_EQ(request.body, QByteArray(R"({
    "message": {
        "android": {
            "notification": {
                "body": "You have a new message",
                "channel_id": "default",
                "sound": "default",
                "title": "Pelgar"
            },
            "priority": "high"
        },
        "token": "android-3"
    }
}
)"));

    s_pushPeer->clearRequests();
    // The same notification is sent again with a key, so the two requests differ through the key
    // alone.
    notification.encryptionKey = kEncryptionKey;
    client->send(notification);
    request = onlyRequest(s_pushPeer);
    EXPECT_EQ(
        decryptPayload(
            message(request).value(QLatin1String("data")).toObject().value(QLatin1String("pelgar.message")).toString(),
            kEncryptionKey),
        QByteArray(R"({"body":"Hi","channel_id":"default","roomId":"8","serverId":"a1b2","sound":"default",)"
                   R"("title":"Alice","userId":"7"})"));
}

TEST_F(FcmClientTest, CallIsADataMessageOfStrings)
{
    auto client = makeClient();
    client->send(fcmCall(QStringLiteral("Alice"), QByteArray()));
    RecordedRequest request = onlyRequest(s_pushPeer);
    // FCM accepts only strings as data values, so the ids are in quotes too. A call has no visible
    // notification even without a key, since the app itself has to show the incoming call.
    EXPECT_EQ(request.body, QByteArray(R"({
    "message": {
        "android": {
            "priority": "high"
        },
        "data": {
            "callkit.callId": "01234567-89ab-cdef-0011-223344556677",
            "callkit.calleeUserId": "5",
            "callkit.callerUserId": "7",
            "callkit.callerUserName": "Alice",
            "callkit.messageType": "incoming-call",
            "callkit.roomId": "8",
            "callkit.serverId": "a1b2"
        },
        "token": "android-2"
    }
}
)"));

    s_pushPeer->clearRequests();
    client->send(fcmCall(QString(), QByteArray()));
    request = onlyRequest(s_pushPeer);
    // Seven members with the caller's name, six without it.
    EXPECT_EQ(message(request).value(QLatin1String("data")).toObject().size(), 6);

    s_pushPeer->clearRequests();
    client->send(fcmCall(QStringLiteral("Alice"), kEncryptionKey));
    request = onlyRequest(s_pushPeer);
    const QJsonObject data = message(request).value(QLatin1String("data")).toObject();
    EXPECT_EQ(data.keys(), QStringList { QStringLiteral("pelgar.call") });
    // Unlike the iOS form, the encrypted data does include the caller's name. The message type is
    // left out here too.
    EXPECT_EQ(decryptPayload(data.value(QLatin1String("pelgar.call")).toString(), kEncryptionKey),
        QByteArray(R"({"callId":"01234567-89ab-cdef-0011-223344556677","calleeUserId":"5","callerUserId":"7",)"
                   R"("callerUserName":"Alice","roomId":"8","serverId":"a1b2"})"));
}

TEST_F(FcmClientTest, FailuresAreLoggedWithTheServiceReport)
{
    auto client = makeClient();
    s_pushPeer->setAnswer(404, R"({"error":{"status":"NOT_FOUND"}})");
    LogCapture log;
    client->send(fcmNudge(QByteArray()));
    // The answer comes back asynchronously, so the test waits for the warning and not for the
    // request.
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
    QString warning = log.texts(QtWarningMsg).first();
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Cannot send push notification to Android device: ")))
        << warning.toStdString();
    // The service's report is the end of the entry, unchanged, so the reason for the refusal can
    // be read from the log.
    EXPECT_TRUE(warning.endsWith(QStringLiteral(" ; {\"error\":{\"status\":\"NOT_FOUND\"}}"))) << warning.toStdString();

    // A service whose certificate is not trusted gets no request.
    s_pushPeer->clearRequests();
    auto untrusting = makeClient(peerSettings(QStringLiteral("Other Test CA")));
    // Must be emptied, or the warning from the first half would satisfy the wait below at once.
    log.clear();
    untrusting->send(fcmNudge(QByteArray()));
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
    // The certificate errors are logged as critical entries, apart from the warning about the
    // notification.
    EXPECT_FALSE(log.texts(QtCriticalMsg).isEmpty());
    EXPECT_TRUE(log.texts(QtWarningMsg).first().startsWith(QStringLiteral("Cannot send push notification")));
    // Gives a request that is sent despite the failed handshake time to show up before the list is
    // checked to be empty.
    runFor(200);
    EXPECT_TRUE(s_pushPeer->requests().isEmpty());
}
