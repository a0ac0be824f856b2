// A discussion deleted and a history cleared a step at a time, heard on an events channel of
// the real server. A small one is heard message by message; of a large one the channel hears what
// a fresh read shows: the discussion's message shrinking while it lasts and then going, the
// cleared room's changes, and at the end the room as the deletion leaves it, with its last message
// and unread count. A room deleted a step at a time is heard going once, as a whole.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawEventsChannel.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "WebApiTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace deletion_events_test {

using namespace web_api_test;
using raw_protocol::commonErrorText;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;

constexpr quint16 kDeleteTextMessageRequest = 202;
constexpr quint16 kDeleteTextMessageResponse = 203;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kClearChatHistoryRequest = 360;
constexpr quint16 kClearChatHistoryResponse = 361;
constexpr int kGenerousMs = 120000;
// A few steps' worth.
constexpr int kMessages = 700;
// Few enough to be told one by one.
constexpr int kFewMessages = 5;

// Alice and bob share a public room, where alice's message has kMessages replies of both and
// another of hers kFewMessages beside bob's message, and a private room of kMessages messages of
// both.
struct World {
    qint64 publicRoomId = 0;
    qint64 privateRoomId = 0;
    qint64 discussedId = 0;
    qint64 smallDiscussedId = 0;
    qint64 besideId = 0;
    QSet<qint64> smallDiscussion;
};

World prepareWorld(const QString& storageDir)
{
    World world;
    prepareServerStorage(storageDir, [&world](Engine& engine) {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(testCertificate());
        const QList<qint64> userIds = addUsers(engine, { "alice", "bob" });
        world.publicRoomId = addPublicRoom(engine, QStringLiteral("release"), userIds);
        engine.roomEngine()->createPrivateRoom(userIds.at(0), userIds.at(1));
        world.privateRoomId = engine.roomEngine()->privateRoomOfUsers(userIds.at(0), userIds.at(1)).roomId();
        const auto post = [&](qint64 userId, qint64 roomId, qint64 parentId) {
            return engine.textMessageEngine()->createTextMessageFromFields(userId, roomId, parentId,
                TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("message"),
                TextMessageProperties());
        };
        world.discussedId = post(userIds.at(0), world.publicRoomId, 0);
        for (int i = 0; i < kMessages; ++i) {
            post(userIds.at(i % 2), world.publicRoomId, world.discussedId);
            post(userIds.at(i % 2), world.privateRoomId, 0);
        }
        world.smallDiscussedId = post(userIds.at(0), world.publicRoomId, 0);
        world.smallDiscussion.insert(world.smallDiscussedId);
        for (int i = 0; i < kFewMessages; ++i) {
            world.smallDiscussion.insert(post(userIds.at(i % 2), world.publicRoomId, world.smallDiscussedId));
        }
        world.besideId = post(userIds.at(1), world.publicRoomId, 0);
    });
    return world;
}

QJsonObject dataOf(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame).object().value(QStringLiteral("data")).toObject();
}

QString typeOf(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame).object().value(QStringLiteral("type")).toString();
}

// The world on a running server, bob's events channel open on it and alice logged in natively.
class DeletionEventsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("deletion-events")) + QStringLiteral("/storage");
        world = prepareWorld(storageDir);
        port = startServer(server, storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
        bobChannel = std::make_unique<RawEventsChannel>(port, login(port, QStringLiteral("bob"), kPassword));
        ASSERT_TRUE(bobChannel->waitForUpgrade());
        aliceClient = std::make_unique<LoggedInClient>(port, QStringLiteral("alice"), kPassword);
    }

    World world;
    ServerProcess server;
    quint16 port = 0;
    std::unique_ptr<RawEventsChannel> bobChannel;
    std::unique_ptr<LoggedInClient> aliceClient;
};

// The room of that id in bob's room list as a fresh read gives it.
QJsonObject roomAsRead(quint16 port, qint64 roomId)
{
    const QString authorization
        = QStringLiteral("Authorization: Basic ") + QString::fromLatin1(("bob:" + kPassword.toUtf8()).toBase64());
    const HttpAnswer answer = curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/rooms"), { authorization });
    for (const QJsonValue& room : answer.json().value(QStringLiteral("rooms")).toArray()) {
        if (room.toObject().value(QStringLiteral("roomId")).toInteger() == roomId) {
            return room.toObject();
        }
    }
    return QJsonObject();
}

// Bob's channel hears the going of each message of a small discussion alice deletes; of a large
// one only its message's, after hearing it shrink; of the large history she clears none, the
// room's changes instead. The last frame shows the room as a fresh read does: bob's message last
// and nothing unread, or nothing.
TEST_F(DeletionEventsEndToEndTest, WhatIsHeardOfADeletionLeavesTheRoomAsItIs)
{
    RawEventsChannel& channel = *bobChannel;
    LoggedInClient& alice = *aliceClient;

    const struct {
        const char* name;
        std::function<void()> ask;
        quint16 answerType;
        // The messages heard going, each once.
        QSet<qint64> told;
        qint64 roomId;
        qint64 lastMessageId;
        // Bob's unread messages left in the room: alice's of the large discussion while it lasts.
        int unread;
        // A message heard shrinking while the rest goes; 0 for none.
        qint64 shrinkingId;
    } cases[] = {
        { "small discussion",
            [&] { alice.send(kDeleteTextMessageRequest, alice.request().int64(world.smallDiscussedId)); },
            kDeleteTextMessageResponse, world.smallDiscussion, world.publicRoomId, world.besideId, kMessages / 2 + 1,
            0 },
        { "large discussion", [&] { alice.send(kDeleteTextMessageRequest, alice.request().int64(world.discussedId)); },
            kDeleteTextMessageResponse, { world.discussedId }, world.publicRoomId, world.besideId, 0,
            world.discussedId },
        { "history",
            [&] {
                alice.send(
                    kClearChatHistoryRequest, alice.request().int64(world.privateRoomId).int64(0).int64(0).int64(0));
            },
            kClearChatHistoryResponse, {}, world.privateRoomId, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.take();
        channel.forgetTexts();
        c.ask();
        const std::optional<Message> answer = alice.expect(c.answerType);
        ASSERT_TRUE(answer);
        EXPECT_EQ(commonErrorText(*answer, 1), QString());
        QList<qint64> heard;
        bool isShrinkingHeard = false;
        QJsonObject room;
        qsizetype read = 0;
        const auto lastMessageIdOf = [](const QJsonObject& roomJson) {
            return roomJson.value(QStringLiteral("lastMessage"))
                .toObject()
                .value(QStringLiteral("messageId"))
                .toInteger();
        };
        // Until the told messages have gone and the room frame behind them shows the room as left.
        ASSERT_TRUE(runUntil(
            [&] {
                channel.take();
                for (; read < channel.texts().size(); ++read) {
                    const QByteArray& frame = channel.texts().at(read);
                    const QString type = typeOf(frame);
                    if (type == QLatin1String("TextMessageDeleted")) {
                        heard.append(dataOf(frame).value(QStringLiteral("messageId")).toInteger());
                    } else if (type == QLatin1String("TextMessagesUpdated")) {
                        for (const QJsonValue& message : dataOf(frame).value(QStringLiteral("messages")).toArray()) {
                            const QJsonObject object = message.toObject();
                            isShrinkingHeard = isShrinkingHeard
                                || (object.value(QStringLiteral("messageId")).toInteger() == c.shrinkingId
                                    && object.value(QStringLiteral("commentCount")).toInt() < kMessages);
                        }
                    }
                    room = type == QLatin1String("RoomUpdated") ? dataOf(frame).value(QStringLiteral("room")).toObject()
                                                                : QJsonObject();
                }
                return QSet<qint64>(heard.cbegin(), heard.cend()) == c.told && !room.isEmpty()
                    && lastMessageIdOf(room) == c.lastMessageId;
            },
            kGenerousMs))
            << heard.size() << " of " << c.told.size();
        EXPECT_EQ(heard.size(), c.told.size());
        EXPECT_EQ(isShrinkingHeard, c.shrinkingId != 0);
        EXPECT_EQ(room.value(QStringLiteral("roomId")).toInteger(), c.roomId);
        EXPECT_EQ(room.value(QStringLiteral("unreadMessageCount")).toInt(), c.unread);
        EXPECT_EQ(room, roomAsRead(port, c.roomId));
    }
}

// Alice deletes the private room of several steps' messages: bob's channel hears the room go,
// and not one of its messages before it.
TEST_F(DeletionEventsEndToEndTest, ADeletedRoomIsHeardGoingAsAWhole)
{
    RawEventsChannel& channel = *bobChannel;
    LoggedInClient& alice = *aliceClient;
    channel.take();
    channel.forgetTexts();
    alice.send(kDeleteRoomRequest, alice.request().int64(world.privateRoomId));
    const std::optional<Message> answer = alice.expect(kDeleteRoomResponse);
    ASSERT_TRUE(answer);
    EXPECT_EQ(commonErrorText(*answer, 1), QString());
    QStringList types;
    qsizetype read = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            channel.take();
            for (; read < channel.texts().size(); ++read) {
                const QByteArray& frame = channel.texts().at(read);
                types.append(typeOf(frame));
                if (typeOf(frame) == QLatin1String("RoomDeleted")) {
                    EXPECT_EQ(dataOf(frame).value(QStringLiteral("roomId")).toInteger(), world.privateRoomId);
                    return true;
                }
            }
            return false;
        },
        kGenerousMs))
        << types.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(types.contains(QStringLiteral("TextMessageDeleted"))) << types.join(QLatin1Char(' ')).toStdString();
}

} // namespace deletion_events_test
