// Unread counts of users whose counts the real server has not read yet, on a room of many
// messages: a first room list, and the room events of a post, count the posts and read marks
// that land while the room is being read as a warm server counts them.
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawEventsChannel.h"
#include "RawProtocolSteps.h"
#include "Sanitizers.h"
#include "ServerProcess.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "WebApiTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace first_unread_counts_test {

using namespace web_api_test;
using raw_protocol::LoggedInClient;

// Enough that the server reads the room over many slices of its loop; a sanitized server reads
// several times slower, so fewer take as many slices (and its first list stays within curl's wait).
constexpr qint64 kOldMessages = builtWithSanitizers() ? 30000 : 150000;
constexpr qint64 kSideMessages = 40;

struct World {
    qint64 bigRoom = 0;
    qint64 sideRoom = 0;
    qint64 firstOldMessage = 0;
    qint64 daveId = 0;
};

// Alice, bob, carol and dave share the room "big" with kOldMessages messages of dave's that
// nobody has read; alice, bob and carol share "side" with kSideMessages more. The messages go
// straight into the table, as an upgraded database holds them: nobody's counts are read.
World prepareWorld(const QString& storageDir)
{
    World world;
    prepareServerStorage(storageDir, [&world](Engine& engine) {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(testCertificate());
        const QList<qint64> userIds = addUsers(engine, { "alice", "bob", "carol", "dave" });
        world.bigRoom = addPublicRoom(engine, QStringLiteral("big"), userIds);
        world.sideRoom = addPublicRoom(engine, QStringLiteral("side"), userIds.mid(0, 3));
        world.daveId = userIds.last();
        world.firstOldMessage = engine.textMessageEngine()->nextTextMessageId();
    });
    const QString insert
        = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                         "INSERT INTO TEXT_MESSAGE SELECT %2 + i, %3, CASE WHEN i < %4 THEN %5 ELSE %6 END, 0, 0, 1, "
                         "CAST('old ' || i AS BLOB), x'%7', 1000 + i, 1000 + i FROM n");
    const QString sql = QStringLiteral("BEGIN; ")
        + insert.arg(kOldMessages + kSideMessages)
              .arg(world.firstOldMessage)
              .arg(world.daveId)
              .arg(kOldMessages)
              .arg(world.bigRoom)
              .arg(world.sideRoom)
              .arg(QString::fromLatin1(TextMessageProperties().toByteArray().toHex()))
        + QStringLiteral("; UPDATE ID_COUNTER SET NEXT_ENTITY_ID = %1 WHERE ENTITY_TYPE = 3; COMMIT;")
              .arg(world.firstOldMessage + kOldMessages + kSideMessages);
    sqlite3* connection = nullptr;
    EXPECT_EQ(sqlite3_open_v2(
                  serverDatabasePath(storageDir).toUtf8().constData(), &connection, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(connection, sql.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
        << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(connection);
    return world;
}

QString cookie(const QString& session)
{
    return QStringLiteral("Cookie: PelgarUserSessionId=") + session;
}

// Room id -> unread count of a room list answer.
QMap<qint64, qint64> countsOf(const QByteArray& body)
{
    QMap<qint64, qint64> counts;
    for (const QJsonValue& room : QJsonDocument::fromJson(body).object().value(QStringLiteral("rooms")).toArray()) {
        counts.insert(room.toObject().value(QStringLiteral("roomId")).toInteger(),
            room.toObject().value(QStringLiteral("unreadMessageCount")).toInteger());
    }
    return counts;
}

QJsonObject frameJson(const QByteArray& frame)
{
    return QJsonDocument::fromJson(frame).object();
}

class FirstUnreadCountsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString storageDir
            = test_support::makeScratchDir(QStringLiteral("first-unread-counts")) + QStringLiteral("/storage");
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

    // One curl for several calls of one user, on one connection.
    QProcess* startCurl(const QString& session, const QString& method, const QStringList& paths)
    {
        auto* process = new QProcess();
        QStringList arguments { QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--max-time"),
            QStringLiteral("300"), QStringLiteral("-X"), method, QStringLiteral("-H"), cookie(session) };
        for (const QString& path : paths) {
            arguments << QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
        }
        process->start(QStringLiteral("curl"), arguments);
        return process;
    }

    QByteArray finish(QProcess* process)
    {
        EXPECT_TRUE(runUntil([&] { return process->state() == QProcess::NotRunning; }, 300000));
        const QByteArray output = process->readAllStandardOutput();
        delete process;
        return output;
    }

    void markRead(const QString& session, const QList<qint64>& textMessageIds)
    {
        QStringList paths;
        for (const qint64 id : textMessageIds) {
            paths.append(QStringLiteral("/api/v1/messages/%1/read").arg(id));
        }
        finish(startCurl(session, QStringLiteral("POST"), paths));
    }

    QMap<qint64, qint64> roomCounts(const QString& session)
    {
        const HttpAnswer answer
            = curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/rooms"), { cookie(session) });
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return countsOf(answer.body);
    }

    ServerProcess m_server;
    quint16 m_port = 0;
    World m_world;
};

// Carol's first room list is read while alice posts into both rooms and carol marks messages
// read: it counts every one of them, as the warm list after it does. The same pass counts alice,
// who has not asked: her list afterwards is as right.
TEST_F(FirstUnreadCountsEndToEndTest, AFirstRoomListCountsWhatLandsWhileItIsRead)
{
    const QString carol = session(QStringLiteral("carol"));
    LoggedInClient alice(m_port, QStringLiteral("alice"), kPassword);
    // The room's authors are read for the room list first; alice's users have them read already
    // (her room list would count carol's messages too).
    const QString aliceSession = session(QStringLiteral("alice"));
    EXPECT_EQ(
        curl(m_port, QStringLiteral("GET"), QStringLiteral("/api/v1/users"), { cookie(aliceSession) }).status, 200);

    QProcess* first = startCurl(carol, QStringLiteral("GET"), { QStringLiteral("/api/v1/rooms") });
    ASSERT_NE(postNatively(alice, m_world.bigRoom, QStringLiteral("while carol's list is read")), 0);
    markRead(carol, { m_world.firstOldMessage, m_world.firstOldMessage + kOldMessages - 1 });
    ASSERT_NE(postNatively(alice, m_world.sideRoom, QStringLiteral("on the side")), 0);
    ASSERT_NE(postNatively(alice, m_world.bigRoom, QStringLiteral("and once more")), 0);
    // The writes were all answered before the list: they landed while it was being read.
    EXPECT_EQ(first->state(), QProcess::Running) << "the room list was read before the writes landed";
    const QMap<qint64, qint64> firstCounts = countsOf(finish(first));

    const QMap<qint64, qint64> expected { { m_world.bigRoom, kOldMessages + 2 - 2 },
        { m_world.sideRoom, kSideMessages + 1 } };
    EXPECT_EQ(firstCounts, expected);
    EXPECT_EQ(roomCounts(carol), expected);
    // Her own posts are read by her.
    EXPECT_EQ(roomCounts(aliceSession),
        (QMap<qint64, qint64> { { m_world.bigRoom, kOldMessages }, { m_world.sideRoom, kSideMessages } }));
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

// Bob and dave listen on events channels before their counts are read. A post reaches both at
// once; each one's room event follows with the count as it was at the post, whatever bob marks
// read meanwhile, and the events of the next post come after it, in order.
TEST_F(FirstUnreadCountsEndToEndTest, RoomEventsOfColdChannelsCountAsAtTheirPost)
{
    const QString bob = session(QStringLiteral("bob"));
    RawEventsChannel bobChannel(m_port, bob);
    RawEventsChannel daveChannel(m_port, session(QStringLiteral("dave")));
    ASSERT_TRUE(bobChannel.waitForUpgrade());
    ASSERT_TRUE(daveChannel.waitForUpgrade());
    LoggedInClient alice(m_port, QStringLiteral("alice"), kPassword);

    const qint64 firstPost = postNatively(alice, m_world.bigRoom, QStringLiteral("first post"));
    ASSERT_NE(firstPost, 0);
    ASSERT_TRUE(runUntil(
        [&] {
            bobChannel.take();
            return !bobChannel.texts().isEmpty();
        },
        300000));
    markRead(bob, { m_world.firstOldMessage, m_world.firstOldMessage + 1, firstPost });
    ASSERT_NE(postNatively(alice, m_world.bigRoom, QStringLiteral("second post")), 0);

    // Each read mark updates its message, which both see, with its room; then the second post.
    const QStringList expectedTypes { "TextMessagesCreated", "RoomUpdated", "TextMessagesUpdated", "RoomUpdated",
        "TextMessagesUpdated", "RoomUpdated", "TextMessagesUpdated", "RoomUpdated", "TextMessagesCreated",
        "RoomUpdated" };
    const auto typesAndCounts = [](const QList<QByteArray>& frames, QList<qint64>* counts) {
        QStringList types;
        for (const QByteArray& frame : frames) {
            const QJsonObject json = frameJson(frame);
            types.append(json.value(QStringLiteral("type")).toString());
            const QJsonObject room
                = json.value(QStringLiteral("data")).toObject().value(QStringLiteral("room")).toObject();
            if (!room.isEmpty()) {
                counts->append(room.value(QStringLiteral("unreadMessageCount")).toInteger());
            }
        }
        return types;
    };
    QList<qint64> bobCounts;
    QList<qint64> daveCounts;
    for (RawEventsChannel* channel : { &bobChannel, &daveChannel }) {
        ASSERT_TRUE(runUntil(
            [&] {
                channel->take();
                return channel->texts().size() >= expectedTypes.size();
            },
            300000));
        EXPECT_EQ(typesAndCounts(channel->texts(), channel == &bobChannel ? &bobCounts : &daveCounts), expectedTypes);
    }
    EXPECT_EQ(bobCounts,
        (QList<qint64> { kOldMessages + 1, kOldMessages, kOldMessages - 1, kOldMessages - 2, kOldMessages - 1 }));
    EXPECT_EQ(daveCounts,
        (QList<qint64> { kOldMessages + 1, kOldMessages + 1, kOldMessages + 1, kOldMessages + 1, kOldMessages + 2 }));
    // The messages' frames are the same bytes for both.
    for (const qsizetype i : { 0, 2, 8 }) {
        EXPECT_EQ(bobChannel.texts().at(i), daveChannel.texts().at(i));
    }
    EXPECT_EQ(roomCounts(bob).value(m_world.bigRoom), kOldMessages - 1);
    EXPECT_FALSE(m_server.output().contains(QStringLiteral(" CRITICAL "))) << m_server.output().toStdString();
}

} // namespace first_unread_counts_test
