// A server killed at once after it answered: every change whose answer reached a client is there
// after the restart on the same storage, over several rounds of logins, posts and logouts.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace durability_test {

using raw_protocol::byteArrayItem;
using raw_protocol::Client;
using raw_protocol::Items;
using raw_protocol::Message;
using raw_protocol::numberItem;

constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr qint8 kAndroid = 4;
constexpr int kRounds = 4;
constexpr int kClients = 16;
constexpr int kPostsPerClient = 3;

// What clients were told: sessions that live (a mobile client's, kept across restarts), sessions
// logged out, and messages stored.
struct Acknowledged {
    QSet<QByteArray> liveSessions;
    QSet<QByteArray> endedSessions;
    QList<qint64> messageIds;
};

struct Prepared {
    QStringList userNames;
    qint64 roomId = 0;
};

Prepared prepareStorage(const QString& storageDir)
{
    Prepared prepared;
    prepareServerStorage(storageDir, [&prepared](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        UserToRoomRelationSet relations;
        prepared.roomId = engine.roomEngine()->nextRoomId();
        for (int i = 0; i < kClients; ++i) {
            const qint64 userId = engine.userEngine()->nextUserId();
            prepared.userNames.append(QStringLiteral("user%1").arg(i));
            engine.userEngine()->createUser(User(userId, prepared.userNames.last(),
                User::passwordHashFromPassword("Secret-1"), UserStatus::Active, false, UserProperties(), now, now));
            relations.insert(UserToRoomRelation(userId, prepared.roomId, UserToRoomRelationProperties()));
        }
        engine.roomEngine()->createRoom(
            Room(prepared.roomId, RoomType::Public, QStringLiteral("burst"), RoomProperties(), now, now), relations);
    });
    return prepared;
}

// Each acknowledged session is found by the restarted server exactly when it was not logged out.
void expectSessions(quint16 port, const Acknowledged& acknowledged)
{
    Client checker(port);
    raw_protocol::handshake(checker, 1, port);
    qint32 requestId = 1;
    for (const QByteArray& session : acknowledged.liveSessions) {
        EXPECT_EQ(raw_protocol::initConnection(checker, ++requestId, session), 0) << session.toHex().toStdString();
    }
    for (const QByteArray& session : acknowledged.endedSessions) {
        EXPECT_EQ(raw_protocol::initConnection(checker, ++requestId, session), 1) << session.toHex().toStdString();
    }
}

// The answers a client had received when the server died, in the order they came.
void takeAnswers(Client& client, const QByteArray& session, Acknowledged& acknowledged)
{
    while (const std::optional<Message> answer
        = client.waitForFirstOf({ kCreateTextMessageResponse, raw_protocol::kLogoutResponse }, 0)) {
        const std::optional<raw_protocol::ErrorItem> error = raw_protocol::readErrorItem(byteArrayItem(*answer, 1));
        ASSERT_TRUE(error.has_value());
        ASSERT_EQ(error->code, 0) << error->text.toStdString();
        if (answer->type == raw_protocol::kLogoutResponse) {
            acknowledged.endedSessions.insert(session);
        } else {
            acknowledged.messageIds.append(numberItem(*answer, 2));
        }
    }
}

TEST(DurabilityEndToEndTest, EverythingAnsweredBeforeAKillIsThereAfterTheRestart)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("durability")) + "/storage";
    const Prepared prepared = prepareStorage(storageDir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    Acknowledged acknowledged;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        ServerProcess server;
        const quint16 port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        expectSessions(port, acknowledged);

        // A burst of mobile logins, each session stored for the next start.
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<Client>(port));
            raw_protocol::handshake(*clients.back(), 1, port);
            clients.back()->send(raw_protocol::kLoginRequest,
                Items()
                    .int32(2)
                    .string(prepared.userNames.at(i))
                    .string(QStringLiteral("Secret-1"))
                    .int8(kAndroid)
                    .string(QStringLiteral("token-%1-%2").arg(round).arg(i))
                    .boolean(true));
        }
        QList<QByteArray> sessions;
        for (const std::unique_ptr<Client>& client : clients) {
            const std::optional<Message> login = client->waitFor(raw_protocol::kLoginResponse);
            ASSERT_TRUE(login);
            ASSERT_EQ(numberItem(*login, 1), 0);
            sessions.append(byteArrayItem(*login, 2));
            acknowledged.liveSessions.insert(sessions.last());
        }

        // Then posts from everybody and a few logouts, all at once; the server dies in the middle
        // of answering them, a little later each round.
        for (int i = 0; i < kClients; ++i) {
            for (int post = 0; post < kPostsPerClient; ++post) {
                clients[i]->send(kCreateTextMessageRequest,
                    Items()
                        .int32(10 + post)
                        .int64(prepared.roomId)
                        .int64(0)
                        .int16(0)
                        .int8(1)
                        .string(QStringLiteral("round %1, client %2, post %3").arg(round).arg(i).arg(post))
                        .byteArray(QByteArray()));
            }
            if (i % 3 == 0) {
                // Until its answer is read, the session may or may not outlive the kill.
                clients[i]->send(raw_protocol::kLogoutRequest, Items().int32(20));
                acknowledged.liveSessions.remove(sessions.at(i));
            }
        }
        ASSERT_TRUE(runUntil([&] {
            return std::count_if(clients.cbegin(), clients.cend(), [](const std::unique_ptr<Client>& client) {
                return client->hasReceived(raw_protocol::kLogoutResponse);
            }) > round;
        }));
        server.sendSignal(SIGKILL);
        ASSERT_TRUE(server.waitForFinished());
        for (int i = 0; i < kClients; ++i) {
            EXPECT_TRUE(clients[i]->waitForDisconnected());
            takeAnswers(*clients[i], sessions.at(i), acknowledged);
        }
    }

    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    expectSessions(port, acknowledged);
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());

    ASSERT_FALSE(acknowledged.messageIds.isEmpty());
    prepareServerStorage(storageDir, [&acknowledged](Engine& engine) {
        for (const qint64 id : acknowledged.messageIds) {
            EXPECT_FALSE(engine.textMessageEngine()->textMessageByTextMessageId(id).isNull()) << id;
        }
    });
}

} // namespace durability_test
