// Which sessions a nudge and an administrator's test push reach, and with what: the records
// that arrive at a recording stand-in of the push sender.
#include "ProcessorTestFixture.h"

#include "FlatSet.h"
#include "PushNotificationOptions.h"
#include "PushNotificationTexts.h"
#include "RecordingPushNotificationSender.h"
#include "ServerErrorEvent.h"
#include "ServerPropertyEngine.h"
#include "TestPushNotificationRequest.h"
#include "TestPushNotificationResponse.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"

#include <QStringList>

namespace push_delivery_test {

using namespace processor_test;
using namespace client_server_protocol;

// Sets up users with and without device tokens, triggers pushes and inspects what the recording
// sender has collected. The sender keeps nudges, immediate messages and queued messages in
// separate lists, so the tests also check that a push took the right way and left the other lists
// empty. Nudges and test records are made by calling the functions directly, test push requests go
// through a connected client, and the new message is created in the engine.
constexpr qint64 kAdmin = 1;
constexpr qint64 kRoom = 10;

// Administrator 1 and users 2 and 3 share room 10; user 4 is in no room. Every user has one
// mobile session with a device token; user 2 also has a desktop session without one.
class PushDeliveryTest : public ProcessorTest {
protected:
    // The room is filled before any session exists, and the recording sender is installed before a
    // test can trigger a push.
    void SetUp() override
    {
        ProcessorTest::SetUp();
        addUser(kAdmin, true);
        addUser(2);
        addUser(3);
        addUser(4);
        addRoom(kRoom, { kAdmin, 2, 3 });
        endTurn();
        m_sender = new RecordingPushNotificationSender;
        m_server->setPushNotificationSender(m_sender);
        m_adminSession = createMobileSession(kAdmin, ClientType::Android, QStringLiteral("t1"));
        createMobileSession(2, ClientType::iOS, QStringLiteral("t2"));
        // Gives user 2 a second session, so that a record per user and a record per session with a
        // token can be told apart.
        createSession(2, ClientType::Windows);
        createMobileSession(3, ClientType::Android, QStringLiteral("t3"));
        createMobileSession(4, ClientType::iOS, QStringLiteral("t4"));
    }

    // The key and the production flag tell the sessions' records apart.
    UserSession* createMobileSession(qint64 userId, const ClientType& clientType, const QString& deviceToken)
    {
        // The key is derived from the token, for example "key-t3", and only iOS sessions get the
        // production flag, so a record mixed from two sessions is noticed.
        return m_server->userSessionPool()->createUserSession(userId, generateUserSessionId(), clientType, deviceToken,
            QString(), QByteArray("key-") + deviceToken.toLatin1(), clientType == ClientType::iOS);
    }

    // Works for nudge and message records alike, as it needs only their deviceToken. Sorting keeps
    // the tests independent of the order in which sessions are visited.
    template <typename Record> static QStringList sortedTokens(const QList<Record>& records)
    {
        QStringList tokens;
        for (const Record& record : records) {
            tokens.append(record.deviceToken);
        }
        tokens.sort();
        return tokens;
    }

    QByteArray serverId() const { return m_engine->serverPropertyEngine()->serverId(); }

    RecordingPushNotificationSender* m_sender = nullptr;
    // Kept because the test push cases connect their client to this session.
    UserSession* m_adminSession = nullptr;
};

struct NudgeCase {
    const char* name;
    FlatSet<qint64> recipients;
    // Compared with a sorted list, so the tokens must be written in ascending order.
    QStringList tokens;
};

void PrintTo(const NudgeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Kept apart from PushDeliveryTest so that the plain tests there have no parameter to misuse.
class NudgePushTest : public PushDeliveryTest, public ::testing::WithParamInterface<NudgeCase> { };

TEST_P(NudgePushTest, ReachesTheRecipientsInTheRoomThatHaveADeviceToken)
{
    // User 2 is the one nudging in every case, including the one where it is also the recipient.
    sendNudgePushNotifications(m_server.get(), kRoom, 2, GetParam().recipients);
    EXPECT_EQ(sortedTokens(m_sender->m_nudges), GetParam().tokens);
    EXPECT_TRUE(m_sender->m_textMessages.isEmpty());
    EXPECT_TRUE(m_sender->m_queued.isEmpty());
    EXPECT_TRUE(m_sender->m_calls.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NudgePushTest,
    ::testing::Values(NudgeCase { "MembersNamed", { 1, 3 }, { "t1", "t3" } },
        // User 4 is not in the room; user 2's desktop session has no token.
        NudgeCase { "OutsiderAndTokenlessSessionGetNothing", { 3, 4 }, { "t3" } },
        NudgeCase { "TheNudgingUserIsNotLeftOut", { 2 }, { "t2" } }, NudgeCase { "NobodyNamed", {}, {} },
        NudgeCase { "NamedUsersUnknown", { 4, 99 }, {} }),
    [](const ::testing::TestParamInfo<NudgeCase>& c) { return std::string(c.param.name); });

TEST_F(PushDeliveryTest, NudgeRecordCarriesTheRecipientSessionAndTheNudgingUser)
{
    sendNudgePushNotifications(m_server.get(), kRoom, 2, FlatSet<qint64> { 3 });
    // Stops the test before first() would be called on an empty list.
    ASSERT_EQ(m_sender->m_nudges.size(), 1);
    const NudgePushNotification& nudge = m_sender->m_nudges.first();
    EXPECT_EQ(nudge.clientType, ClientType::Android);
    EXPECT_EQ(nudge.title, QStringLiteral("user2"));
    EXPECT_EQ(nudge.body, QStringLiteral("user2 is calling you"));
    EXPECT_EQ(nudge.deviceToken, QStringLiteral("t3"));
    // Without this, two empty ids would pass the comparison that follows.
    EXPECT_FALSE(nudge.serverId.isEmpty());
    EXPECT_EQ(nudge.serverId, serverId());
    // The id is that of the nudging user, not of recipient 3, while the token and the key come
    // from the recipient's session.
    EXPECT_EQ(nudge.userId, 2);
    EXPECT_EQ(nudge.roomId, kRoom);
    EXPECT_FALSE(nudge.isClientSignedByProductionCertificate);
    EXPECT_EQ(nudge.encryptionKey, QByteArray("key-t3"));
}

TEST_F(PushDeliveryTest, TestPushRecordsCarryTheFixedTextsAndNoMessage)
{
    // Both sessions of user 2 go in, but only the mobile one has a token and yields a record.
    const QList<TextMessagePushNotification> records
        = makeTestPushNotifications(m_server->userSessionPool()->userSessionsByUserId(2));
    ASSERT_EQ(records.size(), 1);
    const TextMessagePushNotification& record = records.first();
    EXPECT_EQ(record.clientType, ClientType::iOS);
    EXPECT_EQ(record.title, QStringLiteral("Test Notification"));
    EXPECT_EQ(record.body, QStringLiteral("This is test push notification"));
    EXPECT_EQ(record.deviceToken, QStringLiteral("t2"));
    EXPECT_EQ(record.badge, 0);
    EXPECT_EQ(record.serverId, serverId());
    // A test push belongs to no user, room or message, so all three ids are -1.
    EXPECT_EQ(record.userId, -1);
    EXPECT_EQ(record.roomId, -1);
    EXPECT_EQ(record.textMessageId, -1);
    EXPECT_TRUE(record.isClientSignedByProductionCertificate);
    EXPECT_EQ(record.encryptionKey, QByteArray("key-t2"));
    EXPECT_TRUE(makeTestPushNotifications({}).isEmpty());
}

struct TestPushCase {
    const char* name;
    // A plain number rather than the request's named targets, so that values such as 2 and -1 can
    // be sent too.
    qint32 target;
    QStringList tokens;
};

void PrintTo(const TestPushCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestPushRequestTest : public PushDeliveryTest, public ::testing::WithParamInterface<TestPushCase> { };

TEST_P(TestPushRequestTest, AnswersNoErrorAndSendsAtOnceToTheTargetsSessions)
{
    Client& client = connectClientOf(m_adminSession);
    // answerTo also fails the test if more than one relevant message or one of another type comes
    // back.
    const auto response
        = answerTo<TestPushNotificationResponse>(client, TestPushNotificationRequest(5, GetParam().target));
    EXPECT_EQ(response.requestId(), 5);
    EXPECT_EQ(response.error(), ResponseError());
    // Checked without waiting: the pushes must already be with the sender when the answer has
    // arrived.
    EXPECT_EQ(sortedTokens(m_sender->m_textMessages), GetParam().tokens);
    EXPECT_TRUE(m_sender->m_nudges.isEmpty());
    // Not through the delay queue of new-message pushes.
    EXPECT_TRUE(m_sender->m_queued.isEmpty());
}

// Only 0 limits the push to the requester's sessions; 1, 2 and -1 all reach the four tokens.
INSTANTIATE_TEST_SUITE_P(Cases, TestPushRequestTest,
    ::testing::Values(TestPushCase { "SenderOnly", 0, { "t1" } },
        // Every session with a token, in rooms or not.
        TestPushCase { "AllUsers", 1, { "t1", "t2", "t3", "t4" } },
        TestPushCase { "AnyOtherTargetIsAllUsers", 2, { "t1", "t2", "t3", "t4" } },
        TestPushCase { "NegativeTargetIsAllUsers", -1, { "t1", "t2", "t3", "t4" } }),
    [](const ::testing::TestParamInfo<TestPushCase>& c) { return std::string(c.param.name); });

TEST_F(PushDeliveryTest, TestPushOfAnAdministratorWithoutATokenSendsNothingAndStillSucceeds)
{
    addUser(5, true);
    endTurn();
    // The only session of user 5 is a desktop one without a token, so there is nothing to send to.
    Client& client = connectClientOf(createSession(5, ClientType::Windows));
    const auto response = answerTo<TestPushNotificationResponse>(
        client, TestPushNotificationRequest(6, TestPushNotificationRequest::SenderOnly));
    EXPECT_EQ(response.error(), ResponseError());
    EXPECT_TRUE(m_sender->m_textMessages.isEmpty());
}

TEST_F(PushDeliveryTest, TestPushIsForAdministratorsOnly)
{
    // User 3 has exactly one session, the mobile one from SetUp, so first() is unambiguous.
    Client& client = connectClientOf(m_server->userSessionPool()->userSessionsByUserId(3).first());
    // The refusal is an event, a kind that exchange() normally skips, but ServerErrorEvent is
    // among its exceptions.
    const auto refusal
        = answerTo<ServerErrorEvent>(client, TestPushNotificationRequest(7, TestPushNotificationRequest::AllUsers));
    EXPECT_EQ(refusal.explanation(), QStringLiteral("Permission denied: Admin rights required."));
    EXPECT_TRUE(m_sender->m_textMessages.isEmpty());
}

// The processor hands the server core its push texts: a new message queues one record with the
// real title and body for every other member's session that has a device token.
TEST_F(PushDeliveryTest, ANewMessageQueuesItsPushForTheOtherMembersSessionsWithATokenOnly)
{
    // Set before the message is created. The nudge and test push cases above get their records
    // without this option.
    m_engine->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(true));
    const qint64 textMessageId
        = m_engine->textMessageEngine()->createTextMessageFromFields(2, kRoom, 0, TextMessageType::Regular,
            TextMarkupType::TextHtml, QStringLiteral("<b>hello</b> there"), TextMessageProperties());
    // Author 2 is left out and user 4 is not in the room, which leaves the sessions of 1 and 3.
    EXPECT_EQ(sortedTokens(m_sender->m_queued), QStringList({ "t1", "t3" }));
    for (const TextMessagePushNotification& record : std::as_const(m_sender->m_queued)) {
        EXPECT_EQ(record.title, QStringLiteral("user2"));
        // The HTML tags are gone from the body, leaving plain text.
        EXPECT_EQ(record.body, QStringLiteral("hello there"));
        EXPECT_EQ(record.roomId, kRoom);
        EXPECT_EQ(record.textMessageId, textMessageId);
        EXPECT_EQ(record.serverId, serverId());
        // Holds for both records because the iOS sessions belong to the author and to the
        // outsider; the production flag below is false for the same reason.
        EXPECT_EQ(record.clientType, ClientType::Android);
        // Here the id is the recipient's, unlike in a nudge record, where it names the sender.
        EXPECT_EQ(record.userId, record.deviceToken == QStringLiteral("t1") ? kAdmin : 3);
        EXPECT_FALSE(record.isClientSignedByProductionCertificate);
        EXPECT_EQ(record.encryptionKey, QByteArray("key-") + record.deviceToken.toLatin1());
    }
    EXPECT_TRUE(m_sender->m_textMessages.isEmpty());
}

} // namespace push_delivery_test
