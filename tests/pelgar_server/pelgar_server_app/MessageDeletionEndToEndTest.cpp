// Many messages deleted at once, seen by clients written from the byte forms: a discussion of
// thousands of replies, a room's whole history and a room itself go a step at a time while others
// are answered, and a stop half way leaves a sound database, with what was acknowledged finished
// by the next start.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "User.h"
#include "UserEngine.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QSet>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace message_deletion_test {

using raw_protocol::byteArrayItem;
using raw_protocol::commonErrorText;
using raw_protocol::Items;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;
using raw_protocol::numberItem;

constexpr quint16 kTextMessageDeletedEvent = 29;
constexpr quint16 kTextMessageIdToLastModifiedRequest = 59;
constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kTextMessageIdToLastModifiedResponse = 60;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kDeleteRoomRequest = 182;
constexpr quint16 kDeleteRoomResponse = 183;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kDeleteTextMessageRequest = 202;
constexpr quint16 kDeleteTextMessageResponse = 203;
constexpr quint16 kClearChatHistoryRequest = 360;
constexpr quint16 kClearChatHistoryResponse = 361;
constexpr char kPassword[] = "Secret-1";
constexpr int kGenerousMs = 120000;
// Many more than one step takes, few enough for a test: the work lasts many slices.
constexpr int kMessages = 3000;

// Alice and bob share a public room and a private one. In the public room alice's message has
// kMessages replies of both, beside a message that is no part of it; the private room holds
// kMessages messages, every tenth with a reply and an attachment.
struct World {
    qint64 publicRoomId = 0;
    qint64 privateRoomId = 0;
    qint64 discussedId = 0;
    qint64 besideId = 0;
};

World prepareWorld(const QString& storageDir)
{
    World world;
    prepareServerStorage(storageDir, [&world](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QList<qint64> userIds;
        for (const char* name : { "alice", "bob" }) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(
                User(userId, QString::fromLatin1(name), User::passwordHashFromPassword(QString::fromLatin1(kPassword)),
                    UserStatus::Active, false, UserProperties(), now, now));
            userIds.append(userId);
        }
        world.publicRoomId = addPublicRoom(engine, QStringLiteral("release"), userIds);
        engine.roomEngine()->createPrivateRoom(userIds.at(0), userIds.at(1));
        world.privateRoomId = engine.roomEngine()->privateRoomOfUsers(userIds.at(0), userIds.at(1)).roomId();
        TextMessageEngine* messages = engine.textMessageEngine();
        const auto post = [&](qint64 userId, qint64 roomId, qint64 parentId) {
            return messages->createTextMessageFromFields(userId, roomId, parentId, TextMessageType::Regular,
                TextMarkupType::TextPlain, QStringLiteral("message"), TextMessageProperties());
        };
        world.discussedId = post(userIds.at(0), world.publicRoomId, 0);
        world.besideId = post(userIds.at(1), world.publicRoomId, 0);
        for (int i = 0; i < kMessages; ++i) {
            post(userIds.at(i % 2), world.publicRoomId, world.discussedId);
            const qint64 topId = post(userIds.at(i % 2), world.privateRoomId, 0);
            if (i % 10 == 0) {
                post(userIds.at(1 - i % 2), world.privateRoomId, topId);
                engine.attachmentEngine()->createAttachmentForTextMessage(topId, QStringLiteral("a.txt"), 1);
            }
        }
    });
    return world;
}

// Counts in the server's database, read while no server has it open.
class Database {
public:
    explicit Database(const QString& storageDir)
    {
        EXPECT_EQ(sqlite3_open(serverDatabasePath(storageDir).toUtf8().constData(), &m_db), SQLITE_OK);
    }
    ~Database() { sqlite3_close(m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    qint64 count(const QString& where)
    {
        sqlite3_stmt* statement = nullptr;
        qint64 result = -1;
        const QByteArray sql = (QStringLiteral("SELECT COUNT(*) FROM ") + where).toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            result = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return result;
    }
    // Replies whose parent is not stored, and attachments whose message is not.
    qint64 orphans()
    {
        return count(QStringLiteral("TEXT_MESSAGE m WHERE m.PARENT_TEXT_MESSAGE_ID > 0 AND NOT EXISTS (SELECT 1 FROM "
                                    "TEXT_MESSAGE p WHERE p.TEXT_MESSAGE_ID = m.PARENT_TEXT_MESSAGE_ID)"))
            + count(QStringLiteral("ATTACHMENT a WHERE NOT EXISTS (SELECT 1 FROM TEXT_MESSAGE m WHERE "
                                   "m.TEXT_MESSAGE_ID = a.TEXT_MESSAGE_ID)"));
    }
    qint64 pendingClearings() { return count(QStringLiteral("LOCAL_DATA_ITEM WHERE DATA_TYPE = 3")); }

private:
    sqlite3* m_db = nullptr;
};

class MessageDeletionEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storageDir = test_support::makeScratchDir(QStringLiteral("message-deletion")) + QStringLiteral("/storage");
        world = prepareWorld(storageDir);
        start();
    }
    void start()
    {
        server = std::make_unique<ServerProcess>();
        port = server->startListening(storageDir);
        ASSERT_NE(port, 0) << server->output().toStdString();
    }
    // A stop as an operator makes it: the server ends on its own, with 0.
    void stop()
    {
        server->sendSignal(SIGTERM);
        ASSERT_TRUE(server->waitForFinished(kGenerousMs));
        EXPECT_EQ(server->exitCode(), 0) << server->output().right(3000).toStdString();
    }
    // The room's messages as a member's client counts them.
    static qint64 storedCount(LoggedInClient& member, qint64 roomId)
    {
        member.send(kTextMessageIdToLastModifiedRequest,
            member.request().int64(roomId).int64(0).int64(std::numeric_limits<qint64>::max()));
        const std::optional<Message> answer = member.expect(kTextMessageIdToLastModifiedResponse);
        return answer ? byteArrayItem(*answer, 4).size() / 16 : -1;
    }
    // A plain message of the client's into the room, under the parent when not 0: its answer.
    static std::optional<Message> post(LoggedInClient& client, qint64 roomId, qint64 parentId, const QString& text)
    {
        client.send(kCreateTextMessageRequest,
            client.request().int64(roomId).int64(parentId).int16(0).int8(1).string(text).byteArray(QByteArray()));
        return client.expect(kCreateTextMessageResponse);
    }
    // Alice asks for a deletion that lasts many slices, then at once for her own record, which is
    // answered first; she asks for the deletion again, and bob's message is sent; bob then asks for
    // his record, one request after the other, until alice's answer comes. Both of her requests
    // are answered without error. *posted is the answer to bob's message.
    void deleteTwiceWhileOthersAreAnswered(LoggedInClient& alice, LoggedInClient& bob, quint16 requestType,
        quint16 responseType, qint64 id, const std::function<std::optional<Message>()>& post,
        std::optional<Message>* posted)
    {
        alice.send(requestType, alice.request().int64(id));
        alice.send(kUsersByUserIdsRequest, alice.request().int64List({ alice.userId() }));
        ASSERT_TRUE(alice.expect(kUsersByUserIdsResponse));
        EXPECT_FALSE(alice.hasReceived(responseType));
        // Asked again while it goes: both requests are answered once all of it is gone.
        alice.send(requestType, alice.request().int64(id));
        *posted = post();
        ASSERT_TRUE(*posted);
        while (!alice.hasReceived(responseType)) {
            bob.send(kUsersByUserIdsRequest, bob.request().int64List({ bob.userId() }));
            ASSERT_TRUE(bob.expect(kUsersByUserIdsResponse));
        }
        for (int i = 0; i < 2; ++i) {
            const std::optional<Message> answer = alice.expect(responseType);
            ASSERT_TRUE(answer);
            EXPECT_EQ(commonErrorText(*answer, 1), QString());
        }
    }
    QString privateRoomRows(const char* table) const
    {
        return QStringLiteral("%1 WHERE ROOM_ID = %2").arg(QLatin1String(table)).arg(world.privateRoomId);
    }
    QString threadRows() const
    {
        return QStringLiteral("TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = %1 OR PARENT_TEXT_MESSAGE_ID = %1")
            .arg(world.discussedId);
    }

    QString storageDir;
    World world;
    std::unique_ptr<ServerProcess> server;
    quint16 port = 0;
};

// Alice deletes her message of 3,000 replies. A request she sends right behind it is answered
// first, and bob's, one after the other, until hers is: the server serves them between the
// slices of the deletion. A reply bob posts meanwhile goes with the rest, and alice's second
// deletion of the same message is answered alike. Bob hears of every message once, the message
// itself last. (How long one slice holds the event loop is message_cascade_bench's to tell.)
TEST_F(MessageDeletionEndToEndTest, ALongDiscussionGoesInSlicesWhileOthersAreAnswered)
{
    LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
    LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
    std::optional<Message> late;
    ASSERT_NO_FATAL_FAILURE(deleteTwiceWhileOthersAreAnswered(
        alice, bob, kDeleteTextMessageRequest, kDeleteTextMessageResponse, world.discussedId,
        [&] { return post(bob, world.publicRoomId, world.discussedId, QStringLiteral("late")); }, &late));
    // Taken while the discussion still goes, or refused once its message is gone; never an orphan.
    const bool isLateTaken = commonErrorText(*late, 1).isEmpty();

    // Asked after the answers: whatever came before it has arrived.
    bob.send(kUsersByUserIdsRequest, bob.request().int64List({ bob.userId() }));
    ASSERT_TRUE(bob.expect(kUsersByUserIdsResponse));
    QList<qint64> heard;
    while (const std::optional<Message> event = bob.connection().waitFor(kTextMessageDeletedEvent, 0)) {
        heard.append(numberItem(*event, 0));
    }
    EXPECT_EQ(heard.size(), kMessages + 1 + (isLateTaken ? 1 : 0));
    EXPECT_EQ(QSet<qint64>(heard.cbegin(), heard.cend()).size(), heard.size());
    if (isLateTaken) {
        EXPECT_TRUE(heard.contains(numberItem(*late, 2)));
    }
    EXPECT_EQ(heard.value(heard.size() - 1), world.discussedId);
    EXPECT_EQ(storedCount(bob, world.publicRoomId), 1);
    stop();

    Database db(storageDir);
    EXPECT_EQ(db.count(threadRows()), 0);
    EXPECT_EQ(db.count(QStringLiteral("TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = %1").arg(world.besideId)), 1);
    EXPECT_EQ(db.orphans(), 0);
}

// A stop while a discussion goes ends the server as usual. What it leaves is a smaller
// discussion whose every reply has its parent; after the next start, asking again deletes the
// rest.
TEST_F(MessageDeletionEndToEndTest, AStopHalfWayLeavesASmallerDiscussionWithEveryReplyUnderItsParent)
{
    {
        LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
        LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
        alice.send(kDeleteTextMessageRequest, alice.request().int64(world.discussedId));
        ASSERT_TRUE(bob.expect(kTextMessageDeletedEvent));
        stop();
    }
    qint64 left = 0;
    {
        Database db(storageDir);
        left = db.count(threadRows());
        EXPECT_LT(left, kMessages + 1);
        EXPECT_EQ(db.orphans(), 0);
    }
    start();
    // Unless the stop came only after the last step.
    if (left > 0) {
        LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
        alice.send(kDeleteTextMessageRequest, alice.request().int64(world.discussedId));
        const std::optional<Message> answer = alice.expect(kDeleteTextMessageResponse);
        ASSERT_TRUE(answer);
        EXPECT_EQ(commonErrorText(*answer, 1), QString());
    }
    stop();
    Database db(storageDir);
    EXPECT_EQ(db.count(threadRows()), 0);
    EXPECT_EQ(db.orphans(), 0);
}

// Alice clears the private room's whole history: answered at once, then cleared a step at a
// time, bob's requests answered meanwhile and showing the room shrink. A stop half way leaves a
// sound database and the clearing's record as long as anything of it is left; the next start
// finishes it, and a message bob posted after the clearing was asked for stays.
TEST_F(MessageDeletionEndToEndTest, AClearedHistoryGoesInSlicesAndWhatAStopLeavesTheNextStartFinishes)
{
    const qint64 all = kMessages + kMessages / 10;
    {
        LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
        LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
        alice.send(kClearChatHistoryRequest, alice.request().int64(world.privateRoomId).int64(0).int64(0).int64(0));
        const std::optional<Message> answer = alice.expect(kClearChatHistoryResponse);
        ASSERT_TRUE(answer);
        EXPECT_EQ(commonErrorText(*answer, 1), QString());
        ASSERT_TRUE(post(bob, world.privateRoomId, 0, QStringLiteral("after")));
        qint64 count = all + 1;
        const QDeadlineTimer deadline(kGenerousMs);
        while (count > all) {
            count = storedCount(bob, world.privateRoomId);
            ASSERT_GT(count, 0);
            ASSERT_FALSE(deadline.hasExpired());
        }
        // Seen between the slices: neither all of it nor none.
        EXPECT_LT(count, all + 1);
        EXPECT_GT(count, 1);
        stop();
    }
    {
        Database db(storageDir);
        const qint64 left = db.count(QStringLiteral("TEXT_MESSAGE WHERE ROOM_ID = %1").arg(world.privateRoomId));
        EXPECT_EQ(db.orphans(), 0);
        EXPECT_EQ(db.pendingClearings(), left > 1 ? 1 : 0) << left;
    }
    start();
    {
        LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
        const QDeadlineTimer deadline(kGenerousMs);
        while (storedCount(bob, world.privateRoomId) > 1) {
            ASSERT_FALSE(deadline.hasExpired());
        }
        stop();
    }
    Database db(storageDir);
    EXPECT_EQ(db.count(QStringLiteral("TEXT_MESSAGE WHERE ROOM_ID = %1").arg(world.privateRoomId)), 1);
    EXPECT_EQ(db.pendingClearings(), 0);
    EXPECT_EQ(db.orphans(), 0);
}

// Alice deletes the private room of 3,300 messages and 300 attachments. A request she sends
// right behind it is answered first, and bob's, one after the other, until hers is: the server
// serves them between the slices of the deletion. A message bob posts meanwhile goes with the
// room, and alice's second deletion of it is answered alike. Bob hears of the room's deletion,
// not of each message.
TEST_F(MessageDeletionEndToEndTest, ARoomOfManyMessagesGoesInSlicesWhileOthersAreAnswered)
{
    {
        LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
        LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
        // Bob's message is taken while the room still goes, or refused once it is gone.
        std::optional<Message> posted;
        ASSERT_NO_FATAL_FAILURE(deleteTwiceWhileOthersAreAnswered(
            alice, bob, kDeleteRoomRequest, kDeleteRoomResponse, world.privateRoomId,
            [&] { return post(bob, world.privateRoomId, 0, QStringLiteral("meanwhile")); }, &posted));
        ASSERT_TRUE(bob.expect(kDataSyncRequiredEvent));
        EXPECT_FALSE(bob.hasReceived(kTextMessageDeletedEvent));
        // Once it is gone, a deletion of it is refused as before.
        alice.send(kDeleteRoomRequest, alice.request().int64(world.privateRoomId));
        const std::optional<Message> late = alice.expect(kDeleteRoomResponse);
        ASSERT_TRUE(late);
        EXPECT_FALSE(commonErrorText(*late, 1).isEmpty());
        stop();
    }
    Database db(storageDir);
    EXPECT_EQ(db.count(QStringLiteral("ROOM WHERE ROOM_ID = %1").arg(world.privateRoomId)), 0);
    EXPECT_EQ(db.count(privateRoomRows("TEXT_MESSAGE")), 0);
    EXPECT_EQ(db.count(privateRoomRows("ATTACHMENT")), 0);
    EXPECT_EQ(db.count(QStringLiteral("TEXT_MESSAGE WHERE ROOM_ID = %1").arg(world.publicRoomId)), kMessages + 2);
    EXPECT_EQ(db.orphans(), 0);
}

// A stop while a room goes ends the server as usual. It leaves the room with fewer messages,
// every reply with its parent and every attachment with its message; after the next start the
// room serves what is left, and asking again deletes it.
TEST_F(MessageDeletionEndToEndTest, AStopHalfWayLeavesASmallerRoomThatANewRequestDeletes)
{
    const qint64 all = kMessages + kMessages / 10;
    {
        LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
        LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
        alice.send(kDeleteRoomRequest, alice.request().int64(world.privateRoomId));
        const QDeadlineTimer deadline(kGenerousMs);
        while (storedCount(bob, world.privateRoomId) == all && !alice.hasReceived(kDeleteRoomResponse)) {
            ASSERT_FALSE(deadline.hasExpired());
        }
        stop();
    }
    qint64 left = 0;
    bool isRoomStored = false;
    {
        Database db(storageDir);
        left = db.count(privateRoomRows("TEXT_MESSAGE"));
        isRoomStored = db.count(QStringLiteral("ROOM WHERE ROOM_ID = %1").arg(world.privateRoomId)) == 1;
        EXPECT_LT(left, all);
        EXPECT_EQ(db.orphans(), 0);
    }
    start();
    // Unless the stop came only after the last step.
    if (isRoomStored) {
        LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
        EXPECT_EQ(storedCount(alice, world.privateRoomId), left);
        alice.send(kDeleteRoomRequest, alice.request().int64(world.privateRoomId));
        const std::optional<Message> answer = alice.expect(kDeleteRoomResponse);
        ASSERT_TRUE(answer);
        EXPECT_EQ(commonErrorText(*answer, 1), QString());
    }
    stop();
    Database db(storageDir);
    EXPECT_EQ(db.count(QStringLiteral("ROOM WHERE ROOM_ID = %1").arg(world.privateRoomId)), 0);
    EXPECT_EQ(db.count(privateRoomRows("TEXT_MESSAGE")), 0);
    EXPECT_EQ(db.count(privateRoomRows("ATTACHMENT")), 0);
    EXPECT_EQ(db.orphans(), 0);
}

} // namespace message_deletion_test
