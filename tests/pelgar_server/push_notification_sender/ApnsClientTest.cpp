/*
 * Sends iOS notifications through an ApnsClient to two local peers and compares the requests they
 * record with the expected path, headers and JSON. The notification's production flag decides
 * which peer is reached. Without an encryption key a message carries only a general text; with
 * one, the real content travels encrypted in a member of its own, which the tests decrypt and
 * compare. Both peers are shared, so a test that sends again clears the recorded requests before
 * it asks for the only one. Failures are observed through the log, because send() is not asked for
 * a result.
 */
#include "impl/ApnsClient.h"
#include "CallPushNotification.h"
#include "NudgePushNotification.h"
#include "PushTestFixture.h"
#include "TextMessagePushNotification.h"

#include <QRegularExpression>

using push_notification_sender_impl::ApnsClient;

namespace {

// The members are filled by position and must follow the order of the struct: 0 is the badge, 7
// the user and 8 the room. The quotes in the text make JSON escaping visible.
TextMessagePushNotification apnsTextMessage(bool isProduction, const QByteArray& key)
{
    return TextMessagePushNotification { ClientType::iOS, QStringLiteral("Alice"), QStringLiteral("Hi \"Bob\""),
        QStringLiteral("device-1"), 0, QByteArray::fromHex("a1b2"), 7, 8, 9, isProduction, key };
}

// The callee's id is negative to show that ids are written as signed numbers. The production flag
// is fixed to false, so calls made here go to the development peer.
CallPushNotification apnsCall(const QString& callerUserName, const QByteArray& key)
{
    return CallPushNotification { ClientType::iOS, QByteArray::fromHex("0123456789abcdef0011223344556677"),
        QByteArray::fromHex("a1b2"), QStringLiteral("voip-device"), callerUserName, 7, -5, 8, false, key };
}

} // namespace

class ApnsClientTest : public PushClientTest {
protected:
    // The default settings lead to the test peers; the failure tests pass altered ones.
    std::unique_ptr<ApnsClient> makeClient(const PushServiceSettings& settings = peerSettings())
    {
        return std::make_unique<ApnsClient>(pushTokenManager(), nullptr, settings);
    }

    // The headers the client sets, in the order they arrived.
    static QList<QPair<QByteArray, QByteArray>> apnsHeaders(const RecordedRequest& request)
    {
        // Names are in lower case, as HTTP/2 requires on the wire, and contains() compares them
        // exactly. Headers outside this list, such as those the network layer adds, are left out
        // of the comparison.
        static const QList<QByteArray> names { "content-type", "authorization", "apns-id", "apns-push-type",
            "apns-expiration", "apns-priority", "apns-topic" };
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const auto& header : request.headers) {
            if (names.contains(header.first)) {
                headers.append(header);
            }
        }
        return headers;
    }
};

TEST_F(ApnsClientTest, TextMessageWithoutKeyIsAnAlertToTheDevelopmentService)
{
    auto client = makeClient();
    client->send(apnsTextMessage(false, QByteArray()));

    const RecordedRequest request = onlyRequest(s_developmentPeer);
    // The other peer must stay empty: a development token sent to the production service would be
    // a routing error.
    EXPECT_TRUE(s_pushPeer->requests().isEmpty());
    EXPECT_EQ(request.httpVersion, QStringLiteral("2"));
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.path, QStringLiteral("/3/device/device-1"));
    const QByteArray apnsId = request.header("apns-id");
    // The lower-case text form of a UUID, in groups of 8, 4, 4, 4 and 12 hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(QString::fromLatin1(apnsId))
                    .hasMatch())
        << apnsId.toStdString();
    // The id differs on each run, so the received one is put into the expected list after its form
    // has been checked. Lists compare by position, so the order of the headers is fixed too.
    const QList<QPair<QByteArray, QByteArray>> expectedHeaders {
        { "content-type", "application/json" },
        { "authorization", "bearer apns-token" },
        { "apns-id", apnsId },
        { "apns-push-type", "alert" },
        { "apns-expiration", "0" },
        { "apns-priority", "10" },
        { "apns-topic", "com.example.messenger" },
    };
    EXPECT_EQ(apnsHeaders(request), expectedHeaders);
    // Compared as text, so indentation, sorted keys and the final line break count as well.
    // Neither the sender's name nor the message appears, as there is no key to encrypt them with.
    // A badge of 0 is sent and not left out, since iOS clears the badge on 0.
    EXPECT_EQ(request.body, QByteArray(R"({
    "aps": {
        "alert": {
            "body": "You have a new message",
            "title": "Pelgar"
        },
        "badge": 0,
        "category": "message",
        "mutable-content": 1,
        "sound": "default"
    }
}
)"));
}

TEST_F(ApnsClientTest, TextMessageWithKeyCarriesTheEncryptedMessageToTheProductionService)
{
    auto client = makeClient();
    TextMessagePushNotification notification = apnsTextMessage(true, kEncryptionKey);
    notification.badge = 3;
    client->send(notification);

    const RecordedRequest request = onlyRequest(s_pushPeer);
    EXPECT_TRUE(s_developmentPeer->requests().isEmpty());
    const QJsonObject payload = jsonObject(request.body);
    EXPECT_EQ(payload.keys(), QStringList({ QStringLiteral("aps"), QStringLiteral("pelgar.message") }));
    // The default of -1 sets a missing badge apart from a badge of 0. The badge stays outside the
    // encrypted part, where iOS can read it.
    EXPECT_EQ(payload.value(QLatin1String("aps")).toObject().value(QLatin1String("badge")).toInt(-1), 3);
    // The decrypted JSON is compact, with sorted keys and the ids as strings. It holds the real
    // title and text, which the plain part replaces with general words.
    EXPECT_EQ(decryptPayload(payload.value(QLatin1String("pelgar.message")).toString(), kEncryptionKey),
        QByteArray(R"({"body":"Hi \"Bob\"","roomId":"8","serverId":"a1b2","sound":"default","title":"Alice",)"
                   R"("userId":"7"})"));
}

TEST_F(ApnsClientTest, NudgeIsAnAlertWithItsOwnSound)
{
    auto client = makeClient();
    const NudgePushNotification nudge { ClientType::iOS, QStringLiteral("Alice"),
        QStringLiteral("Alice is calling you"), QStringLiteral("device-2"), QByteArray::fromHex("a1b2"), 7, 8, false,
        QByteArray() };
    client->send(nudge);
    RecordedRequest request = onlyRequest(s_developmentPeer);
    EXPECT_EQ(request.path, QStringLiteral("/3/device/device-2"));
    EXPECT_EQ(request.header("apns-push-type"), QByteArray("alert"));
    // Unlike a text message, a nudge carries no badge member, so the number on the app's icon is
    // left alone.
    EXPECT_EQ(request.body, QByteArray(R"({
    "aps": {
        "alert": {
            "body": "Someone is calling you",
            "title": "Pelgar"
        },
        "category": "nudge",
        "mutable-content": 1,
        "sound": "nudge.wav"
    }
}
)"));

    // Without this the first request would still be recorded when onlyRequest() is called again.
    s_developmentPeer->clearRequests();
    NudgePushNotification encrypted = nudge;
    encrypted.encryptionKey = kEncryptionKey;
    client->send(encrypted);
    request = onlyRequest(s_developmentPeer);
    // The real sender and text appear only here, and the sound is repeated inside the encrypted
    // data.
    EXPECT_EQ(
        decryptPayload(jsonObject(request.body).value(QLatin1String("pelgar.message")).toString(), kEncryptionKey),
        QByteArray(R"({"body":"Alice is calling you","roomId":"8","serverId":"a1b2","sound":"nudge.wav",)"
                   R"("title":"Alice","userId":"7"})"));
}

TEST_F(ApnsClientTest, CallIsAVoipPushWithoutAps)
{
    auto client = makeClient();
    client->send(apnsCall(QString(), QByteArray()));
    RecordedRequest request = onlyRequest(s_developmentPeer);
    EXPECT_EQ(request.path, QStringLiteral("/3/device/voip-device"));
    EXPECT_EQ(request.header("apns-push-type"), QByteArray("voip"));
    // Calls go to the app's topic with \".voip\" added, which Apple requires for this push type.
    EXPECT_EQ(request.header("apns-topic"), QByteArray("com.example.messenger.voip"));
    // The 16 bytes of the call id are written in UUID form: 0123456789abcdef0011223344556677
    // becomes 01234567-89ab-cdef-0011-223344556677. An empty caller name leaves its member out, so
    // there are six members.
    EXPECT_EQ(request.body, QByteArray(R"({
    "callkit.callId": "01234567-89ab-cdef-0011-223344556677",
    "callkit.calleeUserId": "-5",
    "callkit.callerUserId": "7",
    "callkit.messageType": "incoming-call",
    "callkit.roomId": "8",
    "callkit.serverId": "a1b2"
}
)"));

    s_developmentPeer->clearRequests();
    client->send(apnsCall(QStringLiteral("Alice"), QByteArray()));
    request = onlyRequest(s_developmentPeer);
    EXPECT_EQ(
        jsonObject(request.body).value(QLatin1String("callkit.callerUserName")).toString(), QStringLiteral("Alice"));
    // The six members from before and the caller's name.
    EXPECT_EQ(jsonObject(request.body).size(), 7);

    // With a key the caller's name stays out of the encrypted data.
    s_developmentPeer->clearRequests();
    client->send(apnsCall(QStringLiteral("Alice"), kEncryptionKey));
    request = onlyRequest(s_developmentPeer);
    const QJsonObject payload = jsonObject(request.body);
    EXPECT_EQ(payload.keys(), QStringList { QStringLiteral("pelgar.call") });
    // Inside the encrypted data the member names have no \"callkit.\" prefix, and the message type
    // is missing as well.
    EXPECT_EQ(decryptPayload(payload.value(QLatin1String("pelgar.call")).toString(), kEncryptionKey),
        QByteArray(R"({"callId":"01234567-89ab-cdef-0011-223344556677","calleeUserId":"-5","callerUserId":"7",)"
                   R"("roomId":"8","serverId":"a1b2"})"));
}

TEST_F(ApnsClientTest, EachRequestHasItsOwnIdAndTheTokenAsGiven)
{
    auto client = makeClient();
    TextMessagePushNotification notification = apnsTextMessage(false, QByteArray());
    client->send(notification);
    // A space is not allowed in a URL path, so it has to arrive as %20 instead of cutting the path
    // short.
    notification.deviceToken = QStringLiteral("a b");
    client->send(notification);
    ASSERT_TRUE(s_developmentPeer->waitForRequests(2));
    const QList<RecordedRequest> requests = s_developmentPeer->requests();
    EXPECT_NE(requests.at(0).header("apns-id"), requests.at(1).header("apns-id"));
    QStringList paths { requests.at(0).path, requests.at(1).path };
    // Both requests are under way at the same time and may arrive in either order, so the paths
    // are sorted before they are compared.
    paths.sort();
    EXPECT_EQ(paths, QStringList({ QStringLiteral("/3/device/a%20b"), QStringLiteral("/3/device/device-1") }));
}

TEST_F(ApnsClientTest, KeyOfWrongLengthSendsAnEmptyEncryptedMember)
{
    auto client = makeClient();
    LogCapture log;
    // A key of 16 bytes is refused by the encryption. The notification still goes out with its
    // general text.
    client->send(apnsTextMessage(false, QByteArray(16, 'k')));
    const RecordedRequest request = onlyRequest(s_developmentPeer);
    // Compares with an empty string value, not with a missing member: value() gives an undefined
    // value for a missing one, and that would not be equal.
    EXPECT_EQ(jsonObject(request.body).value(QLatin1String("pelgar.message")), QJsonValue(QString()));
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid crypt key size.")));
}

TEST_F(ApnsClientTest, RefusedRequestIsLoggedWithTheServiceReport)
{
    auto client = makeClient();
    // The answer is set before the request goes out, since the peer may reply as soon as the loop
    // runs.
    s_developmentPeer->setAnswer(403, R"({"reason":"InvalidProviderToken"})");
    LogCapture log;
    client->send(apnsTextMessage(false, QByteArray()));
    ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
    const QString warning = log.texts(QtWarningMsg).first();
    EXPECT_TRUE(warning.startsWith(QStringLiteral("Unable to send push notification to iOS device. ")))
        << warning.toStdString();
    // Qt reports status 403 as ContentAccessDenied. The body of the answer follows on a line of
    // its own, which keeps the service's reason in the log.
    EXPECT_TRUE(warning.endsWith(QStringLiteral(" ( ContentAccessDenied )\n{\"reason\":\"InvalidProviderToken\"}")))
        << warning.toStdString();
}

TEST_F(ApnsClientTest, UntrustedOrMissingServiceIsLogged)
{
    {
        // The service's certificate does not chain to the roots the client was given.
        auto client = makeClient(peerSettings(QStringLiteral("Other Test CA")));
        LogCapture log;
        client->send(apnsTextMessage(false, QByteArray()));
        ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
        // A failed handshake leaves two traces: the certificate errors as critical entries, and
        // the failed request as a warning like other failures.
        ASSERT_FALSE(log.texts(QtCriticalMsg).isEmpty());
        EXPECT_TRUE(log.texts(QtCriticalMsg).first().startsWith(QStringLiteral("\"{QSslError[error=")))
            << log.texts(QtCriticalMsg).first().toStdString();
        EXPECT_TRUE(log.texts(QtWarningMsg).first().contains(QStringLiteral(" ( SslHandshakeFailedError )")));
        // Leaves time for a request that would be sent in spite of the failed handshake, so that
        // the empty list means something.
        runFor(200);
        EXPECT_TRUE(s_developmentPeer->requests().isEmpty());
    }
    {
        PushServiceSettings settings = peerSettings();
        // Nothing listens at this address, so the connection is refused and there is no answer.
        // The expected text therefore ends with the line break before the empty report.
        settings.apnsDevelopmentAddress = closedLocalAddress();
        auto client = makeClient(settings);
        LogCapture log;
        client->send(apnsTextMessage(false, QByteArray()));
        ASSERT_TRUE(runUntil([&] { return !log.texts(QtWarningMsg).isEmpty(); }));
        EXPECT_TRUE(log.texts(QtWarningMsg).first().startsWith(QStringLiteral("Unable to send push notification")));
        EXPECT_TRUE(log.texts(QtWarningMsg).first().contains(QStringLiteral(" ( ConnectionRefusedError )\n")));
    }
}
