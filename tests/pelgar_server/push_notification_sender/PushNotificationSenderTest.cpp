/*
 * Runs a push notification sender against local peers that stand in for the push-token service and
 * the push services, and checks which peer each push reaches and when none may go out. The fixture
 * has the token peer answer with both tokens, then each test creates a sender, hands it
 * notifications and reads the requests the peers recorded. The peers are shared by the whole
 * suite, so what counts is what they recorded since they were last cleared. Nudges, calls and text
 * messages go out at once, while queued text messages go out after a delay in which they can still
 * be cancelled.
 */
#include "PushNotificationSender.h"
#include "CallPushNotification.h"
#include "EventLoopWait.h"
#include "NudgePushNotification.h"
#include "PushTestFixture.h"
#include "TextMessagePushNotification.h"
#include "TextMessagesUpdatedEngineEvent.h"

namespace {

NudgePushNotification senderNudge(ClientType clientType)
{
    return NudgePushNotification { clientType, QStringLiteral("Alice"), QStringLiteral("Alice is calling you"),
        QStringLiteral("nudge-device"), QByteArray::fromHex("a1b2"), 7, 8, false, QByteArray() };
}

// The device token and the message ID vary so that a test can tell several pushes apart in the
// recorded requests and mark one of them as read.
TextMessagePushNotification senderTextMessage(ClientType clientType, const QString& deviceToken, qint64 textMessageId)
{
    return TextMessagePushNotification { clientType, QStringLiteral("Alice"), QStringLiteral("Hi"), deviceToken, 0,
        QByteArray::fromHex("a1b2"), 7, 8, textMessageId, false, QByteArray() };
}

CallPushNotification senderCall(ClientType clientType)
{
    return CallPushNotification { clientType, QByteArray(16, '\1'), QByteArray::fromHex("a1b2"),
        QStringLiteral("call-device"), QStringLiteral("Alice"), 7, 9, 8, false, QByteArray() };
}

} // namespace

class PushNotificationSenderTest : public PushTest {
protected:
    void SetUp() override
    {
        PushTest::SetUp();
        // Has to follow the base set-up, which gives every peer an empty answer, and precede the
        // first sender, whose token manager fetches from this peer.
        s_tokenPeer->setAnswer(200, tokensReply(QStringLiteral("apns-token"), 3600, QStringLiteral("fcm-token"), 3600));
        m_parent = std::make_unique<QObject>();
    }

    void TearDown() override
    {
        // Deletes the sender, a child of this object, while the engine it was created with still
        // exists; the base class then destroys the engine.
        m_parent.reset();
        PushTest::TearDown();
    }

    // A sender whose token manager holds its tokens when push notifications are on.
    PushNotificationSender* createSender(bool isEnabled = true)
    {
        PushNotificationSender* sender = PushNotificationSender::create(engine(), m_parent.get(), peerSettings());
        EXPECT_EQ(sender->parent(), m_parent.get());
        // With push notifications off no token arrives, so waiting for one would only run into the
        // timeout.
        if (isEnabled) {
            auto* manager = sender->findChild<push_notification_sender_impl::PushTokenManager*>();
            // One reply carries both tokens, so once the FCM token is there the APNs token is too.
            EXPECT_TRUE(manager != nullptr && runUntil([manager] { return !manager->fcmAccessToken().isEmpty(); }));
        }
        return sender;
    }

    // The three operations that send at once, for each client type.
    static void sendEachAtOnce(PushNotificationSender* sender, const QList<ClientType>& clientTypes)
    {
        for (const ClientType type : clientTypes) {
            sender->sendNudgeNotification(senderNudge(type));
            sender->sendIncomingCallNotification(senderCall(type));
            sender->sendTextMessageNotification(senderTextMessage(type, QStringLiteral("t"), 1));
        }
    }

    // The push peer serves both Apple's production address and Firebase, so these two lists cover
    // every push service.
    static QList<RecordedRequest> pushRequests() { return s_pushPeer->requests() + s_developmentPeer->requests(); }

private:
    std::unique_ptr<QObject> m_parent;
};

TEST_F(PushNotificationSenderTest, WithoutStoredOptionsRoutesByClientType)
{
    PushNotificationSender* sender = createSender();
    EXPECT_STREQ(sender->metaObject()->className(), "PushNotificationSender");

    sender->sendNudgeNotification(senderNudge(ClientType::iOS));
    // Besides returning the request, this waits a little longer for a second one, which also gives
    // a misrouted push time to show up at the other peer.
    RecordedRequest request = onlyRequest(s_developmentPeer);
    EXPECT_EQ(request.path, QStringLiteral("/3/device/nudge-device"));
    EXPECT_EQ(request.header("authorization"), QByteArray("bearer apns-token"));
    EXPECT_TRUE(s_pushPeer->requests().isEmpty());

    // Without clearing, the nudge would still be counted and the later checks for a single request
    // or for none would fail.
    s_developmentPeer->clearRequests();
    sender->sendIncomingCallNotification(senderCall(ClientType::Android));
    request = onlyRequest(s_pushPeer);
    EXPECT_EQ(request.path, QStringLiteral("/v1/projects/test-project/messages:send"));
    EXPECT_EQ(request.header("authorization"), QByteArray("Bearer fcm-token"));
    EXPECT_TRUE(s_developmentPeer->requests().isEmpty());

    s_pushPeer->clearRequests();
    sender->sendTextMessageNotification(senderTextMessage(ClientType::iOS, QStringLiteral("now"), 1));
    EXPECT_EQ(onlyRequest(s_developmentPeer).path, QStringLiteral("/3/device/now"));
}

TEST_F(PushNotificationSenderTest, OtherClientTypesAreDroppedSilently)
{
    PushNotificationSender* sender = createSender();
    LogCapture log;
    sendEachAtOnce(sender,
        { ClientType::Unknown, ClientType::Windows, ClientType::MacOS, ClientType::LinuxDesktop, ClientType::Web });
    // Absence cannot be waited for, so the peers get half a second in which any of the 15 pushes
    // (five types, three operations) would arrive.
    runFor(500);
    EXPECT_TRUE(pushRequests().isEmpty());
    EXPECT_EQ(log.count(), 0) << log.texts().join('\n').toStdString();
}

TEST_F(PushNotificationSenderTest, DisabledOptionsSendNothingAtOnce)
{
    // Set before the sender exists, so that its token manager starts with the option off and asks
    // for no tokens.
    setPushNotificationsEnabled(false);
    PushNotificationSender* sender = createSender(false);
    runFor(300);
    EXPECT_TRUE(s_tokenPeer->requests().isEmpty());
    LogCapture log;
    sendEachAtOnce(sender, { ClientType::Android, ClientType::iOS });
    runFor(500);
    EXPECT_TRUE(pushRequests().isEmpty());
    EXPECT_EQ(log.count(), 0) << log.texts().join('\n').toStdString();
}

TEST_F(PushNotificationSenderTest, QueuedMessageIsSentLaterUnlessReadMeanwhile)
{
    PushNotificationSender* sender = createSender();
    sender->enqueueTextMessageNotification(senderTextMessage(ClientType::iOS, QStringLiteral("read-device"), 21));
    sender->enqueueTextMessageNotification(senderTextMessage(ClientType::Android, QStringLiteral("unread-device"), 22));

    // The recipient (user 7) reads message 21.
    TextMessageProperties properties;
    properties.textMessageReadTimestamps().insert(7, QDateTime::currentMSecsSinceEpoch());
    const TextMessageSet read(TextMessage(21, 3, 8, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("Hi"), properties, 1000, 1000));
    // Emitted by hand with the same set for both arguments; the message need not be in the
    // database.
    emit engine()->engineEvent(TextMessagesUpdatedEngineEvent(read, read));

    // Switched off: what waits is still sent, what comes now is not queued.
    setPushNotificationsEnabled(false);
    sender->enqueueTextMessageNotification(senderTextMessage(ClientType::Android, QStringLiteral("late-device"), 23));
    runFor(1000);
    // Nothing has gone out after a second, which shows that queued messages are held back rather
    // than sent at once.
    EXPECT_TRUE(pushRequests().isEmpty());

    ASSERT_TRUE(s_pushPeer->waitForRequests(1, kGenerousWaitMs));
    // Leaves time for the read or the late message to arrive after the expected one, so that the
    // count of one covers all three.
    runFor(1000);
    const QList<RecordedRequest> requests = pushRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(
        jsonObject(requests.first().body).value(QLatin1String("message")).toObject().value(QLatin1String("token")),
        QJsonValue(QStringLiteral("unread-device")));
}
