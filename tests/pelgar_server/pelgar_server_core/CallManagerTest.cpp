// One-to-one calls: scripted scenarios over real sessions with loopback clients.
#include "ServerTestFixture.h"

#include "CallAcceptedEvent.h"
#include "CallEndedEvent.h"
#include "CallManager.h"
#include "FrozenUtcClock.h"
#include "IncomingCallEvent.h"
#include "LogCapture.h"
#include "NetworkMessageType.h"
#include "TestPrinters.h"

namespace call_manager_test {

using namespace server_test;
using client_server_protocol::CallAcceptedEvent;
using client_server_protocol::CallEndedEvent;
using client_server_protocol::IncomingCallEvent;
using client_server_protocol::NetworkMessageType;

const QByteArray kCallId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
constexpr qint64 kRoomId = 10;
constexpr qint64 kCallerUserId = 1;
constexpr qint64 kCalleeUserId = 2;
constexpr qint64 kOutsiderUserId = 3;
// The number itself is never compared: received() recognises its marker by the message type.
constexpr qint32 kMarkerRequestId = 7777;

// The caller (user 1), the callee's two sessions (user 2, the first created first) and a user
// who has nothing to do with the call (user 3).
enum Party { Caller, CalleeFirst, CalleeSecond, Outsider, kPartyCount };

enum class Act {
    Start, // the party starts the call to user 2; `result` is the answer expected
    Accept, // `result` is the answer expected
    End,
    EndSession, // the party's session ends
    Wait, // the wall clock moves by `ms`, then the manager's timer fires once
};

// One action of a scenario. `result` is read for Start and Accept only, and `ms` for Wait only;
// the defaults let the helpers below leave out what their action doesn't use.
struct Step {
    Act act;
    Party party = Caller;
    bool result = true;
    qint64 ms = 0;
};

Step start(bool result = true)
{
    return { Act::Start, Caller, result };
}
Step accept(Party party, bool result = true)
{
    return { Act::Accept, party, result };
}
Step end(Party party)
{
    return { Act::End, party };
}
Step endSession(Party party)
{
    return { Act::EndSession, party };
}
Step wait(qint64 ms)
{
    // Caller and true are only there to reach `ms`, the fourth member; run() uses neither of them
    // for a wait.
    return { Act::Wait, Caller, true, ms };
}

// The rows of kScenarios fill these members by position, so their order matters. The outsider has
// no list here because the test expects it to receive nothing in any scenario.
struct Scenario {
    const char* name;
    QList<Step> steps;
    // What each party's client received, in order.
    QStringList caller;
    QStringList calleeFirst;
    QStringList calleeSecond;
    // The states of the calls the manager holds afterwards.
    QStringList calls;
    // Last and with a default, so that only a row with an unconnected caller has to mention it.
    bool isCallerConnected = true;
};

// Must stay above kScenarios: the table copies this list while it is being initialised, and
// objects of one source file are initialised in the order they are defined.
const QStringList kRinging { "Incoming" };

QStringList ringingThen(const QString& event)
{
    return { "Incoming", event };
}

// After the steps, a row lists what the caller, the callee's first session and its second session
// received, then the states of the calls still held. The party that acts gets no event for its own
// action: when CalleeFirst declines, the caller gets Declined, CalleeSecond gets DeclinedElsewhere
// and CalleeFirst nothing more than its Incoming. An ended call is held until the next tick, but
// one that times out leaves in the same tick: after 60000 ms it still rings, at 61000 ms it is
// Unanswered and the list is empty.
const Scenario kScenarios[] = {
    { "AcceptOnTheSecondSessionStopsTheFirstRinging", { start(), accept(CalleeSecond) }, { "Accepted" },
        ringingThen("Ended AnsweredElsewhere"), kRinging, { "Accepted" } },
    { "AcceptingAnAcceptedCallAnswersTrueAndSendsNothing",
        { start(), accept(CalleeSecond), accept(CalleeFirst), accept(CalleeSecond) }, { "Accepted" },
        ringingThen("Ended AnsweredElsewhere"), kRinging, { "Accepted" } },
    { "DeclineTellsTheCallerAndTheOtherSessions", { start(), end(CalleeFirst) }, { "Ended Declined" }, kRinging,
        ringingThen("Ended DeclinedElsewhere"), { "Ended" } },
    { "EndedCallsLeaveAtTheNextTick", { start(), end(CalleeFirst), wait(1000) }, { "Ended Declined" }, kRinging,
        ringingThen("Ended DeclinedElsewhere"), {} },
    { "CancelStopsEverySessionOfTheCallee", { start(), end(Caller) }, {}, ringingThen("Ended Canceled"),
        ringingThen("Ended Canceled"), { "Ended" } },
    { "StillRingingAfterExactly60000Ms", { start(), wait(60000), accept(CalleeFirst) }, { "Accepted" }, kRinging,
        ringingThen("Ended AnsweredElsewhere"), { "Accepted" } },
    { "UnansweredAfterMoreThan60000Ms", { start(), wait(60000), wait(1000), accept(CalleeFirst, false) },
        { "Ended Unanswered" }, ringingThen("Ended Unanswered"), ringingThen("Ended Unanswered"), {} },
    { "AnAcceptedCallDoesNotTimeOut", { start(), accept(CalleeFirst), wait(120000), wait(1000) }, { "Accepted" },
        kRinging, ringingThen("Ended AnsweredElsewhere"), { "Accepted" } },
    { "CallerHangsUpOnce", { start(), accept(CalleeSecond), end(Caller), end(Caller) }, { "Accepted" },
        ringingThen("Ended AnsweredElsewhere"), ringingThen("Ended RemoteEnded"), { "Ended" } },
    { "CalleeHangsUpFromAnySession", { start(), accept(CalleeSecond), end(CalleeFirst) },
        { "Accepted", "Ended RemoteEnded" }, ringingThen("Ended AnsweredElsewhere"), kRinging, { "Ended" } },
    { "OutsidersAndTheCallerCannotAcceptOrEnd",
        { start(), accept(Outsider, false), end(Outsider), accept(Caller, false), wait(1000) }, {}, kRinging, kRinging,
        { "Ringing" } },
    { "OutsidersCannotEndAnAcceptedCall", { start(), accept(CalleeFirst), end(Outsider) }, { "Accepted" }, kRinging,
        ringingThen("Ended AnsweredElsewhere"), { "Accepted" } },
    { "ALiveCallIdCannotStartAgain", { start(), start(false), accept(CalleeFirst), start(false), end(Caller), start() },
        { "Accepted" }, { "Incoming", "Ended RemoteEnded", "Incoming" },
        { "Incoming", "Ended AnsweredElsewhere", "Incoming" }, { "Ringing" } },
    { "CallerSessionEndsWhileRinging", { start(), endSession(Caller) }, {}, ringingThen("Ended RemoteEnded"),
        ringingThen("Ended RemoteEnded"), { "Ended" } },
    { "CallerSessionEndsWhenAccepted", { start(), accept(CalleeSecond), endSession(Caller) }, { "Accepted" },
        ringingThen("Ended AnsweredElsewhere"), ringingThen("Ended RemoteEnded"), { "Ended" } },
    { "AcceptingSessionEnds", { start(), accept(CalleeSecond), endSession(CalleeSecond) },
        { "Accepted", "Ended RemoteEnded" }, ringingThen("Ended AnsweredElsewhere"), kRinging, { "Ended" } },
    { "ARingingSessionOfTheCalleeEnds", { start(), endSession(CalleeFirst), accept(CalleeSecond) }, { "Accepted" },
        kRinging, kRinging, { "Accepted" } },
    { "AcceptWithoutTheCallerReachableFailsForEverySession", { start(), accept(CalleeSecond, false) }, {},
        ringingThen("Ended Failed"), kRinging, { "Ended" }, false },
};

// Sets up a running server with four users for the tests below. The scenarios use createParties(),
// run() and received() in that order; the other tests create the sessions they need themselves,
// apart from the log test, which also takes its sessions from createParties().
class CallManagerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        addUser(kCallerUserId);
        addUser(kCalleeUserId);
        addUser(kOutsiderUserId);
        // The callee of the push tests, which give it a different mix of sessions each time. The
        // scenarios don't involve it.
        addUser(4);
        startServer();
    }

    CallManager* manager() { return m_server->callManager(); }

    // A session with tokens and a key but no client connected, so a call can reach it only by
    // push.
    UserSession* createMobileSession(qint64 userId, const ClientType& clientType, const QString& deviceToken,
        const QString& voIpToken, const QByteArray& key)
    {
        return m_server->userSessionPool()->createUserSession(
            userId, generateUserSessionId(), clientType, deviceToken, voIpToken, key, true);
    }

    // Sessions of the parties, each with a client unless asked otherwise.
    void createParties(bool isCallerConnected = true)
    {
        // Indexed by Party, so the order must follow that enum. User 2 appears twice because the
        // callee has two sessions.
        const qint64 userIds[kPartyCount] = { kCallerUserId, kCalleeUserId, kCalleeUserId, kOutsiderUserId };
        for (int party = 0; party < kPartyCount; ++party) {
            m_sessions[party] = createSession(userIds[party]);
            // An unconnected caller keeps a null entry in m_clients, which received() reports as
            // an empty list.
            if (party != Caller || isCallerConnected) {
                m_clients[party] = &connectClientOf(m_sessions[party]);
            }
        }
    }

    // The wall clock moves by ms, the green timers by one period of the manager: a minute on
    // the green clock would let the connections' ping time-out end the sessions.
    static void advance(qint64 ms)
    {
        // The wall clock goes first, so that the tick released by the green clock already sees the
        // new time. With wait(60000) the wall clock moves a minute while the green clock moves
        // just one tick interval.
        FrozenUtcClock::advance(ms);
        tcp_test::FrozenGreenClock::advance(CallManager::kTickIntervalMs);
        // A failed ASSERT leaves only this function; the scenario's remaining steps still run.
        ASSERT_TRUE(tcp_test::waitForGreenTick());
    }

    void run(const Step& step)
    {
        UserSession* session = m_sessions[step.party];
        switch (step.act) {
        case Act::Start:
            EXPECT_EQ(manager()->startCall(session, kCallId, kRoomId, kCalleeUserId), step.result);
            break;
        case Act::Accept:
            EXPECT_EQ(manager()->acceptCall(session, kCallId), step.result);
            break;
        case Act::End:
            manager()->endCall(session, kCallId);
            break;
        case Act::EndSession:
            // The pointer in m_sessions is not cleared, so no later step of the scenario may let
            // this party act. Its client gets disconnected, which received() allows for.
            delete session;
            break;
        case Act::Wait:
            advance(step.ms);
            break;
        }
    }

    // Turns a message into the short text the scenario lists use. If an event carries a wrong
    // call, room or caller id, its full text is returned instead, so the comparison fails and
    // shows the wrong value. The casts rely on the type checked by the switch.
    static QString describe(const client_server_protocol::NetworkMessage& message)
    {
        switch (message.type().value()) {
        case NetworkMessageType::IncomingCallEvent: {
            const auto& event = static_cast<const IncomingCallEvent&>(message);
            const bool isRight
                = event.callId() == kCallId && event.roomId() == kRoomId && event.callerUserId() == kCallerUserId;
            return isRight ? QStringLiteral("Incoming") : event.toString();
        }
        case NetworkMessageType::CallAcceptedEvent: {
            const auto& event = static_cast<const CallAcceptedEvent&>(message);
            return event.callId() == kCallId ? QStringLiteral("Accepted") : event.toString();
        }
        case NetworkMessageType::CallEndedEvent: {
            const auto& event = static_cast<const CallEndedEvent&>(message);
            return event.callId() == kCallId ? QStringLiteral("Ended ") + event.reason().name() : event.toString();
        }
        default:
            return message.type().name();
        }
    }

    // Everything the party's client has received: a marker sent last makes sure nothing is
    // still on its way. A party whose session ended is read once its client is disconnected.
    QStringList received(Party party)
    {
        Client* client = m_clients[party];
        if (client == nullptr) {
            return {};
        }
        // No marker can be sent without a connection. The disconnect takes its place, as nothing
        // more can arrive after it.
        if (client->connection.isNull()) {
            EXPECT_TRUE(client->client->waitForDisconnected());
        } else {
            // Messages of one connection arrive in the order they were sent, so once the ping is
            // the last payload, every event sent before it is there too. Without it, an event that
            // is still under way would go unnoticed and an expected empty list would prove
            // nothing.
            client->connection->sendToClient(tcp_test::ping(kMarkerRequestId));
            EXPECT_TRUE(runUntil([client] {
                if (client->client->payloads.isEmpty()) {
                    return false;
                }
                const auto last = tcp_test::TestClient::decode(client->client->payloads.last());
                return last != nullptr && last->type() == NetworkMessageType::PingRequest;
            }));
        }
        QStringList texts;
        for (const QByteArray& payload : client->client->payloads) {
            const auto message = tcp_test::TestClient::decode(payload);
            if (message == nullptr) {
                // Kept in the list, so that a broken payload fails the comparison instead of
                // disappearing.
                texts.append(QStringLiteral("undecodable"));
            } else if (message->type() != NetworkMessageType::PingRequest) {
                // Pings are left out by type, which drops the marker along with any other ping
                // request.
                texts.append(describe(*message));
            }
        }
        return texts;
    }

    QStringList callStates() const
    {
        // Indexed by the number of the call's state, so the names must be in the order of that
        // enum, and a new state needs a name here.
        static const char* const kNames[] = { "Ringing", "Accepted", "Ended" };
        QStringList states;
        for (const Call& call : m_server->callManager()->calls()) {
            states.append(QString::fromLatin1(kNames[int(call.state())]));
        }
        return states;
    }

    // Created with the fixture, before SetUp() starts the server. No code here reads it: advance()
    // moves the clock through the static function.
    FrozenUtcClock m_utcClock;
    // Both arrays are indexed by Party and stay null until createParties() fills them, so tests
    // that make their own sessions can't use run() or received().
    UserSession* m_sessions[kPartyCount] = {};
    Client* m_clients[kPartyCount] = {};
};

class CallScenarioTest : public CallManagerTest, public ::testing::WithParamInterface<Scenario> { };

// The clients are read only after all steps have run. Each list therefore proves the order within
// one client, not the order between clients.
TEST_P(CallScenarioTest, EachPartyHearsWhatConcernsIt)
{
    const Scenario& scenario = GetParam();
    createParties(scenario.isCallerConnected);
    for (const Step& step : scenario.steps) {
        run(step);
    }
    EXPECT_EQ(received(Caller), scenario.caller);
    EXPECT_EQ(received(CalleeFirst), scenario.calleeFirst);
    EXPECT_EQ(received(CalleeSecond), scenario.calleeSecond);
    EXPECT_EQ(received(Outsider), QStringList());
    EXPECT_EQ(callStates(), scenario.calls);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Calls, CallScenarioTest, ::testing::ValuesIn(kScenarios),
    [](const testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

// Installs a push builder that records each request in m_pushes, so the tests can check which
// sessions were rung by push and with what data.
class CallPushTest : public CallManagerTest {
protected:
    void SetUp() override
    {
        CallManagerTest::SetUp();
        manager()->setCallPushNotificationBuilder(
            [this](const ClientType& clientType, Engine* engine, const QString& pushToken, const QByteArray& callId,
                qint64 roomId, qint64 callerUserId, qint64 calleeUserId, bool isSignedByProduction,
                const QByteArray& key) {
                EXPECT_EQ(engine, m_engine.get());
                CallPushNotification notification;
                notification.clientType = clientType;
                notification.callId = callId;
                // Holds whichever token the manager picked, so the tests can tell a device token
                // from a call token.
                notification.deviceToken = pushToken;
                notification.callerUserId = callerUserId;
                notification.calleeUserId = calleeUserId;
                notification.roomId = roomId;
                notification.isClientSignedByProductionCertificate = isSignedByProduction;
                notification.encryptionKey = key;
                m_pushes.append(notification);
                return notification;
            });
    }

    QList<CallPushNotification> m_pushes;
};

// User 4 has four sessions: one connected, an iOS one, an Android one and one with neither
// connection nor token. The connected one gets the event itself, the two mobile ones a push, and
// the last is passed over without making the call fail.
TEST_F(CallPushTest, SessionsWithoutAConnectionRingByPushToTheirCallToken)
{
    UserSession* caller = createSession(kCallerUserId);
    connectClientOf(caller);
    Client& desktop = connectClientOf(createSession(4));
    createMobileSession(4, ClientType::iOS, QStringLiteral("ios-device"), QStringLiteral("ios-voip"), "k1");
    createMobileSession(4, ClientType::Android, QStringLiteral("android-device"), QStringLiteral("unused"), "k2");
    createSession(4); // no connection, no token: not reachable, and no harm

    ASSERT_TRUE(manager()->startCall(caller, kCallId, kRoomId, 4));

    ASSERT_EQ(m_pushes.size(), 2);
    QStringList tokens;
    for (const CallPushNotification& push : m_pushes) {
        tokens.append(push.deviceToken);
        EXPECT_EQ(push.callId, kCallId);
        EXPECT_EQ(push.roomId, kRoomId);
        EXPECT_EQ(push.callerUserId, kCallerUserId);
        EXPECT_EQ(push.calleeUserId, 4);
        EXPECT_TRUE(push.isClientSignedByProductionCertificate);
        // Checks that each push carries the key of its own session and not that of the other one.
        EXPECT_EQ(push.encryptionKey, push.clientType == ClientType::iOS ? "k1" : "k2");
    }
    // Sorted because the test doesn't depend on the order in which the sessions are rung. iOS is
    // expected with its VoIP token, Android with its device token.
    tokens.sort();
    EXPECT_EQ(tokens, (QStringList { "android-device", "ios-voip" }));
    ASSERT_TRUE(desktop.client->waitForPayloads(1));
    EXPECT_EQ(describe(*tcp_test::TestClient::decode(desktop.client->payloads.first())), "Incoming");
}

TEST_F(CallPushTest, ACallThatReachesNoSessionIsNotKept)
{
    UserSession* caller = createSession(kCallerUserId);
    // User 4 has no session at all yet. The second attempt below fails for another reason: there
    // are sessions, but one has no token and the Android one has only a VoIP token, which isn't
    // used for Android.
    EXPECT_FALSE(manager()->startCall(caller, kCallId, kRoomId, 4));
    createSession(4);
    createMobileSession(4, ClientType::Android, QString(), QStringLiteral("voip-of-no-use"), QByteArray());
    EXPECT_FALSE(manager()->startCall(caller, kCallId, kRoomId, 4));
    EXPECT_TRUE(m_pushes.isEmpty());
    EXPECT_TRUE(manager()->calls().isEmpty());
}

// The same kind of session that rings in the push test is out of reach here, since no builder is
// installed. The call is refused, with exactly one warning.
TEST_F(CallManagerTest, WithoutAPushBuilderOnlyConnectedSessionsRing)
{
    UserSession* caller = createSession(kCallerUserId);
    createMobileSession(4, ClientType::iOS, QString(), QStringLiteral("voip"), QByteArray());
    LogCapture log;
    EXPECT_FALSE(manager()->startCall(caller, kCallId, kRoomId, 4));
    EXPECT_EQ(log.texts(QtWarningMsg).size(), 1);
}

TEST_F(CallManagerTest, LogsNameTheCallAndTheSessionsInHex)
{
    // The caller is left without a connection on purpose, so that telling it about the decline
    // fails and logs the warning checked below. Starting the call works all the same.
    createParties(false);
    const QString callId = QString::fromLatin1(kCallId.toHex());
    const QString callerSession = QString::fromLatin1(m_sessions[Caller]->userSessionId().toHex());
    ASSERT_TRUE(manager()->startCall(m_sessions[Caller], kCallId, kRoomId, kCalleeUserId));
    // Capturing begins after the call has started, so messages from startCall() can't upset the
    // exact comparison of warnings.
    LogCapture log;
    manager()->endCall(m_sessions[CalleeFirst], kCallId);
    manager()->endCall(m_sessions[CalleeFirst], "unknown");
    EXPECT_TRUE(
        log.texts().contains(QStringLiteral("End call command received\n  callId: %1\n  userId: 2, session: %2\n")
                                 .arg(callId, QString::fromLatin1(m_sessions[CalleeFirst]->userSessionId().toHex()))));
    // The warning names the caller's session, which should have been told, while the command entry
    // above names the callee's session that declined. As this is the complete list of warnings,
    // the unknown call id must be logged at another level.
    EXPECT_EQ(log.texts(QtWarningMsg),
        QStringList { QStringLiteral(
            "Unable to send CallEndedEvent (connection not found)\n  callId:  %1\n  reason:  Declined\n  session: %2\n")
                          .arg(callId, callerSession) });
    // The id is logged as the hex of its bytes: "unknown" is 75 6e 6b 6e 6f 77 6e.
    EXPECT_TRUE(log.texts().contains(QStringLiteral("Call not found\n  callId: 756e6b6e6f776e\n")));
}

} // namespace call_manager_test
