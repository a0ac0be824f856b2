// Handshake, ping, init-connection and logout over loopback clients of the server.
#include "ProcessorTestFixture.h"

#include "FlatSet.h"
#include "HandshakeRequest.h"
#include "HandshakeResponse.h"
#include "InitConnectionRequest.h"
#include "InitConnectionResponse.h"
#include "LogCapture.h"
#include "LogoutRequest.h"
#include "LogoutResponse.h"
#include "PingRequest.h"
#include "PingResponse.h"
#include "ServerErrorEvent.h"
#include "TcpSocketWorker.h"
#include "UserSessionExpirer.h"

#include <QDateTime>

namespace connection_handlers_test {

using namespace processor_test;
using namespace client_server_protocol;

class ConnectionHandlersTest : public ProcessorTest { };

HandshakeRequest handshake(qint32 requestId, qint32 version)
{
    return HandshakeRequest(requestId, version, HostPort(QStringLiteral("server"), 1), FlatSet<qint16>());
}

TEST_F(ConnectionHandlersTest, HandshakeStoresAnyVersionAndRefusesAllButTwentyOneInTheFullAnswer)
{
    Client& client = connectClient(false);
    const HandshakeResponse refused = answerTo<HandshakeResponse>(client, handshake(4, 20));
    EXPECT_EQ(refused.requestId(), 4);
    EXPECT_EQ(refused.error().errorCode(), ResponseErrorCode::CommonError);
    EXPECT_EQ(refused.error().errorText(),
        QStringLiteral("Unsupported protocol version provided by client: 20; while server expects protocol version "
                       "from 21 to 21"));
    EXPECT_EQ(refused.minProtocolVersionSupportedByServer(), 21);
    EXPECT_EQ(refused.maxProtocolVersionSupportedByServer(), 21);
    EXPECT_TRUE(refused.redirectHostPort().isNull());
    EXPECT_EQ(refused.pelgarServerId().size(), 16);
    const FlatSet<qint16>& types = refused.networkMessageTypesSupportedByServer();
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.first(), 0);
    EXPECT_EQ(types.last(), 32512);
    EXPECT_EQ(client.connection->clientProtocolVersion(), 20);

    // A second handshake overwrites the version; the identity stays.
    const HandshakeResponse accepted = answerTo<HandshakeResponse>(client, handshake(5, 21));
    EXPECT_FALSE(accepted.error().isError());
    EXPECT_EQ(accepted.pelgarServerId(), refused.pelgarServerId());
    EXPECT_EQ(client.connection->clientProtocolVersion(), 21);
}

TEST_F(ConnectionHandlersTest, ServerIdSurvivesARestartOverTheSameStorage)
{
    const QByteArray first = answerTo<HandshakeResponse>(connectClient(false), handshake(1, 21)).pelgarServerId();
    stopServer();
    closeEngine();
    openEngine();
    startServerWithProcessor();
    EXPECT_EQ(answerTo<HandshakeResponse>(connectClient(false), handshake(1, 21)).pelgarServerId(), first);
}

TEST_F(ConnectionHandlersTest, PingEchoesTheClientClockAndKeepsRoundTripsOfSessionsOnly)
{
    addUser(2);
    endTurn();
    LogCapture log;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const PingResponse anonymous = answerTo<PingResponse>(connectClient(), PingRequest(9, 123456, 40));
    EXPECT_EQ(anonymous.requestId(), 9);
    EXPECT_EQ(anonymous.clientTimestampUtcInMillis(), 123456);
    EXPECT_GE(anonymous.serverTimestampUtcInMillis(), before);
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty());

    UserSession* session = createSession(2);
    Client& client = connectClientOf(session);
    for (int i = 0; i < 65; ++i) {
        answerTo<PingResponse>(client, PingRequest(i, 1, qint16(i)));
    }
    // The socket worker answers pings at once and reports their round trips later, but always
    // before the connection's next message is handled.
    answerTo<HandshakeResponse>(client, handshake(100, 21));
    ASSERT_EQ(session->pingTimes().times().size(), 64);
    EXPECT_EQ(session->pingTimes().times().first(), 1);
    EXPECT_EQ(session->pingTimes().times().last(), 64);

    // Without a next message, once the report period is over.
    answerTo<PingResponse>(client, PingRequest(200, 1, 77));
    // The worker arms its report timer after the answer has gone: the clock is moved on until the
    // report comes, not once, which could be before the timer is armed.
    EXPECT_TRUE(
        tcp_test::FrozenGreenClock::advanceUntil(tcp_connection_impl::TcpSocketWorker::kAnsweredPingsReportMsec + 100,
            [&] { return session->pingTimes().times().last() == 77; }));
    EXPECT_EQ(session->pingTimes().times().size(), 64);
}

// A ping the socket worker answers is activity of its session as a message handled here is: a
// mobile client that only pings keeps its session, and its last activity is what the session's
// stored snapshot says.
TEST_F(ConnectionHandlersTest, APingTheWorkerAnswersIsActivityOfItsSession)
{
    addUser(2);
    endTurn();
    UserSession* session = createSession(2, ClientType::Android, QStringLiteral("device"));
    const qint64 created = session->userSessionExpirer()->lastActivityUtcMillis();
    Client& client = connectClientOf(session);
    ASSERT_TRUE(runUntil([&] { return QDateTime::currentMSecsSinceEpoch() > created; }));
    answerTo<PingResponse>(client, PingRequest(1, 1, 30));
    EXPECT_TRUE(
        tcp_test::FrozenGreenClock::advanceUntil(tcp_connection_impl::TcpSocketWorker::kAnsweredPingsReportMsec + 100,
            [&] { return session->pingTimes().times().size() == 1; }));
    EXPECT_GT(session->userSessionExpirer()->lastActivityUtcMillis(), created);
}

TEST_F(ConnectionHandlersTest, PingOfAConnectionWhoseSessionIsGoneIsAnsweredAndLogged)
{
    Client& client = connectClient();
    // A connection keeps its session id after the session has gone.
    client.connection->setUserSessionId(QByteArray(32, 'x'));
    LogCapture log;
    answerTo<PingResponse>(client, PingRequest(1, 1, 1));
    EXPECT_TRUE(tcp_test::FrozenGreenClock::advanceUntil(
        tcp_connection_impl::TcpSocketWorker::kAnsweredPingsReportMsec + 100, [&] {
            return log.texts(QtCriticalMsg)
                .contains(
                    QStringLiteral("UserSession not found by userSessionId=") + QString(QByteArray(32, 'x').toHex()));
        }));
}

TEST_F(ConnectionHandlersTest, InitConnectionBindsOnlyToALiveSession)
{
    addUser(2);
    endTurn();
    UserSession* session = createSession(2);
    Client& client = connectClient();
    EXPECT_EQ(answerTo<InitConnectionResponse>(client, InitConnectionRequest(1, QByteArray())).status(),
        InitConnectionResponse::UserSessionNotFound);
    EXPECT_EQ(answerTo<InitConnectionResponse>(client, InitConnectionRequest(2, QByteArray(32, 'q'))).status(),
        InitConnectionResponse::UserSessionNotFound);
    EXPECT_TRUE(client.connection->userSessionId().isEmpty());

    const InitConnectionResponse bound
        = answerTo<InitConnectionResponse>(client, InitConnectionRequest(3, session->userSessionId()));
    EXPECT_EQ(bound.requestId(), 3);
    EXPECT_EQ(bound.status(), InitConnectionResponse::Success);
    EXPECT_EQ(client.connection->userSessionId(), session->userSessionId());

    // Bound already: still a success, the binding stays and the connection logs the refusal.
    LogCapture log;
    EXPECT_EQ(answerTo<InitConnectionResponse>(client, InitConnectionRequest(4, session->userSessionId())).status(),
        InitConnectionResponse::Success);
    EXPECT_EQ(client.connection->userSessionId(), session->userSessionId());
    EXPECT_FALSE(log.texts(QtCriticalMsg).isEmpty());
}

TEST_F(ConnectionHandlersTest, LogoutEndsTheSessionAfterItsResponse)
{
    addUser(2);
    endTurn();
    UserSession* session = createSession(2);
    const QByteArray sessionId = session->userSessionId();
    Client& client = connectClientOf(session);
    const LogoutResponse response = answerTo<LogoutResponse>(client, LogoutRequest(6));
    EXPECT_EQ(response.requestId(), 6);
    EXPECT_FALSE(response.error().isError());
    EXPECT_TRUE(runUntil([&] { return m_server->userSessionPool()->findByUserSessionId(sessionId) == nullptr; }));
}

} // namespace connection_handlers_test
