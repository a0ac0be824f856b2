// One engine event told to the events channels of many users of the real server: each channel
// gets exactly the frames of what its user sees, and many channels that go at once give back
// what they held.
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
#include "User.h"
#include "UserEngine.h"
#include "WebApiTestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace events_fan_out_test {

using namespace web_api_test;
using raw_protocol::LoggedInClient;

constexpr int kChannelsPerAccount = 32;

struct World {
    qint64 sharedRoom = 0;
    qint64 privateRoom = 0;
    // Alice's alone.
    qint64 ownRoom = 0;
};

// Alice, bob, dave and erin share a public room; alice and bob have a private room, which each
// sees named after the other; alice has a room of her own.
World prepareWorld(const QString& storageDir)
{
    World world;
    prepareServerStorage(storageDir, [&world](Engine& engine) {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(testCertificate());
        const QList<qint64> userIds = addUsers(engine, { "alice", "bob", "dave", "erin" });
        world.sharedRoom = addPublicRoom(engine, QStringLiteral("shared"), userIds);
        world.ownRoom = addPublicRoom(engine, QStringLiteral("own"), { userIds.first() });
        engine.roomEngine()->createPrivateRoom(userIds.at(0), userIds.at(1));
        world.privateRoom = engine.roomEngine()->privateRoomOfUsers(userIds.at(0), userIds.at(1)).roomId();
    });
    return world;
}

class EventsFanOutEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("events-fan-out")) + QStringLiteral("/storage");
        m_world = prepareWorld(storageDir);
        m_port = startServer(m_server, storageDir);
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
    }

    QString session(const QString& userName) const
    {
        const QString session = login(m_port, userName, kPassword);
        EXPECT_FALSE(session.isEmpty()) << userName.toStdString();
        return session;
    }

    // The room as the session's user sees it in the room list.
    QJsonObject listedRoom(const QString& userSessionId, qint64 roomId) const
    {
        const HttpAnswer answer = curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/rooms"),
            { QStringLiteral("Cookie: PelgarUserSessionId=") + userSessionId });
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        for (const QJsonValue& room : answer.json().value(QStringLiteral("rooms")).toArray()) {
            if (room.toObject().value(QStringLiteral("roomId")).toInteger() == roomId) {
                return room.toObject();
            }
        }
        ADD_FAILURE() << "room " << roomId << " is not listed";
        return QJsonObject();
    }

    // Opens the channels a few at a time: a loaded machine under the sanitizers does not finish
    // dozens of handshakes at once within the server's handshake time.
    static bool open(
        std::vector<std::unique_ptr<RawEventsChannel>>& channels, quint16 port, const QString& session, int count)
    {
        constexpr int kWave = 8;
        const size_t first = channels.size();
        for (int i = 0; i < count; ++i) {
            channels.push_back(std::make_unique<RawEventsChannel>(port, session));
            if ((i + 1) % kWave == 0 || i + 1 == count) {
                for (size_t j = channels.size() - (i % kWave + 1); j < channels.size(); ++j) {
                    if (!channels[j]->waitForUpgrade()) {
                        ADD_FAILURE() << "channel " << j - first << " was not admitted";
                        return false;
                    }
                }
            }
        }
        return true;
    }

    static bool hasHeard(RawEventsChannel& channel, const QByteArray& text)
    {
        channel.take();
        return std::any_of(channel.texts().cbegin(), channel.texts().cend(),
            [&](const QByteArray& frame) { return frame.contains(text); });
    }

    ServerProcess m_server;
    quint16 m_port = 0;
    World m_world;
};

QString typeOf(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame).object().value(QStringLiteral("type")).toString();
}

QJsonObject roomOf(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame)
        .object()
        .value(QStringLiteral("data"))
        .toObject()
        .value(QStringLiteral("room"))
        .toObject();
}

// Two users with two channels each hear posts in rooms that both, or only one of them, belong to:
// the frames of what both see are the same bytes for both, each room event shows the room as its
// own user lists it, and a user hears nothing of a room that is not theirs.
TEST_F(EventsFanOutEndToEndTest, EachChannelGetsTheFramesOfWhatItsUserSees)
{
    const QString aliceSession = session(QStringLiteral("alice"));
    const QString bobSession = session(QStringLiteral("bob"));
    RawEventsChannel alice1(m_port, aliceSession);
    RawEventsChannel alice2(m_port, aliceSession);
    RawEventsChannel bob1(m_port, bobSession);
    RawEventsChannel bob2(m_port, bobSession);
    for (RawEventsChannel* channel : { &alice1, &alice2, &bob1, &bob2 }) {
        ASSERT_TRUE(channel->waitForUpgrade());
    }

    LoggedInClient author(m_port, QStringLiteral("alice"), kPassword);
    ASSERT_NE(postNatively(author, m_world.ownRoom, QStringLiteral("to myself")), 0);
    const qint64 topId = postNatively(author, m_world.sharedRoom, QStringLiteral("to everyone"));
    ASSERT_NE(topId, 0);
    ASSERT_NE(postNatively(author, m_world.sharedRoom, QStringLiteral("a comment"), topId), 0);
    ASSERT_NE(postNatively(author, m_world.privateRoom, QStringLiteral("to bob"), 0), 0);

    const QStringList aliceTypes = { "TextMessagesCreated", "RoomUpdated", "TextMessagesCreated", "RoomUpdated",
        "TextMessagesCreated", "TextMessagesUpdated", "RoomUpdated", "TextMessagesCreated", "RoomUpdated" };
    const QStringList bobTypes = aliceTypes.mid(2);
    ASSERT_TRUE(runUntil(
        [&] {
            for (RawEventsChannel* channel : { &alice1, &alice2, &bob1, &bob2 }) {
                channel->take();
            }
            return alice1.texts().size() >= aliceTypes.size() && alice2.texts().size() >= aliceTypes.size()
                && bob1.texts().size() >= bobTypes.size() && bob2.texts().size() >= bobTypes.size();
        },
        60000))
        << alice1.texts().size() << " " << alice2.texts().size() << " " << bob1.texts().size() << " "
        << bob2.texts().size();

    // One user's channels alike, byte for byte.
    const QList<QByteArray> aliceFrames = alice1.texts();
    const QList<QByteArray> bobFrames = bob1.texts();
    EXPECT_EQ(alice2.texts(), aliceFrames);
    EXPECT_EQ(bob2.texts(), bobFrames);
    QStringList types;
    for (const QByteArray& frame : aliceFrames) {
        // Each frame is one indented JSON document with its keys in order.
        EXPECT_EQ(QJsonDocument::fromJson(frame).toJson(QJsonDocument::Indented), frame);
        types.append(typeOf(frame));
    }
    EXPECT_EQ(types, aliceTypes);
    types.clear();
    for (const QByteArray& frame : bobFrames) {
        types.append(typeOf(frame));
    }
    // Nothing of alice's own room.
    EXPECT_EQ(types, bobTypes);
    EXPECT_FALSE(bobFrames.join().contains("to myself"));

    // The messages of the rooms both belong to: the same bytes for both users.
    for (qsizetype i = 0; i < bobFrames.size(); ++i) {
        SCOPED_TRACE(i);
        if (typeOf(bobFrames.at(i)) != QStringLiteral("RoomUpdated")) {
            EXPECT_EQ(bobFrames.at(i), aliceFrames.at(i + 2));
        }
    }
    // The rooms as each user lists them: nothing changed them since their last events.
    const QJsonObject aliceShared = roomOf(aliceFrames.at(6));
    const QJsonObject bobShared = roomOf(bobFrames.at(4));
    EXPECT_EQ(aliceShared, listedRoom(aliceSession, m_world.sharedRoom));
    EXPECT_EQ(bobShared, listedRoom(bobSession, m_world.sharedRoom));
    const QJsonObject alicePrivate = roomOf(aliceFrames.at(8));
    const QJsonObject bobPrivate = roomOf(bobFrames.at(6));
    EXPECT_EQ(alicePrivate, listedRoom(aliceSession, m_world.privateRoom));
    EXPECT_EQ(bobPrivate, listedRoom(bobSession, m_world.privateRoom));
    // Each user sees the private room named after the other.
    EXPECT_EQ(alicePrivate.value(QStringLiteral("displayName")).toString(), QStringLiteral("bob"));
    EXPECT_EQ(bobPrivate.value(QStringLiteral("displayName")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(roomOf(aliceFrames.at(1)).value(QStringLiteral("roomId")).toInteger(), m_world.ownRoom);
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

// Dozens of channels whose clients vanish at once: the server lets go of every descriptor they
// held, and serves on, to the channel that stayed and to new ones in the places that came free.
TEST_F(EventsFanOutEndToEndTest, ChannelsAbortedAtOnceGiveTheirDescriptorsBack)
{
    const QString aliceSession = session(QStringLiteral("alice"));
    const QString bobSession = session(QStringLiteral("bob"));
    const QString daveSession = session(QStringLiteral("dave"));
    RawEventsChannel staying(m_port, daveSession);
    ASSERT_TRUE(staying.waitForUpgrade());
    const int before = m_server.descriptorCount();

    std::vector<std::unique_ptr<RawEventsChannel>> leaving;
    ASSERT_TRUE(open(leaving, m_port, aliceSession, kChannelsPerAccount));
    ASSERT_TRUE(open(leaving, m_port, bobSession, kChannelsPerAccount));
    EXPECT_GE(m_server.descriptorCount(), before + 2 * kChannelsPerAccount);
    for (const auto& channel : leaving) {
        channel->abort();
    }
    EXPECT_TRUE(runUntil([&] { return m_server.descriptorCount() <= before; }, 60000))
        << m_server.descriptorCount() << " descriptors, " << before << " before";

    EXPECT_EQ(curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/status"),
                  { QStringLiteral("Cookie: PelgarUserSessionId=") + aliceSession })
                  .status,
        200);
    std::vector<std::unique_ptr<RawEventsChannel>> returning;
    ASSERT_TRUE(open(returning, m_port, aliceSession, kChannelsPerAccount));
    LoggedInClient author(m_port, QStringLiteral("erin"), kPassword);
    ASSERT_NE(postNatively(author, m_world.sharedRoom, QStringLiteral("after the storm")), 0);
    EXPECT_TRUE(runUntil([&] { return hasHeard(staying, "after the storm"); }, 60000));
    EXPECT_TRUE(runUntil(
        [&] {
            return std::all_of(returning.begin(), returning.end(),
                [](const auto& channel) { return hasHeard(*channel, "after the storm"); });
        },
        60000));
    EXPECT_FALSE(staying.hasCloseFrame());
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

// The server is asked to end while its channels' frames are on their way, to channels that stay
// and to channels whose clients have just vanished: it ends at once and cleanly, with nothing of
// theirs left behind.
TEST_F(EventsFanOutEndToEndTest, AServerEndingWithFramesOnTheirWayEndsCleanly)
{
    const QString aliceSession = session(QStringLiteral("alice"));
    const QString bobSession = session(QStringLiteral("bob"));
    std::vector<std::unique_ptr<RawEventsChannel>> channels;
    ASSERT_TRUE(open(channels, m_port, aliceSession, kChannelsPerAccount));
    ASSERT_TRUE(open(channels, m_port, bobSession, kChannelsPerAccount));
    LoggedInClient author(m_port, QStringLiteral("erin"), kPassword);
    const QString text(20000, QLatin1Char('x'));
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(postNatively(author, m_world.sharedRoom, text), 0);
        for (size_t j = size_t(i); j < channels.size(); j += 8) {
            channels[j]->abort();
        }
    }
    m_server.sendSignal(SIGTERM);
    ASSERT_TRUE(m_server.waitForFinished(60000));
    EXPECT_EQ(m_server.exitCode(), 0) << m_server.output().toStdString();
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

} // namespace events_fan_out_test
