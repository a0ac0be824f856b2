// Local login: every status, the connection's binding and UDP key, mobile session reuse, and
// the refusals that must leave no session behind, a second login on a bound connection among them.
#include "ProcessorTestFixture.h"

#include "DirectoryServerOptions.h"
#include "EventLoopWait.h"
#include "LogCapture.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "RequestHandler.h"
#include "RequestHandlerFactory.h"
#include "ServerPropertyEngine.h"
#include "UdpCryptKeyChangedEvent.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserValueBounds.h"
#include "handlers/login/LoginViaDirectoryServerRoutine.h"

#include <QTcpServer>

#include <map>

namespace login_test {

using namespace processor_test;
using namespace client_server_protocol;

constexpr qint64 kUser = 2;
const QString kPassword = QStringLiteral("Secret-1");

LoginRequest login(const QString& userName, const QString& password, const ClientType& clientType = ClientType::Windows,
    const QString& deviceToken = QString())
{
    return LoginRequest(17, userName, password, clientType, deviceToken, false);
}

class LoginTest : public ProcessorTest {
protected:
    void SetUp() override
    {
        ProcessorTest::SetUp();
        addUserWithPassword(kUser, kPassword);
        addUserWithPassword(3, kPassword, UserStatus::Suspended);
        addUserWithPassword(4, kPassword, UserStatus::DeletionInProgress);
        endTurn();
    }

    // The login response and whatever else arrives with it.
    QList<QSharedPointer<NetworkMessage>> logIn(Client& client, const LoginRequest& request, int count)
    {
        return exchange(client, request, count);
    }

    int sessionCount() const { return m_server->userSessionPool()->userSessionCount(); }
};

struct StatusCase {
    const char* name;
    QString userName;
    QString password;
    LoginResponseStatus status;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoginStatusTest : public LoginTest, public ::testing::WithParamInterface<StatusCase> { };

const StatusCase kStatusCases[] = {
    { "Password", QStringLiteral("user2"), kPassword, LoginResponseStatus::Success },
    { "StoredHashAsPassword", QStringLiteral("user2"), User::passwordHashFromPassword(kPassword),
        LoginResponseStatus::Success },
    { "NoSuchUser", QStringLiteral("nobody"), kPassword, LoginResponseStatus::NoSuchUserError },
    { "UserNameIsCaseSensitive", QStringLiteral("USER2"), kPassword, LoginResponseStatus::NoSuchUserError },
    { "WrongPassword", QStringLiteral("user2"), QStringLiteral("wrong"), LoginResponseStatus::InvalidPasswordError },
    { "PasswordIsCaseSensitive", QStringLiteral("user2"), kPassword.toUpper(),
        LoginResponseStatus::InvalidPasswordError },
    { "SuspendedEvenWithRightPassword", QStringLiteral("user3"), kPassword,
        LoginResponseStatus::AccountIsNotActiveError },
    { "BeingDeleted", QStringLiteral("user4"), kPassword, LoginResponseStatus::AccountIsNotActiveError },
};

TEST_P(LoginStatusTest, AnswersTheStatusAndBindsOnlyOnSuccess)
{
    const StatusCase& c = GetParam();
    Client& client = connectClient();
    const bool isSuccess = c.status == LoginResponseStatus::Success;
    // A success brings the session's UDP key right after the response.
    const auto messages = logIn(client, login(c.userName, c.password), isSuccess ? 2 : 1);
    ASSERT_GE(messages.size(), 1);
    ASSERT_EQ(messages.first()->type(), NetworkMessageType::LoginResponse);
    const auto& response = static_cast<const LoginResponse&>(*messages.first());
    EXPECT_EQ(response.requestId(), 17);
    EXPECT_FALSE(response.error().isError());
    EXPECT_EQ(response.status(), c.status);
    EXPECT_FALSE(response.isCloudModeEnabled());
    if (!isSuccess) {
        EXPECT_TRUE(response.userSessionId().isEmpty());
        EXPECT_EQ(response.userId(), -1);
        runFor(50);
        EXPECT_EQ(relevantSince(client, 0).size(), 1);
        EXPECT_EQ(sessionCount(), 0);
        EXPECT_TRUE(client.connection->userSessionId().isEmpty());
        return;
    }
    EXPECT_EQ(response.userId(), kUser);
    ASSERT_EQ(response.userSessionId().size(), 32);
    EXPECT_EQ(client.connection->userSessionId(), response.userSessionId());
    UserSession* session = m_server->userSessionPool()->findByUserSessionId(response.userSessionId());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->userId(), kUser);
    ASSERT_EQ(messages.size(), 2);
    ASSERT_EQ(messages.at(1)->type(), NetworkMessageType::UdpCryptKeyChangedEvent);
    EXPECT_EQ(static_cast<const UdpCryptKeyChangedEvent&>(*messages.at(1)).udpCryptKey(), session->udpCryptKey());
}

INSTANTIATE_TEST_SUITE_P(Cases, LoginStatusTest, ::testing::ValuesIn(kStatusCases),
    [](const ::testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

struct ReuseCase {
    const char* name;
    ClientType clientType;
    QString firstToken;
    QString secondToken;
    bool isReused;
};

void PrintTo(const ReuseCase& c, std::ostream* os)
{
    *os << c.name;
}

class MobileReuseTest : public LoginTest, public ::testing::WithParamInterface<ReuseCase> { };

const ReuseCase kReuseCases[] = {
    { "AndroidSameToken", ClientType::Android, QStringLiteral("t1"), QStringLiteral("t1"), true },
    { "IosSameToken", ClientType::iOS, QStringLiteral("t1"), QStringLiteral("t1"), true },
    { "AndroidBothTokensEmpty", ClientType::Android, QString(), QString(), true },
    { "AndroidOtherToken", ClientType::Android, QStringLiteral("t1"), QStringLiteral("t2"), false },
    { "WindowsAlwaysNew", ClientType::Windows, QStringLiteral("t1"), QStringLiteral("t1"), false },
    { "WebAlwaysNew", ClientType::Web, QString(), QString(), false },
};

TEST_P(MobileReuseTest, AMobileDeviceFindsItsSessionAgain)
{
    const ReuseCase& c = GetParam();
    const auto first = logIn(connectClient(), login(QStringLiteral("user2"), kPassword, c.clientType, c.firstToken), 1);
    const auto second
        = logIn(connectClient(), login(QStringLiteral("user2"), kPassword, c.clientType, c.secondToken), 1);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    const QByteArray firstId = static_cast<const LoginResponse&>(*first.first()).userSessionId();
    const QByteArray secondId = static_cast<const LoginResponse&>(*second.first()).userSessionId();
    EXPECT_EQ(firstId == secondId, c.isReused);
    EXPECT_EQ(sessionCount(), c.isReused ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, MobileReuseTest, ::testing::ValuesIn(kReuseCases),
    [](const ::testing::TestParamInfo<ReuseCase>& param) { return std::string(param.param.name); });

// The token stays with the session and its stored snapshot: one past its bound fails the login
// as any failed login reads, one at it is kept.
TEST_F(LoginTest, ADeviceTokenPastItsBoundFailsTheLoginAndOneAtItIsKept)
{
    const auto answerTo = [this](qsizetype tokenLength) {
        const auto messages = logIn(connectClient(),
            login(QStringLiteral("user2"), kPassword, ClientType::Android, QString(tokenLength, QLatin1Char('t'))), 1);
        EXPECT_FALSE(messages.isEmpty());
        return messages.isEmpty() ? LoginResponse() : static_cast<const LoginResponse&>(*messages.first());
    };
    const LoginResponse refused = answerTo(user_value_bounds::kMaxDeviceTokenLength + 1);
    EXPECT_EQ(refused.status(), LoginResponseStatus::UnknownError);
    EXPECT_EQ(refused.userId(), -1);
    EXPECT_EQ(sessionCount(), 0);
    const LoginResponse accepted = answerTo(user_value_bounds::kMaxDeviceTokenLength);
    ASSERT_EQ(accepted.status(), LoginResponseStatus::Success);
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(accepted.userSessionId());
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->clientDeviceToken().size(), user_value_bounds::kMaxDeviceTokenLength);
}

// The connection is bound before the answer is on its way, so that whatever the client sends
// right after it, a frame only a session may send say, is judged by the session's rules.
TEST_F(LoginTest, TheConnectionIsBoundBeforeTheAnswerLeaves)
{
    Client& client = connectClient();
    QStringList steps;
    QObject::connect(client.connection, &TcpConnection::userSessionIdSet, [&] { steps.append("bound"); });
    QObject::connect(client.connection, &TcpConnection::sendToClientRequested, [&] { steps.append("sent"); });
    const auto messages = logIn(client, login(QStringLiteral("user2"), kPassword), 2);
    ASSERT_EQ(messages.size(), 2);
    ASSERT_EQ(messages.first()->type(), NetworkMessageType::LoginResponse);
    EXPECT_EQ(static_cast<const LoginResponse&>(*messages.first()).status(), LoginResponseStatus::Success);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.first(), QStringLiteral("bound")) << steps.join(' ').toStdString();
}

// A login on a connection that has a session is refused as a failed login: a session made for it
// would be held by no connection and, for a desktop client, never end. The connection keeps its
// session; nothing is created and nothing is logged above warning.
TEST_F(LoginTest, ALoginOnABoundConnectionIsRefusedAndCreatesNothing)
{
    addUserWithPassword(5, kPassword);
    endTurn();
    Client& client = connectClient();
    const auto first = logIn(client, login(QStringLiteral("user2"), kPassword), 2);
    ASSERT_EQ(first.size(), 2);
    const QByteArray boundId = client.connection->userSessionId();
    ASSERT_FALSE(boundId.isEmpty());

    LogCapture log;
    for (const QString& userName : { QStringLiteral("user2"), QStringLiteral("user5"), QStringLiteral("user2") }) {
        const auto second = logIn(client, login(userName, kPassword), 1);
        ASSERT_EQ(second.size(), 1);
        ASSERT_EQ(second.first()->type(), NetworkMessageType::LoginResponse);
        const auto& refused = static_cast<const LoginResponse&>(*second.first());
        EXPECT_EQ(refused.requestId(), 17);
        // The response carries no error item: the refusal reads as an unknown error.
        EXPECT_EQ(refused.status(), LoginResponseStatus::UnknownError);
        EXPECT_TRUE(refused.userSessionId().isEmpty());
        EXPECT_EQ(refused.userId(), -1);
    }
    EXPECT_EQ(sessionCount(), 1);
    EXPECT_EQ(client.connection->userSessionId(), boundId);
    EXPECT_TRUE(log.texts(QtCriticalMsg).isEmpty()) << log.texts(QtCriticalMsg).join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Login refused: the connection is already bound to a user session.")));
}

// An account at its bound of sessions: a new login ends the least recently used session that
// nothing holds; when every one is held it is refused as a failed login and creates nothing. A
// mobile device that finds its session again needs no room.
TEST_F(LoginTest, AtTheBoundALoginEndsASessionNothingHoldsOrIsRefused)
{
    UserSessionPool* pool = m_server->userSessionPool();
    UserSession* mobile = pool->createUserSession(
        kUser, generateUserSessionId(), ClientType::Android, QStringLiteral("device"), QString(), QByteArray(), false);
    pool->holdUserSession(mobile);
    QList<QPointer<UserSession>> web;
    for (int i = 1; i < UserSessionPool::kMaxUserSessionsPerUser; ++i) {
        web.append(pool->createUserSession(
            kUser, generateUserSessionId(), ClientType::Web, QString(), QString(), QByteArray(), false));
        pool->holdUserSession(web.last());
    }
    const int bound = UserSessionPool::kMaxUserSessionsPerUser;
    ASSERT_EQ(pool->liveUserSessionCountOfUser(kUser), bound);

    LogCapture log;
    const auto refused = logIn(connectClient(), login(QStringLiteral("user2"), kPassword), 1);
    ASSERT_EQ(refused.size(), 1);
    const auto& refusal = static_cast<const LoginResponse&>(*refused.first());
    EXPECT_EQ(refusal.status(), LoginResponseStatus::UnknownError);
    EXPECT_TRUE(refusal.userSessionId().isEmpty());
    EXPECT_EQ(refusal.userId(), -1);
    EXPECT_EQ(sessionCount(), bound);
    EXPECT_TRUE(log.texts(QtWarningMsg)
                    .join('\n')
                    .contains(QStringLiteral(
                        "Login of user \"user2\" refused: all its %1 sessions are held by live connections.")
                                  .arg(bound)))
        << log.texts().join('\n').toStdString();

    const auto reused
        = logIn(connectClient(), login(QStringLiteral("user2"), kPassword, ClientType::Android, "device"), 1);
    ASSERT_FALSE(reused.isEmpty());
    EXPECT_EQ(static_cast<const LoginResponse&>(*reused.first()).userSessionId(), mobile->userSessionId());

    pool->releaseUserSession(web[5]);
    pool->releaseUserSession(web[3]);
    const auto admitted = logIn(connectClient(), login(QStringLiteral("user2"), kPassword), 2);
    ASSERT_FALSE(admitted.isEmpty());
    EXPECT_EQ(static_cast<const LoginResponse&>(*admitted.first()).status(), LoginResponseStatus::Success);
    ASSERT_TRUE(runUntil([&] { return web[5].isNull(); }));
    EXPECT_FALSE(web[3].isNull());
    EXPECT_EQ(sessionCount(), bound);
}

TEST_F(LoginTest, AClientThatLeavesBeforeItsLoginBeginsGetsNoSession)
{
    Client& client = connectClient();
    QPointer<RequestHandler> handler = network_message_processor_impl::createPreLoginRequestHandler(
        login(QStringLiteral("user2"), kPassword), m_server.get(), client.connection->connectionId());
    ASSERT_NE(handler, nullptr);
    handler->start();
    // The login waits for the next turn; the connection goes first.
    delete client.connection.data();
    ASSERT_TRUE(runUntil([&] { return handler.isNull(); }));
    EXPECT_EQ(sessionCount(), 0);
}

TEST_F(LoginTest, WithDirectoryLoginOnLocalAccountsStayLocalAndUnknownNamesGoToTheDirectory)
{
    DirectoryServerOptions options = DirectoryServerOptions::defaultOptions();
    options = DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), 1), false, QString(), QString(),
        QString(), QString(), false, 3600000, options.fieldMapping());
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(options);
    endTurn();

    const auto local = logIn(connectClient(), login(QStringLiteral("user2"), kPassword), 1);
    ASSERT_FALSE(local.isEmpty());
    EXPECT_EQ(static_cast<const LoginResponse&>(*local.first()).status(), LoginResponseStatus::Success);

    const auto unknown = logIn(connectClient(), login(QStringLiteral("nobody"), kPassword), 1);
    ASSERT_FALSE(unknown.isEmpty());
    EXPECT_EQ(static_cast<const LoginResponse&>(*unknown.first()).status(),
        LoginResponseStatus::DirectoryServerUnavailableError);
}

// A directory that takes connections and never answers, as a stuck directory process does.
class SilentDirectory {
public:
    SilentDirectory()
    {
        m_server.setMaxPendingConnections(1 << 20);
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (m_server.nextPendingConnection() != nullptr) {
                ++m_accepted;
            }
        });
    }
    int accepted() const { return m_accepted; }
    DirectoryServerOptions options() const
    {
        return DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), m_server.serverPort()), false,
            QStringLiteral("cn=reader"), QStringLiteral("pw"), QStringLiteral("ou=people"), QStringLiteral("uid"),
            false, 3600000, DirectoryServerOptions::defaultOptions().fieldMapping());
    }

private:
    QTcpServer m_server;
    int m_accepted = 0;
};

// A login that waits for the directory holds connections to it: a connection has one login in
// progress at most, and a further one is refused at once as a failed login, be it for the
// directory or a local account. Other connections log in meanwhile, and the connection may log
// in again once its login is answered.
TEST_F(LoginTest, AConnectionHasOneLoginInProgressAndFurtherOnesAreRefusedAtOnce)
{
    SilentDirectory directory;
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(directory.options());
    endTurn();
    Client& client = connectClient();
    client.client->sendMessage(
        LoginRequest(1, QStringLiteral("nobody"), kPassword, ClientType::Windows, QString(), false));
    ASSERT_TRUE(runUntil([&] { return directory.accepted() == 1; }, kGenerousWaitMs));

    LogCapture log;
    for (const QString& userName : { QStringLiteral("somebody"), QStringLiteral("user2") }) {
        const auto refused = answerTo<LoginResponse>(client, login(userName, kPassword));
        EXPECT_EQ(refused.requestId(), 17);
        EXPECT_EQ(refused.status(), LoginResponseStatus::UnknownError);
        EXPECT_TRUE(refused.userSessionId().isEmpty());
        EXPECT_EQ(refused.userId(), -1);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Login refused: a login on the connection is in progress already.")));
    EXPECT_EQ(directory.accepted(), 1);
    EXPECT_EQ(sessionCount(), 0);
    const auto other = logIn(connectClient(), login(QStringLiteral("user2"), kPassword), 1);
    ASSERT_FALSE(other.isEmpty());
    EXPECT_EQ(static_cast<const LoginResponse&>(*other.first()).status(), LoginResponseStatus::Success);

    // A change of the directory options answers the waiting login.
    const int before = int(client.client->payloads.size());
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions::defaultOptions());
    endTurn();
    Messages answered;
    ASSERT_TRUE(runUntil([&] {
        client.client->waitForPayloads(before + 1, 20);
        answered = relevantSince(client, before);
        return !answered.isEmpty();
    }));
    ASSERT_EQ(answered.first()->type(), NetworkMessageType::LoginResponse);
    const auto& first = static_cast<const LoginResponse&>(*answered.first());
    EXPECT_EQ(first.requestId(), 1);
    EXPECT_EQ(first.status(), LoginResponseStatus::DirectoryServerUnavailableError);
    const auto again = logIn(client, login(QStringLiteral("user2"), kPassword), 2);
    ASSERT_FALSE(again.isEmpty());
    EXPECT_EQ(static_cast<const LoginResponse&>(*again.first()).status(), LoginResponseStatus::Success);
}

// Directory logins in progress together are bounded, whatever connection (or none, as on the web)
// they come from: those past the bound wait without a connection of their own, one past the
// waiting bound is refused at once as a directory that cannot take it now, and logins are taken
// again as those in progress end.
TEST_F(LoginTest, DirectoryLoginsInProgressAreBoundedThenWaitThenAreRefusedAtOnce)
{
    using network_message_processor_impl::LoginViaDirectoryServerRoutine;
    SilentDirectory directory;
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(directory.options());
    endTurn();
    std::map<qint32, LoginResponseStatus> answers;
    const auto startLogin = [&](qint32 requestId) {
        RequestHandler* handler = network_message_processor_impl::createPreLoginRequestHandler(
            LoginRequest(requestId, QStringLiteral("nobody"), kPassword, ClientType::Web, QString(), false),
            m_server.get(), QByteArray());
        ASSERT_NE(handler, nullptr);
        QObject::connect(handler, &RequestHandler::responseCreated, [&answers, requestId](Response* response) {
            answers.insert_or_assign(requestId, static_cast<const LoginResponse*>(response)->status());
            delete response;
        });
        handler->start();
    };
    const int bound = LoginViaDirectoryServerRoutine::kMaxInProgress;
    for (int i = 0; i < bound; ++i) {
        startLogin(100 + i);
    }
    ASSERT_TRUE(runUntil([&] { return directory.accepted() == bound; }, kGenerousWaitMs));
    const auto inProgressCount = [this] {
        // The routines go through the event loop, which the test's own level does not run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return LoginViaDirectoryServerRoutine::inProgressCount(m_server.get());
    };
    EXPECT_EQ(inProgressCount(), bound);

    const int waitingBound = LoginViaDirectoryServerRoutine::kMaxWaiting;
    for (int i = 0; i < waitingBound; ++i) {
        startLogin(1000 + i);
    }
    ASSERT_TRUE(runUntil(
        [&] { return LoginViaDirectoryServerRoutine::waitingCount(m_server.get()) == waitingBound; }, kGenerousWaitMs));
    LogCapture log;
    startLogin(1);
    ASSERT_TRUE(runUntil([&] { return answers.count(1) == 1; }));
    EXPECT_EQ(answers.at(1), LoginResponseStatus::DirectoryServerUnavailableError);
    EXPECT_EQ(answers.size(), 1);
    EXPECT_EQ(directory.accepted(), bound);
    EXPECT_EQ(inProgressCount(), bound);
    EXPECT_TRUE(log.texts(QtWarningMsg)
                    .contains(QStringLiteral("Login refused: %1 directory logins are in progress and %2 wait already.")
                                  .arg(bound)
                                  .arg(waitingBound)))
        << log.texts().join('\n').toStdString();

    // A change of the directory options ends those in progress and those waiting; the connections
    // go with them.
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions::defaultOptions());
    endTurn();
    ASSERT_TRUE(runUntil([&] { return int(answers.size()) == bound + waitingBound + 1; }));
    EXPECT_EQ(directory.accepted(), bound);
    for (const auto& [requestId, status] : answers) {
        EXPECT_EQ(status, LoginResponseStatus::DirectoryServerUnavailableError) << requestId;
    }
    ASSERT_TRUE(runUntil([&] { return inProgressCount() == 0; }));
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(directory.options());
    endTurn();
    startLogin(2);
    EXPECT_TRUE(runUntil([&] { return directory.accepted() == bound + 1; }, kGenerousWaitMs));
    EXPECT_EQ(answers.count(2), 0U);
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions::defaultOptions());
    endTurn();
    EXPECT_TRUE(runUntil([&] { return inProgressCount() == 0; }));
}

} // namespace login_test
