/*
 * Runs the real server executable and talks to it over TLS, checking answers item by item: their
 * types first, then their values. One test follows a session through its whole life: refused
 * logins, a successful one, a second connection bound by the session id, a logout that ends both,
 * and a shutdown by signal. Its steps build on each other, since the id from the login is used
 * again before and after the logout. The other test asks a fresh server a single health question
 * and reads the disk figures from the raw bytes of the answer.
 */
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using raw_protocol::byteArrayItem;
using raw_protocol::Client;
using raw_protocol::handshake;
using raw_protocol::initConnection;
using raw_protocol::Item;
using raw_protocol::Items;
using raw_protocol::itemTypes;
using raw_protocol::kItemByteArray;
using raw_protocol::kItemInt32;
using raw_protocol::kItemInt64;
using raw_protocol::kItemString;
using raw_protocol::kLogoutRequest;
using raw_protocol::kLogoutResponse;
using raw_protocol::kPingRequest;
using raw_protocol::kPingResponse;
using raw_protocol::kServerErrorEvent;
using raw_protocol::LoggedInClient;
using raw_protocol::login;
using raw_protocol::LoginAnswer;
using raw_protocol::Message;
using raw_protocol::numberItem;

// The real server over TLS, from the first handshake to SIGTERM, with an administrator made by
// the start-up command.
TEST(ProtocolEndToEndTest, AdministratorLogsInPingsBindsASecondConnectionAndLogsOut)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("e2e")) + "/storage";
    ServerProcess server;
    const quint16 port
        = server.startListening(storageDir, { "--create-admin", "--username", "admin", "--password", "Secret-1" });
    ASSERT_NE(port, 0) << server.output().toStdString();

    Client first(port);
    ASSERT_TRUE(first.isEncrypted());
    handshake(first, 1, port);

    const qint64 beforePing = QDateTime::currentMSecsSinceEpoch();
    first.send(kPingRequest, Items().int32(2).int64(1234).int16(0));
    const std::optional<Message> pong = first.waitFor(kPingResponse);
    ASSERT_TRUE(pong);
    // The types are asserted before the values because the lines below pick items by position.
    ASSERT_EQ(itemTypes(*pong), QList<int>({ kItemInt32, kItemInt64, kItemInt64 }));
    EXPECT_EQ(numberItem(*pong, 0), 2);
    EXPECT_EQ(numberItem(*pong, 1), 1234);
    // Both clocks are this machine's, in milliseconds, so an answer within the same millisecond
    // gives an equal time.
    EXPECT_GE(numberItem(*pong, 2), beforePing);

    // A known name with a password wrong only in the case of one letter gets 2, an unknown name 1.
    // Both are tried on the connection that later logs in, so a refusal must leave it usable.
    const struct {
        QString userName;
        QString password;
        qint64 status;
    } refusals[] = { { "admin", "secret-1", 2 }, { "nobody", "Secret-1", 1 } };
    // Counts on through the test: the refusals take 3 and 4, the good login 5, and the logout 6,
    // which its response must repeat.
    qint32 requestId = 3;
    for (const auto& refusal : refusals) {
        const LoginAnswer answer = login(first, requestId++, refusal.userName, refusal.password);
        EXPECT_EQ(answer.status, refusal.status) << refusal.userName.toStdString();
        EXPECT_TRUE(answer.userSessionId.isEmpty());
        EXPECT_EQ(answer.userId, -1);
    }
    const LoginAnswer admin = login(first, requestId++, "admin", "Secret-1");
    ASSERT_EQ(admin.status, 0);
    EXPECT_EQ(admin.userSessionId.size(), 32);
    EXPECT_GT(admin.userId, 0);

    Client second(port);
    ASSERT_TRUE(second.isEncrypted());
    handshake(second, 1, port);
    // As long as a real session id, so it is refused for being unknown and not for its length. The
    // same connection must still be able to bind afterwards.
    EXPECT_EQ(initConnection(second, 2, QByteArray(32, 'x')), 1);
    EXPECT_EQ(initConnection(second, 3, admin.userSessionId), 0);

    first.send(kLogoutRequest, Items().int32(requestId));
    const std::optional<Message> loggedOut = first.waitFor(kLogoutResponse);
    ASSERT_TRUE(loggedOut);
    ASSERT_EQ(itemTypes(*loggedOut), QList<int>({ kItemInt32, kItemByteArray }));
    EXPECT_EQ(numberItem(*loggedOut, 0), requestId);
    EXPECT_TRUE(byteArrayItem(*loggedOut, 1).isEmpty());
    // The session ends, and with it both connections bound to it.
    EXPECT_TRUE(first.waitForDisconnected());
    // This connection sent no logout itself; it closes because the first one ended the session
    // they share.
    EXPECT_TRUE(second.waitForDisconnected());

    Client third(port);
    ASSERT_TRUE(third.isEncrypted());
    handshake(third, 1, port);
    // The id that gave 0 before the logout now gives 1, so this connection stays without a session
    // and its logout below is answered by an error event.
    EXPECT_EQ(initConnection(third, 2, admin.userSessionId), 1);
    third.send(kLogoutRequest, Items().int32(3));
    const std::optional<Message> refused = third.waitFor(kServerErrorEvent);
    ASSERT_TRUE(refused);
    ASSERT_EQ(itemTypes(*refused), QList<int>({ kItemString }));
    EXPECT_TRUE(refused->items.at(0).value.toString().startsWith(
        "You need to login first to perform this action: LogoutRequest["))
        << refused->items.at(0).value.toString().toStdString();

    server.sendSignal(SIGTERM);
    // The exit code and the last output are read only once the process has ended.
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("Quitting..."));
}

// The first health question of a fresh server is answered with the disk figures of its
// database, not zeros while the monitors have yet to report.
TEST(ProtocolEndToEndTest, TheFirstHealthAnswerOfAFreshServerHasTheDatabasesDiskFigures)
{
    constexpr quint16 kServerHealthRequest = 143;
    constexpr quint16 kServerHealthResponse = 144;
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("e2e-health")) + "/storage";
    ServerProcess server;
    const quint16 port
        = server.startListening(storageDir, { "--create-admin", "--username", "admin", "--password", "Secret-1" });
    ASSERT_NE(port, 0) << server.output().toStdString();
    LoggedInClient admin(port, "admin", "Secret-1");

    // Asked once and without waiting or retrying, as a later answer could hide zeros in the first.
    admin.send(kServerHealthRequest, admin.request());
    const std::optional<Message> answer = admin.expect(kServerHealthResponse);
    ASSERT_TRUE(answer);
    ASSERT_GE(answer->items.size(), 2);
    // The sample's bytes begin with its eight Int64 figures: uptime, time, total disk space,
    // database, attachments, total, free and process memory.
    constexpr qsizetype kInt64ItemBytes = 9;
    // Only the first 8 * 9 = 72 bytes are parsed, so whatever follows the figures in the sample
    // does not matter here.
    const std::optional<QList<Item>> figures
        = raw_protocol::readItems(byteArrayItem(*answer, 1).left(8 * kInt64ItemBytes));
    ASSERT_TRUE(figures);
    ASSERT_EQ(itemTypes(*figures), QList<int>(8, kItemInt64));
    const qint64 totalDiskSpace = figures->at(2).value.toLongLong();
    const qint64 database = figures->at(3).value.toLongLong();
    EXPECT_GT(database, 0);
    EXPECT_GT(totalDiskSpace, database);
}

} // namespace
