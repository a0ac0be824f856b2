// Counts one user drives, against the real executable with clients written from the byte forms:
// a member of ten thousand rooms gets every room with its memberships by asking again for the
// rest, never a refusal; a room of more members than an answer carries reaches a client that
// takes compression in an answer of its own; a message takes attachments up to their bound and
// stays on its room's page, while one stored with a hundred thousand before the bound is left out;
// the members of a room asking for it after a rename are each answered their own request with the
// room as it now is, compressing or not.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "NetworkMessageUtil.h"
#include "RawProtocolSteps.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "TextMarkupType.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageType.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"

#include <QDateTime>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace many_records_test {

using raw_protocol::byteArrayItem;
using raw_protocol::Client;
using raw_protocol::Item;
using raw_protocol::Items;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;

constexpr quint16 kRoomsByRoomIdsRequest = 96;
constexpr quint16 kRoomsByRoomIdsResponse = 97;
constexpr quint16 kCreateAttachmentRequest = 112;
constexpr quint16 kCreateAttachmentResponse = 113;
constexpr quint16 kLatestTextMessagesInRoomRequest = 167;
constexpr quint16 kLatestTextMessagesInRoomResponse = 168;
constexpr quint16 kCompressionMark = 0x7F00;
constexpr qint64 kAnswerRecordBytes = 7549747;
constexpr qint64 kMaxAttachmentsPerMessage = 1000;
constexpr quint16 kRenamePublicRoomRequest = 184;
constexpr quint16 kRenamePublicRoomResponse = 185;
constexpr char kPassword[] = "Secret-1";

// Users with kPassword made through the engine, so that they log in as anyone does; their ids.
QList<qint64> addUsers(Engine& engine, const QStringList& names)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<qint64> userIds;
    for (const QString& name : names) {
        const qint64 userId = engine.userEngine()->nextUserId();
        engine.userEngine()->createUser(
            User(userId, name, User::passwordHashFromPassword(QString::fromLatin1(kPassword)), UserStatus::Active,
                false, UserProperties(), now, now));
        userIds.append(userId);
    }
    return userIds;
}

QString idsInSql(const QList<qint64>& ids)
{
    QStringList texts;
    for (const qint64 id : ids) {
        texts.append(QString::number(id));
    }
    return texts.join(QLatin1Char(','));
}

// The items of each record of a list of records (each a ByteArray item).
std::optional<QList<QList<Item>>> records(const QByteArray& bytes)
{
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    if (!items) {
        return std::nullopt;
    }
    QList<QList<Item>> result;
    for (const Item& item : *items) {
        const std::optional<QList<Item>> fields = raw_protocol::readItems(item.value.toByteArray());
        if (item.type != raw_protocol::kItemByteArray || !fields || fields->size() < 2) {
            return std::nullopt;
        }
        result.append(*fields);
    }
    return result;
}

// One answer to rooms by id: the rooms' ids, the memberships as user and room ids, and the bytes
// of both parts.
struct RoomsAnswer {
    QList<qint64> roomIds;
    QSet<std::pair<qint64, qint64>> memberships;
    qint64 bytes = 0;
};

std::optional<RoomsAnswer> readRoomsAnswer(const Message& response)
{
    const std::optional<QList<QList<Item>>> rooms = records(byteArrayItem(response, 1));
    const std::optional<QList<QList<Item>>> relations = records(byteArrayItem(response, 2));
    if (!rooms || !relations) {
        return std::nullopt;
    }
    RoomsAnswer answer;
    answer.bytes = byteArrayItem(response, 1).size() + byteArrayItem(response, 2).size();
    for (const QList<Item>& room : *rooms) {
        answer.roomIds.append(room.at(0).value.toLongLong());
    }
    for (const QList<Item>& relation : *relations) {
        answer.memberships.insert({ relation.at(0).value.toLongLong(), relation.at(1).value.toLongLong() });
    }
    return answer;
}

// A connection that says in its handshake that it takes compressed answers.
class CompressingMember {
public:
    CompressingMember(quint16 port, const QString& userName)
        : m_client(port)
    {
        m_client.send(raw_protocol::kHandshakeRequest,
            Items()
                .int32(++m_requestId)
                .int32(21)
                .string(QStringLiteral("127.0.0.1"))
                .uint16(port)
                .int16List({ qint16(kCompressionMark) }));
        m_client.acceptCompressedPayloads();
        EXPECT_TRUE(m_client.waitFor(raw_protocol::kHandshakeResponse));
        EXPECT_EQ(raw_protocol::login(m_client, ++m_requestId, userName, QString::fromLatin1(kPassword)).status, 0);
    }
    Items request() { return Items().int32(++m_requestId); }
    qint32 lastRequestId() const { return m_requestId; }
    Client& client() { return m_client; }

private:
    Client m_client;
    qint32 m_requestId = 0;
};

class ManyRecordsEndToEndTest : public ::testing::Test {
protected:
    // The fill through the engine, then the statements it leads to straight into the tables.
    void prepare(
        const QString& name, const std::function<void(Engine&)>& fill, const std::function<QStringList()>& statements)
    {
        storageDir = test_support::makeScratchDir(name) + QStringLiteral("/storage");
        prepareServerStorage(storageDir, fill);
        runStorageSql(storageDir, statements());
        port = server.startListening(storageDir);
        ASSERT_NE(port, 0) << server.output().toStdString();
    }

    QString storageDir;
    ServerProcess server;
    quint16 port = 0;
};

// Copies of a room made through the engine, each with the same members, written straight into
// the tables; the room counter moved past them.
QStringList copiedRooms(qint64 templateRoomId, qint64 firstId, int count)
{
    return {
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                       "INSERT INTO ROOM SELECT %2 + i, r.ROOM_TYPE, 'room ' || i, r.PROPERTIES, r.CREATED_UTC_MILLIS, "
                       "r.LAST_MODIFIED_UTC_MILLIS FROM n, (SELECT * FROM ROOM WHERE ROOM_ID = %3) r")
            .arg(count)
            .arg(firstId)
            .arg(templateRoomId),
        QStringLiteral("INSERT INTO USER_TO_ROOM_RELATION SELECT m.USER_ID, r.ROOM_ID, m.PROPERTIES FROM ROOM r, "
                       "(SELECT * FROM USER_TO_ROOM_RELATION WHERE ROOM_ID = %1) m WHERE r.ROOM_ID >= %2")
            .arg(templateRoomId)
            .arg(firstId),
        QStringLiteral(
            "UPDATE ID_COUNTER SET NEXT_ENTITY_ID = (SELECT MAX(ROOM_ID) + 1 FROM ROOM) WHERE ENTITY_TYPE = 2"),
    };
}

// Alice and bob share 10,001 rooms: more rooms and memberships than one answer carries. Alice asks
// for all of them, then again for those she misses, until she has each room with both its
// memberships; every answer stays within a frame.
TEST_F(ManyRecordsEndToEndTest, AMemberOfTenThousandRoomsGetsEveryRoomByAskingAgainForTheRest)
{
    constexpr int kCopies = 10000;
    QList<qint64> people;
    qint64 firstRoom = 0;
    prepare(
        QStringLiteral("ten-thousand-rooms"),
        [&](Engine& engine) {
            people = addUsers(engine, { QStringLiteral("alice"), QStringLiteral("bob") });
            firstRoom = addPublicRoom(engine, QStringLiteral("first"), people);
        },
        [&] { return copiedRooms(firstRoom, 1000, kCopies); });
    ASSERT_FALSE(HasFailure());

    LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
    QList<qint64> missing { firstRoom };
    for (int i = 0; i < kCopies; ++i) {
        missing.append(1000 + i);
    }
    QSet<std::pair<qint64, qint64>> memberships;
    int answers = 0;
    while (!missing.isEmpty() && answers < 10) {
        alice.send(kRoomsByRoomIdsRequest, alice.request().int64List(missing));
        const std::optional<Message> response = alice.expect(kRoomsByRoomIdsResponse);
        ASSERT_TRUE(response) << server.output().right(2000).toStdString();
        const std::optional<RoomsAnswer> answer = readRoomsAnswer(*response);
        ASSERT_TRUE(answer);
        ++answers;
        EXPECT_LE(answer->bytes, kAnswerRecordBytes);
        ASSERT_FALSE(answer->roomIds.isEmpty());
        for (const qint64 roomId : answer->roomIds) {
            missing.removeOne(roomId);
            for (const qint64 userId : people) {
                EXPECT_TRUE(answer->memberships.contains({ userId, roomId })) << "room " << roomId;
            }
        }
        memberships.unite(answer->memberships);
    }
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_GE(answers, 2);
    EXPECT_EQ(memberships.size(), 2 * (kCopies + 1));
    EXPECT_FALSE(server.output().contains(QStringLiteral("RoomsByRoomIdsResponse of")))
        << server.output().right(2000).toStdString();
}

// A room whose memberships alone pass what an answer carries waits while other rooms are asked
// for, then goes alone, whole: to a client that takes compression its frame is far below the bound.
TEST_F(ManyRecordsEndToEndTest, ARoomOfMoreMembersThanAnAnswerCarriesGoesWholeInAnAnswerOfItsOwn)
{
    // Enough members that their memberships alone pass the answer's bytes.
    const qint64 relationBytes = client_server_protocol_impl::NetworkMessageUtil::toByteArray(
        UserToRoomRelation(1, 1, UserToRoomRelationProperties()))
                                     .size();
    const qint64 members = kAnswerRecordBytes / relationBytes + 100;
    qint64 carolId = 0;
    QList<qint64> rooms;
    prepare(
        QStringLiteral("room-of-many-members"),
        [&](Engine& engine) {
            carolId = addUsers(engine, { QStringLiteral("carol") }).first();
            for (const QString& name : { QStringLiteral("small"), QStringLiteral("large"), QStringLiteral("other") }) {
                rooms.append(addPublicRoom(engine, name, { carolId }));
            }
        },
        [&] {
            return QStringList {
                QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                               "INSERT INTO USER SELECT 100000 + i, 'member' || i, u.PASSWORD_HASH, u.ACCOUNT_STATUS, "
                               "0, u.PROPERTIES, u.CREATED_UTC_MILLIS, u.LAST_MODIFIED_UTC_MILLIS FROM n, "
                               "(SELECT * FROM USER WHERE USER_NAME = 'carol') u")
                    .arg(members),
                QStringLiteral("INSERT INTO USER_TO_ROOM_RELATION SELECT u.USER_ID, %1, m.PROPERTIES FROM USER u, "
                               "(SELECT PROPERTIES FROM USER_TO_ROOM_RELATION LIMIT 1) m WHERE u.USER_ID > 100000")
                    .arg(rooms.at(1)),
                QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = (SELECT MAX(USER_ID) + 1 FROM USER) "
                               "WHERE ENTITY_TYPE = 1"),
            };
        });
    ASSERT_FALSE(HasFailure());

    CompressingMember carol(port, QStringLiteral("carol"));
    carol.client().send(kRoomsByRoomIdsRequest, carol.request().int64List(rooms));
    std::optional<Message> response
        = carol.client().waitForFirstOf({ kRoomsByRoomIdsResponse, raw_protocol::kServerErrorEvent }, 120000);
    ASSERT_TRUE(response && response->type == kRoomsByRoomIdsResponse);
    std::optional<RoomsAnswer> answer = readRoomsAnswer(*response);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->roomIds, (QList<qint64> { rooms.at(0), rooms.at(2) }));
    EXPECT_EQ(
        answer->memberships, (QSet<std::pair<qint64, qint64>> { { carolId, rooms.at(0) }, { carolId, rooms.at(2) } }));

    carol.client().send(kRoomsByRoomIdsRequest, carol.request().int64List({ rooms.at(1) }));
    response = carol.client().waitForFirstOf({ kRoomsByRoomIdsResponse, raw_protocol::kServerErrorEvent }, 120000);
    ASSERT_TRUE(response && response->type == kRoomsByRoomIdsResponse);
    answer = readRoomsAnswer(*response);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->roomIds, QList<qint64> { rooms.at(1) });
    EXPECT_EQ(answer->memberships.size(), members + 1);
    EXPECT_GT(answer->bytes, kAnswerRecordBytes);
    EXPECT_FALSE(server.output().contains(QStringLiteral("RoomsByRoomIdsResponse of")))
        << server.output().right(2000).toStdString();
}

// The ids of a page's messages and of its attachments' messages.
struct Page {
    QList<qint64> textMessageIds;
    QList<qint64> attachmentMessageIds;
};

std::optional<Page> readPage(const Message& response)
{
    const std::optional<QList<QList<Item>>> messages = records(byteArrayItem(response, 2));
    const std::optional<QList<QList<Item>>> attachments = records(byteArrayItem(response, 4));
    if (!messages || !attachments) {
        return std::nullopt;
    }
    Page page;
    for (const QList<Item>& message : *messages) {
        page.textMessageIds.append(message.at(0).value.toLongLong());
    }
    for (const QList<Item>& attachment : *attachments) {
        page.attachmentMessageIds.append(attachment.at(1).value.toLongLong());
    }
    return page;
}

// One message holds a hundred thousand one-byte files, stored before their count was bounded;
// the next holds one less than the bound. That one takes one more file and refuses the next, and
// stays on its room's latest page with all its files, beside the messages after it; the first is
// left out, with a warning, and nothing of its files is read for the page.
TEST_F(ManyRecordsEndToEndTest, AMessageTakesFilesUpToTheBoundAndStaysOnItsPage)
{
    constexpr int kStoredBefore = 100000;
    QList<qint64> people;
    qint64 roomId = 0;
    QList<qint64> messageIds;
    const auto post = [&](Engine& engine, const QString& text) {
        const qint64 id = engine.textMessageEngine()->createTextMessageFromFields(people.first(), roomId, 0,
            TextMessageType::Regular, TextMarkupType::TextPlain, text, TextMessageProperties());
        messageIds.append(id);
        return id;
    };
    const auto filesOf = [](qint64 textMessageId, int count) {
        return QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO ATTACHMENT SELECT (SELECT MAX(ATTACHMENT_ID) FROM ATTACHMENT) + i, %2, a.ROOM_ID, "
            "a.ATTACHMENT_STATE, 'f' || i, 1, a.FILE_CHECKSUM, a.PROPERTIES, a.CREATED_UTC_MILLIS, "
            "a.LAST_MODIFIED_UTC_MILLIS FROM n, (SELECT * FROM ATTACHMENT LIMIT 1) a")
            .arg(count)
            .arg(textMessageId);
    };
    prepare(
        QStringLiteral("attachment-count"),
        [&](Engine& engine) {
            people = addUsers(engine, { QStringLiteral("alice"), QStringLiteral("bob") });
            roomId = addPublicRoom(engine, QStringLiteral("team"), people);
            const qint64 heavy = post(engine, QStringLiteral("a hundred thousand files"));
            post(engine, QStringLiteral("nearly full"));
            for (int i = 0; i < 3; ++i) {
                post(engine, QStringLiteral("after %1").arg(i));
            }
            engine.attachmentEngine()->createAttachmentForTextMessage(heavy, QStringLiteral("f"), 1);
        },
        [&] {
            return QStringList { filesOf(messageIds.at(0), kStoredBefore - 1),
                filesOf(messageIds.at(1), kMaxAttachmentsPerMessage - 1),
                QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = (SELECT MAX(ATTACHMENT_ID) + 1 FROM "
                               "ATTACHMENT) WHERE ENTITY_TYPE = 5") };
        });
    ASSERT_FALSE(HasFailure());

    LoggedInClient alice(port, QStringLiteral("alice"), QString::fromLatin1(kPassword));
    const qint64 nearlyFull = messageIds.at(1);
    const auto attach = [&] {
        alice.send(kCreateAttachmentRequest,
            alice.request().int64(roomId).int64(nearlyFull).string(QStringLiteral("one.bin")).int64(1));
        return alice.expect(kCreateAttachmentResponse);
    };
    const std::optional<Message> taken = attach();
    ASSERT_TRUE(taken);
    EXPECT_EQ(raw_protocol::commonErrorText(*taken, 1), QString());
    EXPECT_FALSE(byteArrayItem(*taken, 2).isEmpty());
    const std::optional<Message> refused = attach();
    ASSERT_TRUE(refused);
    EXPECT_EQ(raw_protocol::commonErrorText(*refused, 1), QStringLiteral("More than 1000 attachments on one message."));
    EXPECT_TRUE(byteArrayItem(*refused, 2).isEmpty());

    LoggedInClient bob(port, QStringLiteral("bob"), QString::fromLatin1(kPassword));
    bob.send(kLatestTextMessagesInRoomRequest, bob.request().int64(roomId).int64(0).int32(50));
    const std::optional<Message> latest = bob.expect(kLatestTextMessagesInRoomResponse);
    ASSERT_TRUE(latest);
    const std::optional<Page> page = readPage(*latest);
    ASSERT_TRUE(page);
    QList<qint64> shown = page->textMessageIds;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, messageIds.mid(1));
    EXPECT_EQ(page->attachmentMessageIds, QList<qint64>(kMaxAttachmentsPerMessage, nearlyFull));
    EXPECT_TRUE(server.output().contains(QStringLiteral("LatestTextMessagesInRoomResponse leaves out 1 text "
                                                        "message(s) larger than the 7549747 bytes it carries: %1 (")
                                             .arg(messageIds.at(0))))
        << server.output().right(2000).toStdString();
}

// After a rename in a room of 300, members asking for the room at once are each answered their
// own request id, followed by the same bytes for all: the room under its new name with its 301
// memberships, compressed for those who take it so and plain for the one who does not.
TEST_F(ManyRecordsEndToEndTest, MembersAskingForARoomAfterARenameAreEachAnsweredTheRoomAsItNowIs)
{
    constexpr int kMembers = 300;
    constexpr int kAsking = 12;
    qint64 roomId = 0;
    prepare(
        QStringLiteral("room-after-rename"),
        [&](Engine& engine) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const QString hash = User::passwordHashFromPassword(QString::fromLatin1(kPassword));
            QList<qint64> members;
            for (int i = 0; i <= kMembers; ++i) {
                members.append(engine.userEngine()->nextUserId());
                // The first, an administrator, renames the room.
                engine.userEngine()->createUser(
                    User(members.last(), i == 0 ? QStringLiteral("boss") : QStringLiteral("member%1").arg(i), hash,
                        UserStatus::Active, i == 0, UserProperties(), now, now));
            }
            roomId = addPublicRoom(engine, QStringLiteral("Herd"), members);
        },
        [] { return QStringList(); });
    ASSERT_FALSE(HasFailure());

    LoggedInClient boss(port, QStringLiteral("boss"), QString::fromLatin1(kPassword));
    std::vector<std::unique_ptr<CompressingMember>> compressing;
    for (int i = 1; i < kAsking; ++i) {
        compressing.push_back(std::make_unique<CompressingMember>(port, QStringLiteral("member%1").arg(i)));
    }
    LoggedInClient plain(port, QStringLiteral("member%1").arg(kAsking), QString::fromLatin1(kPassword));
    boss.send(kRenamePublicRoomRequest, boss.request().int64(roomId).string(QStringLiteral("Renamed")));
    const std::optional<Message> renamed = boss.expect(kRenamePublicRoomResponse);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(raw_protocol::commonErrorText(*renamed, 1), QString());

    QList<qint32> requestIds;
    for (const auto& member : compressing) {
        member->client().send(kRoomsByRoomIdsRequest, member->request().int64List({ roomId }));
        requestIds.append(member->lastRequestId());
    }
    plain.send(kRoomsByRoomIdsRequest, plain.request().int64List({ roomId }));
    requestIds.append(plain.lastRequestId());

    QList<Message> answers;
    for (const auto& member : compressing) {
        const std::optional<Message> answer = member->client().waitFor(kRoomsByRoomIdsResponse);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->wasCompressed);
        answers.append(*answer);
    }
    const std::optional<Message> plainAnswer = plain.expect(kRoomsByRoomIdsResponse);
    ASSERT_TRUE(plainAnswer);
    EXPECT_FALSE(plainAnswer->wasCompressed);
    answers.append(*plainAnswer);

    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Message& answer = answers.at(i);
        ASSERT_EQ(raw_protocol::itemTypes(answer).size(), 3);
        EXPECT_EQ(answer.items.at(0).value.toInt(), requestIds.at(i));
        // The request id is an Int32 item: a type byte and 4 bytes.
        EXPECT_EQ(answer.body.mid(5), answers.first().body.mid(5)) << i;
        const std::optional<RoomsAnswer> rooms = readRoomsAnswer(answer);
        ASSERT_TRUE(rooms);
        EXPECT_EQ(rooms->roomIds, QList<qint64> { roomId });
        EXPECT_EQ(rooms->memberships.size(), kMembers + 1);
    }
    const std::optional<QList<QList<Item>>> room = records(byteArrayItem(answers.first(), 1));
    ASSERT_TRUE(room && room->size() == 1 && room->first().size() > 2);
    EXPECT_EQ(room->first().at(2).value.toString(), QStringLiteral("Renamed"));
}

} // namespace many_records_test
