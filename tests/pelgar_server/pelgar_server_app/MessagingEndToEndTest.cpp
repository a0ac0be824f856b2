/*
 * Runs the real server as a child process and talks to it through raw protocol connections,
 * checking answers, events and the exact bytes they carry. Each test first writes its storage,
 * then starts the server on it, then logs in one connection per account, and that order has to
 * stay. Requests are built from plain records that are encoded here, and what comes back is
 * decoded into the same records, compared with an expectation and, for messages, encoded again to
 * compare the bytes. Events must be waited for on both connections, because the first test ends by
 * checking that none is left over. Each test ends by stopping the server and checking its exit
 * code.
 */
#include "Engine.h"
#include "EventLoopWait.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerProcess.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

namespace {

using raw_protocol::byteArrayItem;
using raw_protocol::Client;
using raw_protocol::Item;
using raw_protocol::Items;
using raw_protocol::itemTypes;
using raw_protocol::kItemByteArray;
using raw_protocol::kItemInt16;
using raw_protocol::kItemInt32;
using raw_protocol::kItemInt64;
using raw_protocol::kItemInt64List;
using raw_protocol::kItemInt8;
using raw_protocol::kItemString;
using raw_protocol::Message;
using raw_protocol::numberItem;

// Message type numbers as they travel on the wire. A Request is answered by its Response on the
// same connection, while an Event arrives without having been asked for. They are written out as
// literals, so a renumbered type on the server makes a wait fail here.
constexpr quint16 kDataSyncRequiredEvent = 69;
constexpr quint16 kUsersByUserIdsRequest = 99;
constexpr quint16 kUsersByUserIdsResponse = 100;
constexpr quint16 kSetUserProfileFieldsRequest = 172;
constexpr quint16 kSetUserProfileFieldsResponse = 173;
constexpr quint16 kSetTextMessageUserReactionRequest = 274;
constexpr quint16 kSetTextMessageUserReactionResponse = 275;
constexpr quint16 kTextMessageDeletedEvent = 29;
constexpr quint16 kTextMessageCreatedEvent = 119;
constexpr quint16 kTextMessagesRequest = 120;
constexpr quint16 kTextMessagesResponse = 121;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kLatestTextMessagesInRoomRequest = 167;
constexpr quint16 kLatestTextMessagesInRoomResponse = 168;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kUpdateTextMessageRequest = 200;
constexpr quint16 kUpdateTextMessageResponse = 201;
constexpr quint16 kDeleteTextMessageRequest = 202;
constexpr quint16 kDeleteTextMessageResponse = 203;
constexpr quint16 kSetTextMessagesReadTimestampsRequest = 232;
constexpr quint16 kSetTextMessagesReadTimestampsResponse = 233;

// The integer widths matter as much as the values: a message type travels as an Int16 item and the
// others as Int8 items, and the readers below reject an item of another width.
constexpr qint16 kRegular = 0;
constexpr qint16 kIssue = 256;
constexpr qint16 kMeeting = 512;
constexpr qint8 kTextPlain = 1;
constexpr qint8 kTextMarkdown = 3;
constexpr qint8 kPriorityCritical = 1;
constexpr qint8 kPriorityHigh = 2;
constexpr qint8 kPriorityNormal = 3;
constexpr qint8 kIssueTask = 1;
constexpr qint8 kIssueBug = 3;
constexpr qint8 kIssueBacklog = 1;
constexpr qint8 kIssueToDo = 2;

// A message's properties as a client keeps them; defaults are those of a fresh message.
struct RawProperties {
    qint8 priority = kPriorityNormal;
    // Stays 0 until the first edit; a read mark moves the message's modification time but not this
    // one.
    qint64 lastEditedUtcMillis = 0;
    // User id and read time, ascending by user id.
    QList<std::pair<qint64, qint64>> readTimestamps;
    // The issue fields are encoded for every message, so a regular message carries these defaults
    // too.
    qint8 issueType = kIssueTask;
    qint8 issueStatus = kIssueBacklog;
    QList<qint64> issueAssignees;
    // Start and duration of a meeting.
    std::optional<std::pair<qint64, qint64>> meeting;
    // Here -1 means that nothing is replied to, whereas a message without a parent has parentId 0.
    // The two fields are independent, and the reply in the first test sets both.
    qint64 repliedToTextMessageId = -1;
    // Kept as the raw bytes that arrived. No reader here splits them up; the reaction check just
    // searches them.
    QByteArray reactions;

    // Compares member by member, and lists in order, so the same read marks in another order count
    // as a difference.
    bool operator==(const RawProperties&) const = default;
};

// The members stand in the order of the ten items on the wire. readTextMessage fills them by
// position, so moving a member here without changing that initialiser would put values into the
// wrong fields.
struct RawTextMessage {
    qint64 id = 0;
    qint64 userId = 0;
    qint64 roomId = 0;
    qint64 parentId = 0;
    qint16 type = kRegular;
    qint8 markup = kTextPlain;
    QString text;
    RawProperties properties;
    qint64 createdUtcMillis = 0;
    qint64 lastModifiedUtcMillis = 0;

    bool operator==(const RawTextMessage&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails, so it
// must stay in the namespace of RawTextMessage. Reactions are shown by size alone, and a missing
// meeting prints as -1+-1.
void PrintTo(const RawTextMessage& message, std::ostream* out)
{
    const RawProperties& p = message.properties;
    *out << "{id=" << message.id << " user=" << message.userId << " room=" << message.roomId
         << " parent=" << message.parentId << " type=" << message.type << " markup=" << int(message.markup)
         << " text=\"" << message.text.toStdString() << "\" priority=" << int(p.priority)
         << " lastEdited=" << p.lastEditedUtcMillis << " read={";
    for (const auto& [userId, readUtcMillis] : p.readTimestamps) {
        *out << userId << ":" << readUtcMillis << " ";
    }
    *out << "} issue=" << int(p.issueType) << "/" << int(p.issueStatus) << " assignees={";
    for (const qint64 userId : p.issueAssignees) {
        *out << userId << " ";
    }
    *out << "} meeting=" << (p.meeting ? p.meeting->first : -1) << "+" << (p.meeting ? p.meeting->second : -1)
         << " repliedTo=" << p.repliedToTextMessageId << " reactions=" << p.reactions.size()
         << " created=" << message.createdUtcMillis << " modified=" << message.lastModifiedUtcMillis << "}";
}

// Fixes the byte order whatever the host uses: the value 1 becomes the byte 01 followed by seven
// zero bytes.
QByteArray littleEndian64(qint64 value)
{
    // The array needs its full eight bytes before the conversion, which writes through the bare
    // pointer and cannot grow it.
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// There is no bounds check: the caller must know that eight bytes follow the offset.
// readProperties checks the sizes before it calls this.
qint64 readLittleEndian64(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<qint64>(bytes.constData() + at);
}

// The keyed form: an Int16 key and a ByteArray holding a one-item list, per entry, keys ascending.
QByteArray propertiesBytes(const RawProperties& properties)
{
    // Readers are packed without separators, 16 bytes each: user id first, then read time. Two
    // readers therefore give 32 bytes, and none gives an empty array.
    QByteArray readTimestamps;
    for (const auto& [userId, readUtcMillis] : properties.readTimestamps) {
        readTimestamps += littleEndian64(userId) + littleEndian64(readUtcMillis);
    }
    // A message without a meeting still gets the key, with an empty array as its value; with one,
    // the array holds 16 bytes.
    const QByteArray meeting = properties.meeting
        ? littleEndian64(properties.meeting->first) + littleEndian64(properties.meeting->second)
        : QByteArray();
    // All nine entries are written even when they hold defaults. The byte comparisons rely on
    // this, since they encode a decoded message again and expect the same bytes that the server
    // sent.
    return Items()
        .int16(1)
        .byteArray(Items().int8(properties.priority).bytes())
        .int16(2)
        .byteArray(Items().int64(properties.lastEditedUtcMillis).bytes())
        .int16(3)
        .byteArray(Items().byteArray(readTimestamps).bytes())
        .int16(4)
        .byteArray(Items().int8(properties.issueType).bytes())
        .int16(5)
        .byteArray(Items().int8(properties.issueStatus).bytes())
        .int16(6)
        .byteArray(Items().int64List(properties.issueAssignees).bytes())
        .int16(7)
        .byteArray(Items().byteArray(meeting).bytes())
        .int16(8)
        .byteArray(Items().int64(properties.repliedToTextMessageId).bytes())
        .int16(9)
        .byteArray(Items().byteArray(properties.reactions).bytes())
        .bytes();
}

// The counterpart of readTextMessage: ten items in a fixed order, with the properties nested as
// one ByteArray in eighth place. A change to the layout has to be made in both functions.
QByteArray textMessageBytes(const RawTextMessage& message)
{
    return Items()
        .int64(message.id)
        .int64(message.userId)
        .int64(message.roomId)
        .int64(message.parentId)
        .int16(message.type)
        .int8(message.markup)
        .string(message.text)
        .byteArray(propertiesBytes(message.properties))
        .int64(message.createdUtcMillis)
        .int64(message.lastModifiedUtcMillis)
        .bytes();
}

// The properties the server sent; nothing when a key is missing or of another type.
std::optional<RawProperties> readProperties(const QByteArray& bytes)
{
    const std::optional<QMap<qint16, Item>> entries = raw_protocol::readKeyedItems(bytes);
    if (!entries) {
        return std::nullopt;
    }
    // Must match the keys and types that propertiesBytes writes. A surplus key, say 10, passes
    // this loop, but it is then missing from the bytes encoded again, so the callers' byte
    // comparison still reports it.
    const QList<std::pair<qint16, int>> layout
        = { { 1, kItemInt8 }, { 2, kItemInt64 }, { 3, kItemByteArray }, { 4, kItemInt8 }, { 5, kItemInt8 },
              { 6, kItemInt64List }, { 7, kItemByteArray }, { 8, kItemInt64 }, { 9, kItemByteArray } };
    for (const auto& [key, type] : layout) {
        // The type is checked before any conversion because QVariant would turn an unsuitable
        // value into 0 without complaint, and 0 could pass for a real value.
        if (!entries->contains(key) || entries->value(key).type != type) {
            return std::nullopt;
        }
    }
    const auto value = [&](qint16 key) { return entries->value(key).value; };
    RawProperties properties;
    properties.priority = qint8(value(1).toLongLong());
    properties.lastEditedUtcMillis = value(2).toLongLong();
    const QByteArray readTimestamps = value(3).toByteArray();
    // Each reader takes 16 bytes. With 40 bytes the loop below would start a third pair at offset
    // 32 and read up to 48, past the end, so such a length is refused first.
    if (readTimestamps.size() % 16 != 0) {
        return std::nullopt;
    }
    for (qsizetype at = 0; at < readTimestamps.size(); at += 16) {
        properties.readTimestamps.append(
            { readLittleEndian64(readTimestamps, at), readLittleEndian64(readTimestamps, at + 8) });
    }
    properties.issueType = qint8(value(4).toLongLong());
    properties.issueStatus = qint8(value(5).toLongLong());
    for (const QVariant& userId : value(6).toList()) {
        properties.issueAssignees.append(userId.toLongLong());
    }
    const QByteArray meeting = value(7).toByteArray();
    // There are two valid lengths: 16 bytes for a start and a duration, and 0 for no meeting.
    // Anything else makes the whole record unreadable instead of passing as a message without a
    // meeting.
    if (meeting.size() == 16) {
        properties.meeting = std::pair(readLittleEndian64(meeting, 0), readLittleEndian64(meeting, 8));
    } else if (!meeting.isEmpty()) {
        return std::nullopt;
    }
    properties.repliedToTextMessageId = value(8).toLongLong();
    properties.reactions = value(9).toByteArray();
    return properties;
}

std::optional<RawTextMessage> readTextMessage(const QByteArray& bytes)
{
    // The complete list of types is compared before an item is touched, so the positional reads
    // below stay in range and meet the types they expect.
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    if (!items
        || itemTypes(*items)
            != QList<int>({ kItemInt64, kItemInt64, kItemInt64, kItemInt64, kItemInt16, kItemInt8, kItemString,
                kItemByteArray, kItemInt64, kItemInt64 })) {
        return std::nullopt;
    }
    const std::optional<RawProperties> properties = readProperties(items->at(7).value.toByteArray());
    if (!properties) {
        return std::nullopt;
    }
    // Reads each integer item as 64 bits; the casts back to qint16 and qint8 lose nothing, because
    // the item types were already checked to be that narrow.
    const auto number = [&](int index) { return items->at(index).value.toLongLong(); };
    return RawTextMessage { number(0), number(1), number(2), number(3), qint16(number(4)), qint8(number(5)),
        items->at(6).value.toString(), *properties, number(8), number(9) };
}

// A set travels as one ByteArray item per message, ascending by id.
std::optional<QList<RawTextMessage>> readTextMessageSet(const QByteArray& bytes)
{
    // One item of another type, or one message that cannot be decoded, discards the whole set, so
    // a caller never compares a list that is silently too short.
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    if (!items) {
        return std::nullopt;
    }
    QList<RawTextMessage> messages;
    for (const Item& item : *items) {
        const std::optional<RawTextMessage> message
            = item.type == kItemByteArray ? readTextMessage(item.value.toByteArray()) : std::nullopt;
        if (!message) {
            return std::nullopt;
        }
        messages.append(*message);
    }
    return messages;
}

// Keeps the order it is given and does not sort. A set decoded by readTextMessageSet and passed
// back through here must therefore give the bytes that arrived.
QByteArray textMessageSetBytes(const QList<RawTextMessage>& messages)
{
    Items items;
    for (const RawTextMessage& message : messages) {
        items.byteArray(textMessageBytes(message));
    }
    return items.bytes();
}

// Two accounts in one public room, a second room with the first account alone, and push
// notifications switched off, written before the server first opens the database.
struct PreparedStorage {
    // The engine hands out these ids while the storage is prepared, so tests take them from here
    // and do not assume fixed numbers.
    qint64 aliceId = 0;
    qint64 bobId = 0;
    qint64 releaseRoomId = 0;
    qint64 notesRoomId = 0;
};

// Call it before the server is started on the same directory. The callback fills the result by
// reference and fetches each new id from the engine just before creating the record that uses it.
PreparedStorage prepareMessagingStorage(const QString& storageDir)
{
    PreparedStorage prepared;
    prepareServerStorage(storageDir, [&prepared](Engine& engine) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto addUser = [&](const QString& userName) {
            const qint64 userId = engine.userEngine()->nextUserId();
            // The password must be the one that Member logs in with, or every login in this file
            // is refused.
            engine.userEngine()->createUser(User(userId, userName, User::passwordHashFromPassword("Secret-1"),
                UserStatus::Active, false, UserProperties(), now, now));
            return userId;
        };
        prepared.aliceId = addUser("alice");
        prepared.bobId = addUser("bob");
        const auto addRoom = [&](const QString& roomName, const QList<qint64>& memberIds) {
            // The id is fetched before the relations are built, because each relation names both
            // its user and its room. The room and its members are then handed over in a single
            // call.
            const qint64 roomId = engine.roomEngine()->nextRoomId();
            UserToRoomRelationSet relations;
            for (const qint64 userId : memberIds) {
                relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
            engine.roomEngine()->createRoom(
                Room(roomId, RoomType::Public, roomName, RoomProperties(), now, now), relations);
            return roomId;
        };
        prepared.releaseRoomId = addRoom("release", { prepared.aliceId, prepared.bobId });
        // Bob is left out on purpose: the first test needs a room that exists but where his post
        // is refused.
        prepared.notesRoomId = addRoom("notes", { prepared.aliceId });
    });
    return prepared;
}

// One logged-in connection with its own request ids.
class Member {
public:
    // Connects, shakes hands and logs in, in that order, using request ids 1 and 2, so the first
    // request a test sends has id 3. The checks are EXPECT because GoogleTest's ASSERT macros
    // cannot be used in a constructor; a failed login is therefore reported without stopping the
    // test at this point.
    Member(quint16 port, const QString& userName)
        : m_client(port)
    {
        EXPECT_TRUE(m_client.isEncrypted());
        raw_protocol::handshake(m_client, nextRequestId(), port);
        const raw_protocol::LoginAnswer answer = raw_protocol::login(m_client, nextRequestId(), userName, "Secret-1");
        EXPECT_EQ(answer.status, 0) << userName.toStdString();
        m_userId = answer.userId;
    }

    qint64 userId() const { return m_userId; }
    // Increments first and returns the new value, which lastRequestId then repeats until the next
    // call. Responses are matched against that one number, so a test must check an answer before
    // it sends the next request on the same connection.
    qint32 nextRequestId() { return ++m_lastRequestId; }
    qint32 lastRequestId() const { return m_lastRequestId; }
    void send(quint16 type, const Items& body) { m_client.send(type, body); }
    // A refusal that is no answer of its own ends the wait at once.
    std::optional<Message> waitFor(quint16 type)
    {
        // Waiting for the error event as well keeps a refused request from looking like a silent
        // server, and lets the failure text quote the refusal.
        std::optional<Message> message = m_client.waitForFirstOf({ type, raw_protocol::kServerErrorEvent });
        if (!message) {
            ADD_FAILURE() << "nothing of type " << type << " arrived";
        } else if (message->type != type) {
            ADD_FAILURE() << "waiting for " << type
                          << ", the server refused: " << message->items.value(0).value.toString().toStdString();
            // Cleared so that a refusal and a missing message look the same to callers: both give
            // an empty optional with the failure already recorded.
            message.reset();
        }
        return message;
    }
    // Tells whether a message of this type is still there. The closing check of the first test
    // uses it to find events beyond those that waitFor has already handed out.
    bool hasReceived(quint16 type) const { return m_client.hasReceived(type); }

private:
    Client m_client;
    qint64 m_userId = 0;
    qint32 m_lastRequestId = 0;
};

// The server runs as a process beside the test, so times taken here before a request and after its
// answer can bracket the times that the server writes.
qint64 nowUtcMillis()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A response that carries the request id and an error item, empty for success.
void expectSuccess(const std::optional<Message>& response, qint32 requestId, const QList<int>& moreItemTypes = {})
{
    // An ASSERT in a helper leaves just the helper, and the test goes on. Callers that read more
    // of the response must therefore check it again themselves.
    ASSERT_TRUE(response);
    // The extra types are those after the error item, such as one Int64 for the id that a created
    // or edited message returns.
    ASSERT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemByteArray }) + moreItemTypes);
    EXPECT_EQ(numberItem(*response, 0), requestId);
    EXPECT_TRUE(byteArrayItem(*response, 1).isEmpty()) << byteArrayItem(*response, 1).toHex().toStdString();
}

// A created or updated message arrives on every member's connection as the same bytes: the record,
// then an empty ByteArray.
std::optional<RawTextMessage> waitForMessageEvent(quint16 type, Member& first, Member& second)
{
    // Both connections are waited on before either result is judged, so a failure at the first
    // does not hide whether the event reached the second.
    const std::optional<Message> atFirst = first.waitFor(type);
    const std::optional<Message> atSecond = second.waitFor(type);
    if (!atFirst || !atSecond) {
        return std::nullopt;
    }
    EXPECT_EQ(itemTypes(*atFirst), QList<int>({ kItemByteArray, kItemByteArray }));
    EXPECT_EQ(atFirst->items.size(), 2);
    EXPECT_TRUE(byteArrayItem(*atFirst, 1).isEmpty());
    const QByteArray bytes = byteArrayItem(*atFirst, 0);
    // Compared as hex text so that a mismatch prints something legible.
    EXPECT_EQ(byteArrayItem(*atSecond, 0).toHex().toStdString(), bytes.toHex().toStdString());
    const std::optional<RawTextMessage> message = readTextMessage(bytes);
    if (!message) {
        ADD_FAILURE() << "unreadable text message " << bytes.toHex().toStdString();
        return std::nullopt;
    }
    // Every property key present, in ascending order, nothing else.
    EXPECT_EQ(bytes.toHex().toStdString(), textMessageBytes(*message).toHex().toStdString());
    return message;
}

// Posts the draft as its author and returns the message as both members then see it.
std::optional<RawTextMessage> post(Member& author, Member& other, const RawTextMessage& draft)
{
    // Taken before sending, and its partner after the answer, so the server's creation time must
    // lie between the two, both ends included because a whole post can fit into one millisecond.
    const qint64 before = nowUtcMillis();
    author.send(kCreateTextMessageRequest,
        Items()
            .int32(author.nextRequestId())
            .int64(draft.roomId)
            .int64(draft.parentId)
            .int16(draft.type)
            .int8(draft.markup)
            .string(draft.text)
            .byteArray(propertiesBytes(draft.properties)));
    const std::optional<Message> response = author.waitFor(kCreateTextMessageResponse);
    const qint64 after = nowUtcMillis();
    expectSuccess(response, author.lastRequestId(), { kItemInt64 });
    // HasFailure covers the whole test so far, not just this call, so an earlier failed EXPECT
    // also makes this return nothing.
    if (!response || ::testing::Test::HasFailure()) {
        return std::nullopt;
    }
    const qint64 createdId = numberItem(*response, 2);
    EXPECT_GT(createdId, 0);

    const std::optional<RawTextMessage> created = waitForMessageEvent(kTextMessageCreatedEvent, author, other);
    if (!created) {
        return std::nullopt;
    }
    EXPECT_GE(created->createdUtcMillis, before);
    EXPECT_LE(created->createdUtcMillis, after);
    // The expectation is the draft plus what the server decides: id, author and times. The
    // creation time is copied from the event, having just been checked against the bracket, and
    // the modification time and the author's read mark must both equal it.
    RawTextMessage expected = draft;
    expected.id = createdId;
    expected.userId = author.userId();
    expected.createdUtcMillis = created->createdUtcMillis;
    expected.lastModifiedUtcMillis = created->createdUtcMillis;
    // The author has read it at once.
    expected.properties.readTimestamps = { { author.userId(), created->createdUtcMillis } };
    EXPECT_EQ(*created, expected);
    return created;
}

// The text messages of a set response's item, decoded and checked for their exact bytes.
QList<RawTextMessage> textMessagesOf(const Message& response, int index)
{
    // Unreadable bytes record a failure and give an empty list, so the caller can go on comparing
    // without a further check.
    const QByteArray bytes = byteArrayItem(response, index);
    const std::optional<QList<RawTextMessage>> messages = readTextMessageSet(bytes);
    if (!messages) {
        ADD_FAILURE() << "unreadable text message set " << bytes.toHex().toStdString();
        return {};
    }
    EXPECT_EQ(bytes.toHex().toStdString(), textMessageSetBytes(*messages).toHex().toStdString());
    return *messages;
}

// Two members of a room over the real server: messages, a reply, an issue and a meeting are
// posted, edited, read, fetched and deleted, and every member's connection hears of each change.
TEST(MessagingEndToEndTest, MembersPostEditReadFetchAndDeleteMessages)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("messaging")) + "/storage";
    const PreparedStorage prepared = prepareMessagingStorage(storageDir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();

    Member alice(port, "alice");
    Member bob(port, "bob");
    ASSERT_EQ(alice.userId(), prepared.aliceId);
    ASSERT_EQ(bob.userId(), prepared.bobId);
    const qint64 roomId = prepared.releaseRoomId;

    QList<RawTextMessage> posted;
    // Reports success only while the whole test is without failures. Later steps index into posted
    // by position, so each post is wrapped in an ASSERT and the test stops before using an entry
    // that was not added.
    const auto postAsAlice = [&](const RawTextMessage& draft) {
        const std::optional<RawTextMessage> message = post(alice, bob, draft);
        if (message) {
            posted.append(*message);
        }
        return message.has_value() && !::testing::Test::HasFailure();
    };
    RawTextMessage draft;
    draft.roomId = roomId;
    // The umlauts and the check mark make the text differ from its encoded bytes, so a faulty text
    // conversion shows up in the comparison.
    draft.text = QStringLiteral("Grüße: release 2.0 is out ✓");
    ASSERT_TRUE(postAsAlice(draft)) << server.output().toStdString();

    draft = RawTextMessage();
    draft.roomId = roomId;
    draft.parentId = posted.at(0).id;
    draft.markup = kTextMarkdown;
    draft.text = QStringLiteral("**Thanks!** Notes follow.");
    draft.properties.repliedToTextMessageId = posted.at(0).id;
    ASSERT_TRUE(postAsAlice(draft)) << server.output().toStdString();

    draft = RawTextMessage();
    draft.roomId = roomId;
    draft.type = kIssue;
    draft.text = QStringLiteral("Crash when the storage folder is read-only");
    draft.properties.priority = kPriorityCritical;
    draft.properties.issueType = kIssueBug;
    draft.properties.issueStatus = kIssueToDo;
    draft.properties.issueAssignees = { prepared.bobId };
    ASSERT_TRUE(postAsAlice(draft)) << server.output().toStdString();

    draft = RawTextMessage();
    draft.roomId = roomId;
    draft.type = kMeeting;
    draft.text = QStringLiteral("Retrospective");
    draft.properties.priority = kPriorityHigh;
    // The start lies 86400000 ms, which is 24 hours, ahead of now; the duration, in the same unit,
    // is one hour.
    draft.properties.meeting = std::pair(nowUtcMillis() + 86400000, qint64(3600000));
    ASSERT_TRUE(postAsAlice(draft)) << server.output().toStdString();
    // Sets come back ascending by id and are compared with posted as it stands, so posting order
    // and id order have to agree.
    for (int i = 1; i < posted.size(); ++i) {
        EXPECT_GT(posted.at(i).id, posted.at(i - 1).id);
    }

    // The edit takes the new content and priority, not the read marks a client sends, and leaves
    // the message read by its editor alone.
    {
        RawTextMessage edited = posted.at(0);
        edited.markup = kTextMarkdown;
        edited.text = QStringLiteral("Grüße: release **2.0.1** is out ✓");
        edited.properties.priority = kPriorityCritical;
        // Copied after the new priority is set, so the request and the expectation share it and
        // differ just in the read marks.
        RawProperties sentProperties = edited.properties;
        // A mark for Bob at time 1 that must not survive: the updated message is expected to hold
        // a single mark, Alice's, at the time of the edit.
        sentProperties.readTimestamps = { { bob.userId(), 1 } };
        const qint64 before = nowUtcMillis();
        alice.send(kUpdateTextMessageRequest,
            Items()
                .int32(alice.nextRequestId())
                .int64(edited.id)
                .int16(edited.type)
                .int8(edited.markup)
                .string(edited.text)
                .byteArray(propertiesBytes(sentProperties)));
        const std::optional<Message> response = alice.waitFor(kUpdateTextMessageResponse);
        const qint64 after = nowUtcMillis();
        expectSuccess(response, alice.lastRequestId(), { kItemInt64 });
        ASSERT_TRUE(response);
        EXPECT_EQ(numberItem(*response, 2), edited.id);

        const std::optional<RawTextMessage> updated = waitForMessageEvent(kTextMessageUpdatedEvent, alice, bob);
        ASSERT_TRUE(updated);
        EXPECT_GE(updated->lastModifiedUtcMillis, before);
        EXPECT_LE(updated->lastModifiedUtcMillis, after);
        EXPECT_GE(updated->properties.lastEditedUtcMillis, before);
        EXPECT_LE(updated->properties.lastEditedUtcMillis, after);
        // The times chosen by the server are adopted after their range was checked. The read mark
        // must equal the modification time exactly.
        edited.lastModifiedUtcMillis = updated->lastModifiedUtcMillis;
        edited.properties.lastEditedUtcMillis = updated->properties.lastEditedUtcMillis;
        edited.properties.readTimestamps = { { alice.userId(), updated->lastModifiedUtcMillis } };
        EXPECT_EQ(*updated, edited);
        // posted always holds the latest state, because the later fetches are compared with it
        // field by field.
        posted[0] = *updated;
    }

    // Bob reports a read time of his own; Alice sees it beside hers.
    {
        // An earlier time than the moment of the request, so the mark that comes back shows
        // whether the server stored the reported time or its own clock.
        const qint64 readUtcMillis = posted.at(0).createdUtcMillis;
        const qint64 before = nowUtcMillis();
        bob.send(kSetTextMessagesReadTimestampsRequest,
            Items().int32(bob.nextRequestId()).int64List({ posted.at(0).id }).int64List({ readUtcMillis }));
        expectSuccess(bob.waitFor(kSetTextMessagesReadTimestampsResponse), bob.lastRequestId());
        const qint64 after = nowUtcMillis();

        const std::optional<RawTextMessage> read = waitForMessageEvent(kTextMessageUpdatedEvent, alice, bob);
        ASSERT_TRUE(read);
        EXPECT_GE(read->lastModifiedUtcMillis, before);
        EXPECT_LE(read->lastModifiedUtcMillis, after);
        RawTextMessage expected = posted.at(0);
        // The modification time moves with a read mark, while lastEditedUtcMillis keeps the value
        // from the edit, as the full comparison below confirms.
        expected.lastModifiedUtcMillis = read->lastModifiedUtcMillis;
        expected.properties.readTimestamps.append({ bob.userId(), readUtcMillis });
        // Pairs sort by user id first, which is the order on the wire. Sorting avoids assuming
        // that Alice's id is the lower one.
        std::sort(expected.properties.readTimestamps.begin(), expected.properties.readTimestamps.end());
        EXPECT_EQ(*read, expected);
        posted[0] = *read;
    }

    // The newest messages of the room, all of them and then the two newest above the first.
    {
        // After the room come a message id, which acts as an exclusive lower bound, and a limit.
        // With 0 and 10 all four messages fit.
        bob.send(kLatestTextMessagesInRoomRequest, Items().int32(bob.nextRequestId()).int64(roomId).int64(0).int32(10));
        std::optional<Message> response = bob.waitFor(kLatestTextMessagesInRoomResponse);
        ASSERT_TRUE(response);
        const QList<int> layout = { kItemInt32, kItemInt64, kItemByteArray, kItemByteArray, kItemByteArray };
        ASSERT_EQ(itemTypes(*response), layout);
        EXPECT_EQ(numberItem(*response, 0), bob.lastRequestId());
        EXPECT_EQ(numberItem(*response, 1), roomId);
        EXPECT_EQ(textMessagesOf(*response, 2), posted);
        EXPECT_TRUE(byteArrayItem(*response, 3).isEmpty());
        EXPECT_TRUE(byteArrayItem(*response, 4).isEmpty()) << "no attachments";

        // Above the first message lie the second, third and fourth. A limit of 2 keeps the newest
        // two, which is posted.mid(2), still in ascending order.
        bob.send(kLatestTextMessagesInRoomRequest,
            Items().int32(bob.nextRequestId()).int64(roomId).int64(posted.at(0).id).int32(2));
        response = bob.waitFor(kLatestTextMessagesInRoomResponse);
        ASSERT_TRUE(response);
        ASSERT_EQ(itemTypes(*response), layout);
        EXPECT_EQ(numberItem(*response, 0), bob.lastRequestId());
        EXPECT_EQ(textMessagesOf(*response, 2), posted.mid(2));
    }

    // Alice deletes the meeting; both connections are told its id.
    const RawTextMessage meeting = posted.takeLast();
    // The meeting has already been taken off posted, so from here on that list holds the three
    // messages that must remain.
    alice.send(kDeleteTextMessageRequest, Items().int32(alice.nextRequestId()).int64(meeting.id));
    expectSuccess(alice.waitFor(kDeleteTextMessageResponse), alice.lastRequestId());
    for (Member* member : { &alice, &bob }) {
        const std::optional<Message> deleted = member->waitFor(kTextMessageDeletedEvent);
        ASSERT_TRUE(deleted);
        ASSERT_EQ(itemTypes(*deleted), QList<int>({ kItemInt64 }));
        EXPECT_EQ(numberItem(*deleted, 0), meeting.id);
    }

    // Messages by id: raw little-endian ids in any order and with repeats; the deleted one is gone.
    {
        QByteArray ids;
        // Five ids go out: the deleted meeting, then the second, first, third and again the second
        // message. Three messages are expected back, once each and ascending, with no error for
        // the missing one.
        for (const qint64 id : { meeting.id, posted.at(1).id, posted.at(0).id, posted.at(2).id, posted.at(1).id }) {
            ids += littleEndian64(id);
        }
        bob.send(kTextMessagesRequest, Items().int32(bob.nextRequestId()).byteArray(ids));
        const std::optional<Message> response = bob.waitFor(kTextMessagesResponse);
        ASSERT_TRUE(response);
        ASSERT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemByteArray, kItemByteArray }));
        EXPECT_EQ(numberItem(*response, 0), bob.lastRequestId());
        EXPECT_EQ(textMessagesOf(*response, 1), posted);
        EXPECT_TRUE(byteArrayItem(*response, 2).isEmpty());
    }

    // Bob is no member of Alice's notes room: his post is refused and nothing is stored there.
    {
        // Sent by hand because post expects success. The refusal comes as the ordinary create
        // response with an error item and the id -1, not as the separate error event that waitFor
        // treats as a failure.
        bob.send(kCreateTextMessageRequest,
            Items()
                .int32(bob.nextRequestId())
                .int64(prepared.notesRoomId)
                .int64(0)
                .int16(kRegular)
                .int8(kTextPlain)
                .string(QStringLiteral("Let me in"))
                .byteArray(propertiesBytes(RawProperties())));
        const std::optional<Message> refused = bob.waitFor(kCreateTextMessageResponse);
        ASSERT_TRUE(refused);
        ASSERT_EQ(itemTypes(*refused), QList<int>({ kItemInt32, kItemByteArray, kItemInt64 }));
        EXPECT_EQ(numberItem(*refused, 0), bob.lastRequestId());
        EXPECT_EQ(numberItem(*refused, 2), -1);
        // The error item is itself an encoded list: an Int8 followed by the text.
        const std::optional<QList<Item>> error = raw_protocol::readItems(byteArrayItem(*refused, 1));
        ASSERT_TRUE(error);
        ASSERT_EQ(itemTypes(*error), QList<int>({ kItemInt8, kItemString }));
        EXPECT_EQ(error->at(0).value.toLongLong(), 1) << "CommonError";
        EXPECT_EQ(error->at(1).value.toString(), QStringLiteral("Permission denied."));

        // Alice does the looking, as she is the member of that room; an empty set shows that the
        // refused post left nothing behind.
        alice.send(kLatestTextMessagesInRoomRequest,
            Items().int32(alice.nextRequestId()).int64(prepared.notesRoomId).int64(0).int32(10));
        const std::optional<Message> notes = alice.waitFor(kLatestTextMessagesInRoomResponse);
        ASSERT_TRUE(notes);
        ASSERT_EQ(
            itemTypes(*notes), QList<int>({ kItemInt32, kItemInt64, kItemByteArray, kItemByteArray, kItemByteArray }));
        EXPECT_TRUE(byteArrayItem(*notes, 2).isEmpty());
    }
    // Each change was announced once: the last answers came after anything sent before them.
    for (const Member* member : { &alice, &bob }) {
        // Every expected event was taken out by an earlier wait, so one still found here would be
        // a second announcement or one for the refused post.
        for (const quint16 type : { kTextMessageCreatedEvent, kTextMessageUpdatedEvent, kTextMessageDeletedEvent }) {
            EXPECT_FALSE(member->hasReceived(type)) << type;
        }
    }

    // The output is searched after the process has ended, so that lines written during shutdown
    // are included and the checks for absent text cover the whole run.
    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains("Quitting..."));
    // Nothing the client sent was misread on the way.
    EXPECT_FALSE(server.output().contains(" CRITICAL ")) << server.output().toStdString();
    // Push notifications were off from the first start: the token service was never asked.
    EXPECT_TRUE(server.output().contains("Push notifications disabled.")) << server.output().toStdString();
    for (const char* attempt : { "push.pelgar.com", "pushtoken API", "Push tokens received" }) {
        EXPECT_FALSE(server.output().contains(attempt)) << server.output().toStdString();
    }
}

// What an ordinary user sets is refused one past its bound, in the request's own answer, and taken
// and delivered to a roommate at its bound.
TEST(MessagingEndToEndTest, AnOrdinaryUsersValuesAreRefusedPastTheirBoundsAndDeliveredAtThem)
{
    const QString storageDir = test_support::makeScratchDir(QStringLiteral("value-bounds")) + "/storage";
    const PreparedStorage prepared = prepareMessagingStorage(storageDir);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ServerProcess server;
    const quint16 port = server.startListening(storageDir);
    ASSERT_NE(port, 0) << server.output().toStdString();
    Member alice(port, "alice");
    Member bob(port, "bob");

    // The nickname: only the keyed entry of the profile is sent; the roommate reads it back.
    const auto nicknameEntry = [](qsizetype length) {
        // One keyed entry in the same form as the message properties: an Int16 key, then a
        // ByteArray holding a one-item list. The same helper builds the request and the bytes
        // looked for in Bob's answer.
        return Items().int16(5).byteArray(Items().string(QString(length, 'N')).bytes()).bytes();
    };
    // Returns the error text, which is empty on success. A missing answer gives a text of its own,
    // so it cannot be mistaken for success.
    const auto setNickname = [&](qsizetype length) {
        alice.send(kSetUserProfileFieldsRequest,
            Items().int32(alice.nextRequestId()).int64(alice.userId()).byteArray(nicknameEntry(length)));
        const std::optional<Message> response = alice.waitFor(kSetUserProfileFieldsResponse);
        return response ? raw_protocol::commonErrorText(*response, 1) : QStringLiteral("<no answer>");
    };
    EXPECT_EQ(setNickname(257), QStringLiteral("Nickname is longer than 256 characters."));
    EXPECT_EQ(setNickname(256), QString());
    // Waiting for the event before asking ensures that Bob reads the profile after the change and
    // not while it is still under way.
    ASSERT_TRUE(bob.waitFor(kDataSyncRequiredEvent));
    bob.send(kUsersByUserIdsRequest, Items().int32(bob.nextRequestId()).int64List({ alice.userId() }));
    const std::optional<Message> users = bob.waitFor(kUsersByUserIdsResponse);
    ASSERT_TRUE(users);
    ASSERT_EQ(itemTypes(*users), QList<int>({ kItemInt32, kItemByteArray }));
    // The rest of the user record is not decoded; finding the complete entry among its bytes is
    // enough to show that the nickname arrived uncut.
    EXPECT_TRUE(byteArrayItem(*users, 1).contains(nicknameEntry(256)));

    // The message text.
    RawTextMessage draft;
    draft.roomId = prepared.releaseRoomId;
    // One character past the bound of 65536; chopping one off further down gives a text of exactly
    // the permitted length.
    draft.text = QString(65537, 'T');
    alice.send(kCreateTextMessageRequest,
        Items()
            .int32(alice.nextRequestId())
            .int64(draft.roomId)
            .int64(0)
            .int16(kRegular)
            .int8(kTextPlain)
            .string(draft.text)
            .byteArray(propertiesBytes(draft.properties)));
    const std::optional<Message> refused = alice.waitFor(kCreateTextMessageResponse);
    ASSERT_TRUE(refused);
    EXPECT_EQ(
        raw_protocol::commonErrorText(*refused, 1), QStringLiteral("Message text is longer than 65536 characters."));
    EXPECT_EQ(numberItem(*refused, 2), -1);
    draft.text.chop(1);
    // Besides checking the delivery, this would notice if the refused text had been announced: the
    // first created event would then carry 65537 characters and differ from the draft.
    const std::optional<RawTextMessage> created = post(alice, bob, draft);
    ASSERT_TRUE(created);

    // Bob's reaction to it.
    const auto react = [&](qsizetype length) {
        // Follows the pattern of setNickname: an empty result means success. It reads the id of
        // the message created above, so it can be used only after that post has succeeded.
        bob.send(kSetTextMessageUserReactionRequest,
            Items().int32(bob.nextRequestId()).int64(created->id).string(QString(length, 'R')));
        const std::optional<Message> response = bob.waitFor(kSetTextMessageUserReactionResponse);
        return response ? raw_protocol::commonErrorText(*response, 1) : QStringLiteral("<no answer>");
    };
    EXPECT_EQ(react(65), QStringLiteral("Reaction is longer than 64 characters."));
    EXPECT_EQ(react(64), QString());
    // The first change the room hears of is the reaction at its bound.
    const std::optional<RawTextMessage> reacted = waitForMessageEvent(kTextMessageUpdatedEvent, bob, alice);
    ASSERT_TRUE(reacted);
    // A run of 65 letters also contains a run of 64, so this check alone would accept a reaction
    // that is too long. The next one rules that out.
    EXPECT_TRUE(reacted->properties.reactions.contains(QByteArray(64, 'R')));
    EXPECT_FALSE(reacted->properties.reactions.contains(QByteArray(65, 'R')));
    // The event carries the complete message, so the text at its bound must come through the
    // update at full length as well.
    EXPECT_EQ(reacted->text.size(), 65536);

    server.sendSignal(SIGTERM);
    ASSERT_TRUE(server.waitForFinished());
    EXPECT_EQ(server.exitCode(), 0) << server.output().toStdString();
}

} // namespace
