// The road of one message through the processor: pre-login types at once, then session,
// inactivity timer, permission and handler, each refusal answered on the same connection.
#include "ProcessorTestFixture.h"

#include "ArgList.h"
#include "CameraSnapshotBroadcast.h"
#include "CreateUserRequest.h"
#include "HandshakeResponse.h"
#include "LogCapture.h"
#include "LogoutRequest.h"
#include "LogoutResponse.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "SendInviteRequest.h"
#include "ServerErrorEvent.h"
#include "SetUserStatusRequest.h"
#include "TypingStateBroadcast.h"
#include "UserSessionExpirer.h"

#include <functional>

namespace request_gate_test {

using namespace processor_test;
using namespace client_server_protocol;

// These ids are literals in the expectations as well: the log test looks for the name 'user2'.
// Room 999 in the case table is deliberately not among the rooms added.
constexpr qint64 kUser = 2;
constexpr qint64 kAdmin = 3;
constexpr qint64 kRoom = 10;

// One message, its sender, and the single answer expected for it.
struct GateCase {
    const char* name;
    // Sender: 0 before login, else the user whose session sends.
    qint64 senderUserId;
    // A factory and not a message, so that the table, built during static initialisation, holds
    // only the recipe and the message is made inside the running test.
    std::function<QSharedPointer<NetworkMessage>()> message;
    // The type of the one answer, and the text a ServerErrorEvent carries (a pattern
    // where the message's text form is inserted for %1).
    NetworkMessageType answerType;
    // Stays empty where the answer is not a ServerErrorEvent, since the text is then not compared.
    QString errorEventText;
};

// Lets GoogleTest print the case name in place of the bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

// The arguments are taken and captured by value, because the lambda runs long after the table's
// temporaries are gone. Each call constructs a new M from these copies.
template <typename M, typename... A> std::function<QSharedPointer<NetworkMessage>()> make(A... args)
{
    return [=] { return QSharedPointer<NetworkMessage>(new M(args...)); };
}

class RequestGateTest : public ProcessorTest, public ::testing::WithParamInterface<GateCase> {
protected:
    // The base set-up comes first because the users and the room are added through the base
    // fixture. Both users are members of the room, so a refusal for room 999 is about that room
    // and not about the sender in general.
    void SetUp() override
    {
        ProcessorTest::SetUp();
        addUser(kUser);
        addUser(kAdmin, true);
        addRoom(kRoom, { kUser, kAdmin });
        endTurn();
    }
};

const QString kLoginFirst = QStringLiteral("You need to login first to perform this action: %1");

// The rows stop at successive stages. A ping is answered with or without a session, other types
// need a login, then the permission check decides, and what passes it reaches a handler or relay.
// The error text shows which stage refused.
const GateCase kGateCases[] = {
    { "PingBeforeLoginAnsweredAtOnce", 0, make<PingRequest>(7, 123, 0), NetworkMessageType::PingResponse, {} },
    { "PingOfSessionAnswered", kUser, make<PingRequest>(7, 123, 0), NetworkMessageType::PingResponse, {} },
    { "BroadcastBeforeLoginNeedsLogin", 0, make<TypingStateBroadcast>(kUser, kRoom, true, 0),
        NetworkMessageType::ServerErrorEvent, kLoginFirst },
    { "LogoutBeforeLoginNeedsLogin", 0, make<LogoutRequest>(8), NetworkMessageType::ServerErrorEvent, kLoginFirst },
    { "RequestWithoutErrorResponseDeniedByEvent", kUser,
        make<CreateUserRequest>(9, QStringLiteral("new"), QStringLiteral("pw"), UserProperties()),
        NetworkMessageType::ServerErrorEvent, QStringLiteral("Permission denied: Admin rights required.") },
    { "ResponseTypeFromClientIsUnexpected", kUser, make<HandshakeResponse>(11, ResponseError()),
        NetworkMessageType::ServerErrorEvent,
        QStringLiteral("Permission denied: PermissionManager: Unexpected NetworkMessage: %1.") },
    { "PermittedRequestWithoutHandlerIsUnhandled", kAdmin,
        [] {
            // The admin sends this one so that the permission check passes and the lack of a
            // handler becomes visible. The 248 in the expected text is the message's type number.
            ArgList args;
            args.appendInt32(9);
            args.appendInt64(kRoom);
            args.appendInt64(kUser);
            return QSharedPointer<NetworkMessage>(new SendInviteRequest(SendInviteRequest::fromArgs(args)));
        },
        NetworkMessageType::ServerErrorEvent, QStringLiteral("Unhandled case: 248") },
    { "PermittedBroadcastReachesItsRelay", kUser,
        [] {
            // The broadcast names the admin as its user while kUser's session sends it. Permission
            // lets it through, and the relay's own comparison of the two ids gives the error,
            // which proves the relay was reached.
            ArgList args;
            args.appendInt64(kAdmin);
            args.appendByteArray(QByteArray("jpeg"));
            return QSharedPointer<NetworkMessage>(new CameraSnapshotBroadcast(CameraSnapshotBroadcast::fromArgs(args)));
        },
        NetworkMessageType::ServerErrorEvent, QStringLiteral("session->userId() != broadcast.userId()") },
    { "BroadcastToForeignRoomDeniedByEvent", kUser, make<TypingStateBroadcast>(kUser, 999, true, 0),
        NetworkMessageType::ServerErrorEvent, QStringLiteral("Permission denied.") },
    { "LogoutOfSessionHandled", kUser, make<LogoutRequest>(8), NetworkMessageType::LogoutResponse, {} },
};

TEST_P(RequestGateTest, AnswersEachMessageOnceInGateOrder)
{
    const GateCase& c = GetParam();
    // Sender 0 gets a bare connection without a session; other ids get a session first and a
    // connection bound to it.
    Client& client = c.senderUserId == 0 ? connectClient() : connectClientOf(createSession(c.senderUserId));
    // Kept until the end because the expected error text may include this message's toString().
    const QSharedPointer<NetworkMessage> message = c.message();
    const auto answers = exchange(client, *message);
    // Has to be an assertion that stops the test, since first() on an empty list is not allowed.
    ASSERT_EQ(answers.size(), 1);
    ASSERT_NE(answers.first(), nullptr);
    EXPECT_EQ(answers.first()->type().name(), c.answerType.name());
    if (c.answerType == NetworkMessageType::ServerErrorEvent) {
        const QString text = static_cast<const ServerErrorEvent&>(*answers.first()).explanation();
        // The text is filled in only where the pattern has a marker, because QString::arg on a
        // string without one logs a warning.
        EXPECT_EQ(text,
            c.errorEventText.contains(QLatin1String("%1")) ? c.errorEventText.arg(message->toString())
                                                           : c.errorEventText);
    }
    // Nothing else follows.
    runFor(50);
    // Counts from the start again, so the first answer is included and a late second one would
    // make it 2.
    EXPECT_EQ(relevantSince(client, 0).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestGateTest, ::testing::ValuesIn(kGateCases),
    [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });

class RequestGateDetailsTest : public ProcessorTest { };

// Follows one time stamp through two messages: the ping must leave it equal to its first value,
// and the refused request must raise it.
TEST_F(RequestGateDetailsTest, EveryMessageOfASessionRestartsItsInactivityTimerEvenWhenRefusedButPreLoginOnesNot)
{
    addUser(kUser);
    endTurn();
    UserSession* session = createSession(kUser, ClientType::Android, QStringLiteral("token"));
    Client& client = connectClientOf(session);
    const qint64 created = session->userSessionExpirer()->lastActivityUtcMillis();
    // Lets the clock move on. Otherwise a restarted timer could show the same millisecond as
    // before and the comparisons would prove nothing.
    runFor(5);
    answerTo<PingResponse>(client, PingRequest(1, 5, 0));
    // The connection belongs to a session, yet a ping is handled ahead of the session stage and so
    // does not count as activity.
    EXPECT_EQ(session->userSessionExpirer()->lastActivityUtcMillis(), created);
    // Refused for want of rights, yet an activity of the session.
    exchange(client, CreateUserRequest(1, QStringLiteral("x"), QStringLiteral("y"), UserProperties()));
    EXPECT_GT(session->userSessionExpirer()->lastActivityUtcMillis(), created);
}

TEST_F(RequestGateDetailsTest, ADenialIsLoggedWithOperationUserAndReason)
{
    addUser(kUser);
    endTurn();
    Client& client = connectClientOf(createSession(kUser));
    // Must exist before the request is sent, or the warning would be logged before anyone captures
    // it.
    LogCapture log;
    answerTo<ServerErrorEvent>(
        client, CreateUserRequest(1, QStringLiteral("x"), QStringLiteral("y"), UserProperties()));
    // The logged reason has no closing full stop, whereas the text sent to the client for the same
    // denial ends with one.
    EXPECT_TRUE(log.texts(QtWarningMsg)
                    .contains(QStringLiteral("Permission denied, operation 'CreateUserRequest', user 'user2', denial "
                                             "reason: 'Admin rights required'")))
        << log.texts().join(QLatin1Char('\n')).toStdString();
}

// Counterpart of the CreateUserRequest row above, whose denial arrives as a ServerErrorEvent. Here
// the denial comes as the request's own response type, with the error inside.
TEST_F(RequestGateDetailsTest, ADeniedRequestWithAnErrorResponseTypeGetsThatResponse)
{
    addUser(kUser);
    addUser(4);
    endTurn();
    Client& client = connectClientOf(createSession(kUser));
    const auto answers = exchange(client, SetUserStatusRequest(21, 4, UserStatus::Suspended));
    ASSERT_EQ(answers.size(), 1);
    ASSERT_NE(answers.first(), nullptr);
    // Stops the test on another type, because the cast below relies on the answer being a
    // Response.
    ASSERT_EQ(answers.first()->type(), NetworkMessageType::SetUserStatusResponse);
    const auto& response = static_cast<const Response&>(*answers.first());
    // The id of the request comes back, so a client can match the denial to what it sent.
    EXPECT_EQ(response.requestId(), 21);
    EXPECT_EQ(response.error().errorCode(), ResponseErrorCode::CommonError);
    EXPECT_EQ(response.error().errorText(), QStringLiteral("Permission denied."));
}

TEST_F(RequestGateDetailsTest, StatelessRequestsAreUnsupported)
{
    // Called directly on the processor, without a client. LogoutRequest is handled when it comes
    // through a session, so the refusal is due to the stateless path and not to the type.
    const RequestResult result = m_processor->handleStatelessRequest(LogoutRequest(1), 2);
    EXPECT_TRUE(result.response.isNull());
    EXPECT_EQ(result.errorText, QStringLiteral("Unsupported"));
}

} // namespace request_gate_test
