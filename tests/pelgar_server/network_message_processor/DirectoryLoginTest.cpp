// Directory login against a slapd started by the test: every outcome of the routine, and the
// accounts it may and may not write.
#include "HandlerTestFixture.h"

#include "DirectoryTestOptions.h"
#include "EventLoopWait.h"
#include "LoginRequest.h"
#include "LoginResponse.h"
#include "OpenFilesHeadroom.h"
#include "SlapdServer.h"
#include "handlers/login/LoginViaDirectoryServerRoutine.h"
#include "storage_impl/DaoContext.h"

#include <QElapsedTimer>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <iostream>
#include <optional>
#include <set>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace directory_login_test {

using namespace client_server_protocol;
using network_message_processor_impl::LoginViaDirectoryServerRoutine;

// Larger than a database page, so that storing it needs pages of its own.
const QString kBulky(6000, QLatin1Char('x'));

// Bulky as well, each value within the bound of a phone number.
QString bulkyPhoneNumbers()
{
    QString lines;
    for (int i = 0; i < 24; ++i) {
        lines += QStringLiteral("telephoneNumber: %1%2\n")
                     .arg(i, 2, 10, QLatin1Char('0'))
                     .arg(QString(250, QLatin1Char('7')));
    }
    return lines;
}

class DirectoryLoginTest : public handler_test::HandlerTest {
protected:
    void SetUp() override
    {
        if (!SlapdServer::isAvailable()) {
            GTEST_SKIP() << "slapd is not installed";
        }
        HandlerTest::SetUp();
        const QString seed = SlapdServer::personLdif("alice", "alice-pw", "givenName: Alice")
            + SlapdServer::personLdif("carol", "directory-pw") + SlapdServer::personLdif("bad name", "pw")
            + SlapdServer::personLdif("dup", "pw")
            + QStringLiteral("dn: cn=dup2,%1\nobjectClass: inetOrgPerson\ncn: dup2\nsn: x\nuid: dup\n\n")
                  .arg(SlapdServer::peopleDn())
            + SlapdServer::personLdif("bulky", "bulky-pw", bulkyPhoneNumbers());
        ASSERT_TRUE(m_directory.start(seed)) << m_directory.errorText().toStdString();
        // A local account that shares its name with a directory user.
        m_engine->userEngine()->createUser(User(50, QStringLiteral("carol"), User::passwordHashFromPassword("local-pw"),
            UserStatus::Active, false, UserProperties(), 1000, 1000));
        m_engine->serverPropertyEngine()->setDirectoryServerOptions(testDirectoryOptions(m_directory, false));
        endTurn();
    }

    // The routine's one answer.
    std::optional<LoginResponse> logIn(
        const QString& userName, const QString& password, int timeoutMs = kGenerousWaitMs)
    {
        auto* routine = new LoginViaDirectoryServerRoutine(
            LoginRequest(5, userName, password, ClientType::Windows, QString(), false), m_server.get());
        std::optional<LoginResponse> answer;
        int answers = 0;
        QObject::connect(
            routine, &LoginViaDirectoryServerRoutine::done, [&](const LoginResponse& response, UserSession*, bool) {
                answer = response;
                ++answers;
            });
        routine->start();
        EXPECT_TRUE(runUntil([&] { return answer.has_value(); }, timeoutMs));
        endTurn();
        EXPECT_LE(answers, 1);
        return answer;
    }

    User user(const QString& userName) { return m_engine->userEngine()->userByUserName(userName); }

    SlapdServer m_directory;
};

TEST_F(DirectoryLoginTest, AnswersEveryOutcomeWithItsStatus)
{
    const struct {
        const char* name;
        QString userName;
        QString password;
        LoginResponseStatus status;
    } cases[] = {
        { "right password", "alice", "alice-pw", LoginResponseStatus::Success },
        { "name in another letter case", "ALICE", "alice-pw", LoginResponseStatus::Success },
        { "wrong password", "alice", "wrong", LoginResponseStatus::DirectoryServerInvalidCredentialsError },
        // An empty password would bind unauthenticated, which the directory accepts.
        { "empty password", "alice", "", LoginResponseStatus::DirectoryServerInvalidCredentialsError },
        { "no such entry", "nobody", "x", LoginResponseStatus::NoSuchUserError },
        { "two entries", "dup", "pw", LoginResponseStatus::DirectoryServerDuplicateUsersError },
        { "name the server refuses", "bad name", "pw", LoginResponseStatus::DirectoryServerUnsupportedUserNameError },
        // The directory vouches for Carol, but the local account of that name keeps its own password.
        { "local account, directory password", "Carol", "directory-pw", LoginResponseStatus::InvalidPasswordError },
        { "local account, local password", "Carol", "local-pw",
            LoginResponseStatus::DirectoryServerInvalidCredentialsError },
    };
    for (const auto& c : cases) {
        const std::optional<LoginResponse> answer = logIn(c.userName, c.password);
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(answer->status(), c.status) << c.name;
        EXPECT_EQ(answer->requestId(), 5) << c.name;
        const User account = user(c.userName.toLower());
        if (c.status == LoginResponseStatus::Success) {
            EXPECT_EQ(answer->userId(), account.userId()) << c.name;
            EXPECT_FALSE(answer->userSessionId().isEmpty()) << c.name;
        } else {
            EXPECT_EQ(answer->userId(), -1) << c.name;
        }
    }
    const User alice = user("alice");
    EXPECT_TRUE(alice.properties().isUserFromDirectoryServer());
    EXPECT_EQ(alice.status(), UserStatus::Active);
    EXPECT_EQ(alice.properties().firstName(), "Alice");
    // The hash of the password the directory accepted: a later local check of it succeeds.
    EXPECT_EQ(alice.passwordHash(), User::passwordHashFromPassword("alice-pw"));
    EXPECT_EQ(user("carol").passwordHash(), User::passwordHashFromPassword("local-pw"));
    EXPECT_FALSE(user("carol").properties().isUserFromDirectoryServer());
    EXPECT_TRUE(user("bad name").isNull());
    EXPECT_TRUE(user("ALICE").isNull());
}

TEST_F(DirectoryLoginTest, AWrongPasswordLeavesTheAccountUntouched)
{
    ASSERT_EQ(logIn("alice", "alice-pw")->status(), LoginResponseStatus::Success);
    const User before = user("alice");
    ASSERT_EQ(logIn("alice", "wrong")->status(), LoginResponseStatus::DirectoryServerInvalidCredentialsError);
    EXPECT_EQ(user("alice").passwordHash(), before.passwordHash());
    EXPECT_EQ(user("alice").lastModifiedUtcMillis(), before.lastModifiedUtcMillis());
}

TEST_F(DirectoryLoginTest, DirectoryTroublesAnswerWithoutHanging)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const DirectoryServerOptions good = testDirectoryOptions(m_directory, false);
    const auto at = [&](quint16 port, const QString& adminPassword) {
        return DirectoryServerOptions(true, HostPort(QStringLiteral("127.0.0.1"), port), false, good.adminDn(),
            adminPassword, good.baseDnForUserAuth(), good.attrNameForUserAuth(), false, 60000, good.fieldMapping());
    };
    const struct {
        const char* name;
        DirectoryServerOptions options;
        LoginResponseStatus status;
        int timeoutMs;
    } cases[] = {
        { "administrator refused", at(m_directory.port(), "wrong"),
            LoginResponseStatus::DirectoryServerMisconfigurationError, 30000 },
        { "nobody listening", at(1, good.adminPassword()), LoginResponseStatus::DirectoryServerUnavailableError,
            30000 },
        // Accepts the connection and never answers: the login gives up after its overall time-out.
        { "server that never answers", at(silent.serverPort(), good.adminPassword()),
            LoginResponseStatus::DirectoryServerUnavailableError,
            LoginViaDirectoryServerRoutine::kOverallTimeoutMs * 3 },
    };
    for (const auto& c : cases) {
        m_engine->serverPropertyEngine()->setDirectoryServerOptions(c.options);
        endTurn();
        const std::optional<LoginResponse> answer = logIn("alice", "alice-pw", c.timeoutMs);
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(answer->status(), c.status) << c.name;
        EXPECT_TRUE(user("alice").isNull()) << c.name;
    }
}

TEST_F(DirectoryLoginTest, AChangeOfTheDirectoryOptionsEndsALoginInProgress)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const DirectoryServerOptions good = testDirectoryOptions(m_directory, false);
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions(true,
        HostPort(QStringLiteral("127.0.0.1"), silent.serverPort()), false, good.adminDn(), good.adminPassword(),
        good.baseDnForUserAuth(), good.attrNameForUserAuth(), false, 60000, good.fieldMapping()));
    endTurn();
    auto* routine = new LoginViaDirectoryServerRoutine(
        LoginRequest(5, "alice", "alice-pw", ClientType::Windows, QString(), false), m_server.get());
    std::optional<LoginResponse> answer;
    QObject::connect(routine, &LoginViaDirectoryServerRoutine::done,
        [&](const LoginResponse& response, UserSession*, bool) { answer = response; });
    routine->start();
    ASSERT_TRUE(runUntil([&] { return silent.hasPendingConnections(); }, kGenerousWaitMs));
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(good);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, kGenerousWaitMs));
    EXPECT_EQ(answer->status(), LoginResponseStatus::DirectoryServerUnavailableError);
}

// A login's connection to the directory whose descriptor would fall in the reserve the server
// keeps for itself is closed at once: the login fails as with a directory that cannot be reached,
// writes nothing, and the same login succeeds once descriptors are free again.
TEST_F(DirectoryLoginTest, ADirectoryConnectionInTheReserveFailsTheLoginAsUnavailable)
{
    {
        const ReserveOnlyHeadroom headroom;
        const std::optional<LoginResponse> answer = logIn("alice", "alice-pw");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status(), LoginResponseStatus::DirectoryServerUnavailableError);
    }
    EXPECT_TRUE(user("alice").isNull());
    EXPECT_EQ(logIn("alice", "alice-pw")->status(), LoginResponseStatus::Success);
}

// The directory's answers come outside the login handler's own guard: a storage failure in what
// they start, the account's update or the new session's storing, still answers the login with
// the failure, and leaves no session behind.
TEST_F(DirectoryLoginTest, AStorageFailureAfterTheDirectoryAnsweredAnswersTheLogin)
{
    // Alice's account is up to date: her next login writes nothing before its session.
    ASSERT_EQ(logIn("alice", "alice-pw")->status(), LoginResponseStatus::Success);
    const int sessionsBefore = m_server->userSessionPool()->userSessionCount();
    const struct {
        const char* name;
        LoginRequest request;
    } cases[] = {
        { "the account's update", LoginRequest(6, "bulky", "bulky-pw", ClientType::Windows, QString(), false) },
        { "the session's storing", LoginRequest(7, "alice", "alice-pw", ClientType::Android, kBulky, false) },
    };
    // No page more than the file has now: whatever needs one fails as on a full disk.
    m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA max_page_count = 1"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoginResponse response = answer<LoginResponse>(c.request, 0, 30000);
        EXPECT_EQ(response.requestId(), c.request.requestId());
        EXPECT_EQ(response.error().errorText(), QStringLiteral("database or disk is full"));
        EXPECT_EQ(response.status(), LoginResponseStatus::UnknownError);
        EXPECT_TRUE(response.userSessionId().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(m_server->userSessionPool()->userSessionCount(), sessionsBefore);
        endTurn();
    }
    m_sqliteStorage->daoContext()->execute(QStringLiteral("PRAGMA max_page_count = 1073741823"));
    EXPECT_TRUE(user("bulky").isNull());
}

// Passes the bytes between the server and the directory both ways, counting the connections. A
// connection the server has closed counts no more when the next one arrives, even before the
// relay's event loop has seen the close.
class CountingRelay {
public:
    explicit CountingRelay(quint16 directoryPort)
    {
        m_server.setMaxPendingConnections(1 << 20);
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, directoryPort] {
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                std::erase_if(m_open, [](QTcpSocket* open) { return hasPeerClosed(open); });
                m_open.insert(client);
                m_peakOpen = std::max(m_peakOpen, int(m_open.size()));
                auto* directory = new QTcpSocket(client);
                // Written before it is connected, the bytes wait in its buffer.
                directory->connectToHost(QHostAddress::LocalHost, directoryPort);
                QObject::connect(client, &QTcpSocket::readyRead, directory,
                    [client, directory] { directory->write(client->readAll()); });
                QObject::connect(directory, &QTcpSocket::readyRead, client,
                    [client, directory] { client->write(directory->readAll()); });
                QObject::connect(directory, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, client, [this, client] {
                    m_open.erase(client);
                    client->deleteLater();
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    int peakOpen() const { return m_peakOpen; }

private:
    static bool hasPeerClosed(QTcpSocket* socket)
    {
        tcp_info info {};
        socklen_t length = sizeof(info);
        return ::getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &length) == 0
            && info.tcpi_state != TCP_ESTABLISHED;
    }

    // Before the server, whose sockets leave it as they go.
    std::set<QTcpSocket*> m_open;
    int m_peakOpen = 0;
    QTcpServer m_server;
};

// A reconnect wave: hundreds of directory users log in at once. Past the bound of logins in
// progress they wait for a place instead of being refused; every one succeeds, and the directory
// never has more than two connections per login in progress.
TEST_F(DirectoryLoginTest, ABurstOfLoginsWaitsForPlacesAndAllSucceed)
{
    constexpr int kLogins = 200;
    QString people;
    for (int i = 0; i < kLogins; ++i) {
        people += SlapdServer::personLdif(QStringLiteral("wave-%1").arg(i), QStringLiteral("pw-%1").arg(i));
    }
    ASSERT_TRUE(m_directory.add(people)) << m_directory.errorText().toStdString();
    // The fixture's local account holds an id given by hand, past the counter's.
    while (m_engine->userEngine()->nextUserId() < 50) { }
    CountingRelay relay(m_directory.port());
    const DirectoryServerOptions good = testDirectoryOptions(m_directory, false);
    m_engine->serverPropertyEngine()->setDirectoryServerOptions(DirectoryServerOptions(true,
        HostPort(QStringLiteral("127.0.0.1"), relay.port()), false, good.adminDn(), good.adminPassword(),
        good.baseDnForUserAuth(), good.attrNameForUserAuth(), false, 60000, good.fieldMapping()));
    endTurn();

    // The second wave finds the accounts the first brought in.
    for (const char* wave : { "first", "second" }) {
        SCOPED_TRACE(wave);
        QMap<int, LoginResponseStatus> answers;
        QElapsedTimer sinceStart;
        sinceStart.start();
        for (int i = 0; i < kLogins; ++i) {
            auto* routine = new LoginViaDirectoryServerRoutine(
                LoginRequest(i, QStringLiteral("wave-%1").arg(i), QStringLiteral("pw-%1").arg(i), ClientType::Windows,
                    QString(), false),
                m_server.get());
            QObject::connect(routine, &LoginViaDirectoryServerRoutine::done,
                [&answers](const LoginResponse& response, UserSession*, bool) {
                    answers.insert(response.requestId(), response.status());
                });
            routine->start();
        }
        EXPECT_EQ(LoginViaDirectoryServerRoutine::inProgressCount(m_server.get()),
            LoginViaDirectoryServerRoutine::kMaxInProgress);
        EXPECT_EQ(LoginViaDirectoryServerRoutine::waitingCount(m_server.get()),
            kLogins - LoginViaDirectoryServerRoutine::kMaxInProgress);
        ASSERT_TRUE(runUntil([&] { return answers.size() == kLogins; }, 120000)) << answers.size();
        for (auto it = answers.cbegin(); it != answers.cend(); ++it) {
            EXPECT_EQ(it.value(), LoginResponseStatus::Success) << it.key();
        }
        std::cout << wave << " wave: " << kLogins << " logins answered in " << sinceStart.elapsed() << " ms; at most "
                  << relay.peakOpen() << " directory connections at once" << std::endl;
        // The routines go with their connections after their answers.
        ASSERT_TRUE(runUntil([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return LoginViaDirectoryServerRoutine::inProgressCount(m_server.get()) == 0;
        }));
    }
    EXPECT_LE(relay.peakOpen(), 2 * LoginViaDirectoryServerRoutine::kMaxInProgress);
    EXPECT_GT(relay.peakOpen(), 0);
}

} // namespace directory_login_test
