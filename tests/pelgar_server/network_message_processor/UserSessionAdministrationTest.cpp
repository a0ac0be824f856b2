// Where an account is logged in, and sessions ended by their user or an administrator: the
// ended session's connections close.
#include "HandlerInboxFixture.h"

#include "DeleteUserSessionRequest.h"
#include "DeleteUserSessionResponse.h"
#include "ServerErrorEvent.h"
#include "UserSessionInfo.h"
#include "UserSessionInfosRequest.h"
#include "UserSessionInfosResponse.h"

namespace user_session_administration_test {

using namespace client_server_protocol;
using namespace handler_test;

// 127.0.0.1
constexpr quint32 kLoopback = 0x7f000001;

// Builds the request from its arguments as they are read from a client; userId is the account
// asked about, not the one asking.
UserSessionInfosRequest sessionsOf(qint64 userId)
{
    return readRequest<UserSessionInfosRequest>([&](ArgList& args) { args.appendInt64(userId); });
}

// A session is named by its hash, the same value that UserSessionInfo reports, and not by its
// session id.
DeleteUserSessionRequest deleteSession(const QByteArray& userSessionIdHash)
{
    return readRequest<DeleteUserSessionRequest>([&](ArgList& args) { args.appendByteArray(userSessionIdHash); });
}

// Alice with a desktop and a phone session, each with a loopback connection.
class UserSessionAdministrationTest : public handler_test::HandlerInboxTest {
protected:
    void SetUp() override
    {
        HandlerInboxTest::SetUp();
        addPeople();
        endTurn();
        m_desktop = createSession(kAlice, ClientType::Windows);
        m_desktopClient = &connectClientOf(m_desktop);
        m_phone = createSession(kAlice, ClientType::Android);
        m_phoneClient = &connectClientOf(m_phone);
    }

    // QPointer turns null when the session is deleted, which is how the tests see that it ended.
    // The Client pointers are plain addresses of clients the fixture keeps.
    QPointer<UserSession> m_desktop;
    QPointer<UserSession> m_phone;
    Client* m_desktopClient = nullptr;
    Client* m_phoneClient = nullptr;

    // The session's end as its clients see it: the session and its connections go.
    bool ends(const QPointer<UserSession>& session, const Client* client)
    {
        return runUntil([&] {
            // Objects given to deleteLater are deleted only when their DeferredDelete event is
            // delivered. It is sent here for all objects on each round, so that the pointers below
            // can turn null while the test is still running.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return session.isNull() && client->connection.isNull();
        });
    }
};

TEST_F(UserSessionAdministrationTest, AUserSeesEveryLiveSessionOfItsOwnNewestFirst)
{
    const auto answer = this->answer<UserSessionInfosResponse>(sessionsOf(kAlice), kAlice);
    expectError(answer.error(), {});
    EXPECT_EQ(answer.userId(), kAlice);
    // The request came through a third session of Alice's, made for it.
    const QList<UserSession*> sessions = m_server->userSessionPool()->userSessionsByUserId(kAlice);
    // Both sizes are asserted before the loop, which keeps at(i) within range in either list.
    ASSERT_EQ(answer.userSessionInfos().size(), 3);
    ASSERT_EQ(sessions.size(), 3);
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const UserSessionInfo& info = answer.userSessionInfos().at(i);
        // The answer has to follow the pool's order entry by entry, so the position counts as well
        // as the content.
        EXPECT_EQ(info.userSessionIdHash(), sessions.at(i)->userSessionIdHash());
        EXPECT_EQ(info.userSessionIdHash().size(), 16);
        EXPECT_EQ(info.userSessionCreatedUtcInMillis(), sessions.at(i)->createdUtcMillis());
        EXPECT_EQ(info.clientType(), sessions.at(i)->clientType());
    }
    // The pool's index can be used on the answer because the loop has just shown that both lists
    // run in step.
    const UserSessionInfo phone = answer.userSessionInfos().at(sessions.indexOf(m_phone.data()));
    EXPECT_EQ(phone.clientType(), ClientType::Android);
    EXPECT_EQ(phone.clientIpV4Address(), kLoopback);
}

TEST_F(UserSessionAdministrationTest, AnAdministratorSeesAnybodysSessionsAndAnAccountWithoutAnyHasNone)
{
    const auto alice = answer<UserSessionInfosResponse>(sessionsOf(kAlice), kAdmin);
    EXPECT_EQ(alice.userId(), kAlice);
    // Two and not three: the session made for this request belongs to the administrator.
    EXPECT_EQ(alice.userSessionInfos().size(), 2);
    // Bob exists but has no session, and kMissing is no user at all; both get an empty list
    // without an error.
    for (const qint64 userId : { kBob, kMissing }) {
        const auto none = answer<UserSessionInfosResponse>(sessionsOf(userId), kAdmin);
        expectError(none.error(), {});
        EXPECT_EQ(none.userId(), userId);
        EXPECT_TRUE(none.userSessionInfos().isEmpty());
    }
}

TEST_F(UserSessionAdministrationTest, AnotherUsersSessionsAreRefusedByTheGate)
{
    // The response has no room for a refusal: the gate answers with an error event.
    const auto answer = this->answer<ServerErrorEvent>(sessionsOf(kAlice), kBob);
    EXPECT_EQ(answer.explanation(), QStringLiteral("Permission denied."));
}

TEST_F(UserSessionAdministrationTest, AnUnknownHashChangesNothing)
{
    // The hash has the usual 16 bytes but belongs to no session. The answer reports no error, so a
    // client may ask again for a session that is already gone.
    expectError(answer<DeleteUserSessionResponse>(deleteSession(QByteArray(16, 'x')), kBob).error(), {});
    handler_test::Inbox::takeAllReceived(*m_desktopClient);
    EXPECT_FALSE(m_desktop.isNull());
    // Alice's two sessions and the one Bob's request came through.
    EXPECT_EQ(m_server->userSessionPool()->userSessionCount(), 3);
}

TEST_F(UserSessionAdministrationTest, AnotherUsersSessionSurvivesARequestWithoutAdministratorRights)
{
    // Unlike the session list, this response has an error field, so the refusal arrives in the
    // response itself and not as a ServerErrorEvent.
    expectError(answer<DeleteUserSessionResponse>(deleteSession(m_phone->userSessionIdHash()), kBob).error(),
        QStringLiteral("Permission denied."));
    handler_test::Inbox::takeAllReceived(*m_phoneClient);
    EXPECT_FALSE(m_phone.isNull());
    EXPECT_FALSE(m_phoneClient->connection.isNull());
}

TEST_F(UserSessionAdministrationTest, AUserEndsItsOtherSessionAndItsConnectionCloses)
{
    // The request comes through a session other than the phone's, so the asking connection is not
    // the one that closes.
    expectError(answer<DeleteUserSessionResponse>(deleteSession(m_phone->userSessionIdHash()), kAlice).error(), {});
    EXPECT_TRUE(ends(m_phone, m_phoneClient));
    // Only the session named by the hash ends; the user's others stay.
    EXPECT_FALSE(m_desktop.isNull());
}

TEST_F(UserSessionAdministrationTest, AnAdministratorEndsTheSessionOfASuspendedUser)
{
    // It is the asking administrator who is suspended here; Alice, whose session is ended, keeps
    // her status.
    m_engine->userEngine()->updateUser(m_engine->userEngine()->userByUserId(kAdmin).withStatus(UserStatus::Suspended));
    endTurn();
    // The gate lets only active users through; the stored flag is what the handler asks for.
    const auto answer = sendPastTheGate(deleteSession(m_desktop->userSessionIdHash()), kAdmin);
    ASSERT_NE(answer, nullptr);
    expectError(static_cast<const DeleteUserSessionResponse&>(*answer).error(), {});
    EXPECT_TRUE(ends(m_desktop, m_desktopClient));
}

TEST_F(UserSessionAdministrationTest, EndingTheSessionThatAsksAnswersBeforeItsConnectionCloses)
{
    // The request comes through the desktop session itself.
    const RequestAdmission admission
        = m_processor->admit(deleteSession(m_desktop->userSessionIdHash()), m_desktop->userSessionId());
    ASSERT_NE(admission.handler, nullptr);
    // Connected before start, since a handler may answer inside it. The answer goes out over the
    // very connection that is about to close, which the answer helper would not do because it asks
    // through a session of its own.
    QObject::connect(admission.handler, &RequestHandler::responseCreated, m_desktopClient->connection.data(),
        &TcpConnection::sendToClientWithDeletion);
    admission.handler->start();
    EXPECT_TRUE(ends(m_desktop, m_desktopClient));
    // The payloads are kept on the client's side and outlive the server's connection. They are
    // polled because the bytes may be read only after the connection has gone.
    EXPECT_TRUE(runUntil([&] {
        for (const QByteArray& payload : m_desktopClient->client->payloads) {
            const auto message = tcp_test::TestClient::decode(payload);
            // Other messages may have reached the client as well, so payloads that do not decode
            // or are of another type are passed over.
            if (message != nullptr && message->type() == DeleteUserSessionResponse::kType) {
                return !static_cast<const DeleteUserSessionResponse&>(*message).error().isError();
            }
        }
        return false;
    }));
}

} // namespace user_session_administration_test
