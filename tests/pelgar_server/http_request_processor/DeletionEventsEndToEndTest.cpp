// A discussion deleted and a history cleared a step at a time, heard on an events channel of
// the real server: the deletion of every message once, the discussion's message shrinking while
// it lasts, and the room as the deletion leaves it, with its last message and unread count. A
// room deleted a step at a time is heard going once, as a whole.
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

// Alice and bob share a public room, where alice's message has kMessages replies of both beside
// bob's message, and a private room of kMessages messages of both.
struct World {
    qint64 publicRoomId = 0;
    qint64 privateRoomId = 0;
    qint64 discussedId = 0;
    qint64 besideId = 0;
    QSet<qint64> discussion;
    QSet<qint64> history;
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
        world.discussion.insert(world.discussedId);
        for (int i = 0; i < kMessages; ++i) {
            world.discussion.insert(post(userIds.at(i % 2), world.publicRoomId, world.discussedId));
            world.history.insert(post(userIds.at(i % 2), world.privateRoomId, 0));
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

// Bob's channel hears every message of the discussion alice deletes, and of the history she
// clears, go once; while the discussion goes, its message is heard with fewer comments; the last
// room frame of each room shows what is left: bob's message last and nothing unread, or nothing.
TEST_F(DeletionEventsEndToEndTest, EveryMessageIsHeardGoingOnceAndTheRoomAsItIsLeft)
{
    RawEventsChannel& channel = *bobChannel;
    LoggedInClient& alice = *aliceClient;

    const struct {
        const char* name;
        std::function<void()> ask;
        quint16 answerType;
        QSet<qint64> gone;
        qint64 roomId;
        qint64 lastMessageId;
        // A message heard shrinking while the rest goes; 0 for none.
        qint64 shrinkingId;
    } cases[] = {
        { "discussion", [&] { alice.send(kDeleteTextMessageRequest, alice.request().int64(world.discussedId)); },
            kDeleteTextMessageResponse, world.discussion, world.publicRoomId, world.besideId, world.discussedId },
        { "history",
            [&] {
                alice.send(
                    kClearChatHistoryRequest, alice.request().int64(world.privateRoomId).int64(0).int64(0).int64(0));
            },
            kClearChatHistoryResponse, world.history, world.privateRoomId, 0, 0 },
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
        qsizetype read = 0;
        ASSERT_TRUE(runUntil(
            [&] {
                channel.take();
                for (; read < channel.texts().size(); ++read) {
                    const QByteArray& frame = channel.texts().at(read);
                    if (typeOf(frame) == QLatin1String("TextMessageDeleted")) {
                        heard.append(dataOf(frame).value(QStringLiteral("messageId")).toInteger());
                    } else if (typeOf(frame) == QLatin1String("TextMessagesUpdated")) {
                        for (const QJsonValue& message : dataOf(frame).value(QStringLiteral("messages")).toArray()) {
                            const QJsonObject object = message.toObject();
                            isShrinkingHeard = isShrinkingHeard
                                || (object.value(QStringLiteral("messageId")).toInteger() == c.shrinkingId
                                    && object.value(QStringLiteral("commentCount")).toInt() < kMessages);
                        }
                    }
                }
                return QSet<qint64>(heard.cbegin(), heard.cend()) == c.gone;
            },
            kGenerousMs))
            << heard.size() << " of " << c.gone.size();
        EXPECT_EQ(heard.size(), c.gone.size());
        EXPECT_EQ(isShrinkingHeard, c.shrinkingId != 0);
        // The room frame of the last step comes right behind its deletions.
        QJsonObject room;
        ASSERT_TRUE(runUntil(
            [&] {
                channel.take();
                const QByteArray& last = channel.texts().constLast();
                room = dataOf(last).value(QStringLiteral("room")).toObject();
                return typeOf(last) == QLatin1String("RoomUpdated");
            },
            kGenerousMs));
        EXPECT_EQ(room.value(QStringLiteral("roomId")).toInteger(), c.roomId);
        EXPECT_EQ(room.value(QStringLiteral("unreadMessageCount")).toInt(), 0);
        EXPECT_EQ(room.value(QStringLiteral("lastMessage")).toObject().value(QStringLiteral("messageId")).toInteger(),
            c.lastMessageId);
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
