// How many sessions one account can make the real server hold: further logins on a logged-in
// connection, and web logins without end.
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"
#include "WebApiTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace session_bounds_test {

using namespace web_api_test;
using namespace raw_protocol;

constexpr quint16 kUserSessionInfosRequest = 286;
constexpr quint16 kUserSessionInfosResponse = 287;
// The bound the README names.
constexpr int kSessionsPerAccount = 1000;

// The sessions of the user as alice, an administrator, lists them on a connection of her own
// (a connection left silent through a long burst is closed by the server); -1 when the answer
// does not read.
int sessionCountOf(quint16 port, qint64 userId)
{
    LoggedInClient administrator(port, QStringLiteral("alice"), kAlicePassword);
    administrator.send(kUserSessionInfosRequest, administrator.request().int64(userId));
    const std::optional<Message> response = administrator.expect(kUserSessionInfosResponse);
    if (!response) {
        return -1;
    }
    EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemByteArray, kItemInt64, kItemByteArray }));
    EXPECT_EQ(numberItem(*response, 2), userId);
    // A list of ByteArray items, one per session.
    const std::optional<QList<Item>> infos = readItems(byteArrayItem(*response, 3));
    return infos ? int(infos->size()) : -1;
}

class SessionBoundsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("session-bounds")) + QStringLiteral("/storage");
        m_accounts = prepareAccounts(storageDir);
        m_port = startServer(m_server, storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    // Resident memory is what the test reads: the sanitizers' shadow memory and quarantine make
    // it say nothing of what the server holds.
    bool measuresMemory() const { return !builtWithSanitizers(); }

    ServerProcess m_server;
    quint16 m_port = 0;
    Accounts m_accounts;
};

// The connection keeps its session; every further login is answered as a failed one and
// leaves nothing behind, on the connection or after it.
TEST_F(SessionBoundsEndToEndTest, FurtherLoginsOnALoggedInConnectionAreRefusedAndLeaveNothing)
{
    constexpr int kLogins = 3000;
    auto connection = std::make_unique<Client>(m_port);
    Client& bob = *connection;
    ASSERT_TRUE(bob.isEncrypted());
    handshake(bob, 1, m_port);
    const LoginAnswer first = login(bob, 2, QStringLiteral("bob"), kPassword);
    ASSERT_EQ(first.status, 0);
    ASSERT_TRUE(fence(bob, 3));
    EXPECT_EQ(sessionCountOf(m_port, m_accounts.bobId), 1);
    const qint64 baseline = m_server.memoryFigure("VmRSS");

    for (int i = 0; i < kLogins; ++i) {
        // Client type 1 (Windows), no device token; every other one names another account.
        const QString userName = i % 2 == 0 ? QStringLiteral("bob") : QStringLiteral("alice");
        const QString password = i % 2 == 0 ? kPassword : kAlicePassword;
        bob.send(kLoginRequest,
            Items().int32(100 + i).string(userName).string(password).int8(1).string(QString()).boolean(true));
    }
    int refused = 0;
    for (int i = 0; i < kLogins; ++i) {
        const std::optional<Message> response = bob.waitFor(kLoginResponse, 60000);
        ASSERT_TRUE(response.has_value()) << "answer " << i;
        ASSERT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemInt8, kItemByteArray, kItemInt64, kItemBool }));
        EXPECT_EQ(numberItem(*response, 0), 100 + i);
        // UnknownError, no session, no user.
        if (numberItem(*response, 1) == 3 && byteArrayItem(*response, 2).isEmpty() && numberItem(*response, 3) == -1) {
            ++refused;
        }
    }
    EXPECT_EQ(refused, kLogins);
    ASSERT_TRUE(fence(bob, 4));
    EXPECT_EQ(sessionCountOf(m_port, m_accounts.bobId), 1);
    EXPECT_EQ(sessionCountOf(m_port, m_accounts.aliceId), 1);
    if (measuresMemory()) {
        EXPECT_LT(m_server.memoryFigure("VmRSS") - baseline, 4 * 1024 * 1024) << "baseline " << baseline;
    }
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();

    // The session was the connection's: it ends with it.
    connection.reset();
    EXPECT_TRUE(runUntil([&] { return sessionCountOf(m_port, m_accounts.bobId) == 0; }, kGenerousWaitMs));
}

// One account's web logins, one after another on each of several keep-alive connections: the account keeps at
// most its bound of sessions, the least recently used that nothing holds making way; the latest
// works, the first is over, and one held by an open events channel lives on.
TEST_F(SessionBoundsEndToEndTest, AnAccountsWebLoginsKeepAtMostItsBoundOfSessions)
{
    constexpr int kConnections = 10;
    constexpr int kLoginsPerConnection = 500;
    const QString watched = login(m_port, QStringLiteral("bob"), kPassword);
    ASSERT_FALSE(watched.isEmpty());
    const std::unique_ptr<LineProcess> events = startEventsClient(m_port, "PelgarUserSessionId=" + watched);
    ASSERT_FALSE(events->waitForLine("open").isNull()) << events->errorOutput().toStdString();

    const QByteArray body = QJsonDocument(QJsonObject { { "userName", "bob" }, { "password", kPassword } }).toJson();
    const QByteArray request = "POST /api/v1/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                               "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    std::vector<std::unique_ptr<RawHttpsConnection>> connections;
    for (int i = 0; i < kConnections; ++i) {
        connections.push_back(std::make_unique<RawHttpsConnection>(m_port));
        ASSERT_TRUE(connections.back()->waitForEncrypted());
    }
    // Each connection's answers, read off its bytes as they come. A connection sends its next login
    // once the last is answered, as a client does: one sent while another of the connection's is
    // in progress is refused.
    std::vector<QStringList> sessionIds(kConnections);
    std::vector<qsizetype> parsed(kConnections, 0);
    std::vector<int> sent(kConnections, 0);
    const auto readAnswers = [&](int count) {
        return runUntil(
            [&] {
                bool complete = true;
                for (int i = 0; i < kConnections; ++i) {
                    const QByteArray all = connections[i]->received();
                    QByteArray rest = all.mid(parsed[i]);
                    while (const std::optional<HttpAnswer> answer = HttpAnswer::takeFrom(rest)) {
                        EXPECT_EQ(answer->status, 200) << answer->body.toStdString();
                        sessionIds[i].append(answer->json().value("userSessionId").toString());
                    }
                    parsed[i] = all.size() - rest.size();
                    if (sessionIds[i].size() == sent[i] && sent[i] < count) {
                        connections[i]->write(request);
                        ++sent[i];
                    }
                    complete = complete && sessionIds[i].size() >= count;
                }
                return complete;
            },
            600000);
    };
    // One login on each connection first: what a first login costs the server is not the bound's.
    ASSERT_TRUE(readAnswers(1));
    const qint64 baseline = m_server.memoryFigure("VmRSS");
    ASSERT_TRUE(readAnswers(kLoginsPerConnection));

    const int sessions = sessionCountOf(m_port, m_accounts.bobId);
    EXPECT_GT(sessions, kSessionsPerAccount / 2);
    EXPECT_LE(sessions, kSessionsPerAccount);
    if (measuresMemory()) {
        EXPECT_LT(m_server.memoryFigure("VmRSS") - baseline, 8 * 1024 * 1024) << "baseline " << baseline;
    }
    const auto status = [&](const QString& userSessionId) {
        return curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"),
            { QStringLiteral("Cookie: PelgarUserSessionId=") + userSessionId })
            .status;
    };
    EXPECT_EQ(status(sessionIds[kConnections - 1].last()), 200);
    EXPECT_EQ(status(watched), 200);
    EXPECT_TRUE(events->waitForLine("closed", 0).isNull()) << events->lines().join('\n').toStdString();
    const QString ended = sessionIds[0].first();
    EXPECT_EQ(status(ended), 401);
    const std::unique_ptr<LineProcess> late = startEventsClient(m_port, "PelgarUserSessionId=" + ended);
    EXPECT_EQ(jsonLine(late->waitForLine("closed")).value("closed").toInt(), 1008) << late->errorOutput().toStdString();

    // Logging out ends the held session too, and its channel with it.
    EXPECT_EQ(curl(m_port, QStringLiteral("POST"), QStringLiteral("/api/v1/logout"),
                  { QStringLiteral("Cookie: PelgarUserSessionId=") + watched })
                  .status,
        200);
    EXPECT_EQ(jsonLine(events->waitForLine("closed")).value("closed").toInt(), 1000);
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

} // namespace session_bounds_test
