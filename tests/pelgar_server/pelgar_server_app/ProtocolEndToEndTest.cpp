#include "RawProtocolClient.h"
#include "ServerProcess.h"
#include "TestEnvironment.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::Message;

// Type numbers of the messages this conversation uses.
constexpr quint16 kHandshakeRequest = 1;
constexpr quint16 kHandshakeResponse = 2;
constexpr quint16 kPingRequest = 3;
constexpr quint16 kPingResponse = 4;
constexpr quint16 kInitConnectionResponse = 6;
constexpr quint16 kLoginRequest = 7;
constexpr quint16 kLoginResponse = 8;
constexpr quint16 kServerErrorEvent = 70;
constexpr quint16 kInitConnectionRequest = 78;
constexpr quint16 kLogoutRequest = 159;
constexpr quint16 kLogoutResponse = 160;

constexpr int kItemBool = 1;
constexpr int kItemInt8 = 2;
constexpr int kItemInt16 = 4;
constexpr int kItemUInt16 = 5;
constexpr int kItemInt32 = 6;
constexpr int kItemInt64 = 8;
constexpr int kItemInt16List = 14;
constexpr int kItemByteArray = 24;
constexpr int kItemString = 26;

// The item types of a message, to compare its layout at once.
QList<int> itemTypes(const Message& message)
{
    QList<int> types;
    for (const raw_protocol::Item& item : message.items) {
        types.append(item.type);
    }
    return types;
}

qint64 numberItem(const Message& message, int index)
{
    return message.items.at(index).value.toLongLong();
}

QByteArray byteArrayItem(const Message& message, int index)
{
    return message.items.at(index).value.toByteArray();
}

void handshake(Client& client, qint32 requestId, quint16 port)
{
    client.send(kHandshakeRequest,
        Items().int32(requestId).int32(21).string(QStringLiteral("127.0.0.1")).uint16(port).int16List({}));
    const std::optional<Message> response = client.waitFor(kHandshakeResponse);
    ASSERT_TRUE(response);
    ASSERT_EQ(itemTypes(*response),
        QList<int>({ kItemInt32, kItemByteArray, kItemInt16, kItemInt16, kItemString, kItemUInt16, kItemByteArray,
            kItemInt16List }));
    EXPECT_EQ(numberItem(*response, 0), requestId);
    EXPECT_TRUE(byteArrayItem(*response, 1).isEmpty());
    EXPECT_EQ(numberItem(*response, 2), 21);
    EXPECT_EQ(numberItem(*response, 3), 21);
    EXPECT_EQ(response->items.at(4).value.toString(), QString());
    EXPECT_EQ(numberItem(*response, 5), 0);
    EXPECT_EQ(byteArrayItem(*response, 6).size(), 16);
    const QVariantList types = response->items.at(7).value.toList();
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.first().toLongLong(), 0);
    EXPECT_EQ(types.last().toLongLong(), 0x7F00);
}

struct LoginAnswer {
    qint64 status = -100;
    QByteArray userSessionId;
    qint64 userId = 0;
};

LoginAnswer login(Client& client, qint32 requestId, const QString& userName, const QString& password)
{
    // Client type 1 (Windows), no device token, signed by the production certificate.
    client.send(kLoginRequest,
        Items().int32(requestId).string(userName).string(password).int8(1).string(QString()).boolean(true));
    const std::optional<Message> response = client.waitFor(kLoginResponse);
    if (!response) {
        ADD_FAILURE() << "no login response";
        return {};
    }
    EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemInt8, kItemByteArray, kItemInt64, kItemBool }));
    EXPECT_EQ(numberItem(*response, 0), requestId);
    EXPECT_EQ(numberItem(*response, 4), 0) << "not in cloud mode";
    return { numberItem(*response, 1), byteArrayItem(*response, 2), numberItem(*response, 3) };
}

qint64 initConnection(Client& client, qint32 requestId, const QByteArray& userSessionId)
{
    client.send(kInitConnectionRequest, Items().int32(requestId).byteArray(userSessionId));
    const std::optional<Message> response = client.waitFor(kInitConnectionResponse);
    if (!response) {
        ADD_FAILURE() << "no init-connection response";
        return -100;
    }
    EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemInt8 }));
    EXPECT_EQ(numberItem(*response, 0), requestId);
    return numberItem(*response, 1);
}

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
    ASSERT_EQ(itemTypes(*pong), QList<int>({ kItemInt32, kItemInt64, kItemInt64 }));
    EXPECT_EQ(numberItem(*pong, 0), 2);
    EXPECT_EQ(numberItem(*pong, 1), 1234);
    EXPECT_GE(numberItem(*pong, 2), beforePing);

    const struct {
        QString userName;
        QString password;
        qint64 status;
    } refusals[] = { { "admin", "secret-1", 2 }, { "nobody", "Secret-1", 1 } };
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
    EXPECT_TRUE(second.waitForDisconnected());

    Client third(port);
    ASSERT_TRUE(third.isEncrypted());
    handshake(third, 1, port);
    EXPECT_EQ(initConnection(third, 2, admin.userSessionId), 1);
    third.send(kLogoutRequest, Items().int32(3));
    const std::optional<Message> refused = third.waitFor(kServerErrorEvent);
    ASSERT_TRUE(refused);
    ASSERT_EQ(itemTypes(*refused), QList<int>({ kItemString }));
    EXPECT_TRUE(refused->items.at(0).value.toString().startsWith(
        "You need to login first to perform this action: LogoutRequest["))
        << refused->items.at(0).value.toString().toStdString();

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("Quitting..."));
}

} // namespace
