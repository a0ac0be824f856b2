// A user acts only in its own name and learns only what it may, on the real server: each claim a
// client makes for somebody else (or of a value that is the server's to set) beside its honest
// twin, through the native protocol and the web API, with clients written from the byte forms.
#include "Engine.h"
#include "EventLoopWait.h"
#include "GlobalPermissions.h"
#include "RawProtocolSteps.h"
#include "Room.h"
#include "RoomEngine.h"
#include "ServerPropertyEngine.h"
#include "ServerStorage.h"
#include "TestEnvironment.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"
#include "WebApiAccessTokens.h"
#include "WebApiTestSupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <tuple>

namespace {

using namespace web_api_test;
using raw_protocol::byteArrayItem;
using raw_protocol::Item;
using raw_protocol::Items;
using raw_protocol::kItemByteArray;
using raw_protocol::kItemInt64;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;
using raw_protocol::numberItem;

// Message types are matched on the wire by these bare numbers, so a wrong one shows up as a
// missing answer when the test runs, not at compile time. A request and its response have separate
// numbers; kTypingStateBroadcast alone is used here both for what a client sends and for what the
// members receive.
constexpr quint16 kAppendAttachmentChunkRequest = 39;
constexpr quint16 kAppendAttachmentChunkResponse = 40;
constexpr quint16 kTypingStateBroadcast = 52;
constexpr quint16 kServerErrorEvent = 70;
constexpr quint16 kAttachmentFileInfoRequest = 76;
constexpr quint16 kAttachmentFileInfoResponse = 77;
constexpr quint16 kSetUserPasswordRequest = 107;
constexpr quint16 kSetUserPasswordResponse = 108;
constexpr quint16 kAttachmentThumbnailRequest = 110;
constexpr quint16 kAttachmentThumbnailResponse = 111;
constexpr quint16 kCreateAttachmentRequest = 112;
constexpr quint16 kCreateAttachmentResponse = 113;
constexpr quint16 kTextMessageCreatedEvent = 119;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kSetAttachmentThumbnailRequest = 137;
constexpr quint16 kSetAttachmentThumbnailResponse = 138;
constexpr quint16 kNotifyScreenSharingFinishedCommand = 135;
constexpr quint16 kScreenSharingFinishedEvent = 136;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kUpdateTextMessageRequest = 200;
constexpr quint16 kUpdateTextMessageResponse = 201;
constexpr quint16 kSetTextMessageUserReactionRequest = 274;
constexpr quint16 kSetTextMessageUserReactionResponse = 275;
constexpr quint16 kSetRemoteControlEnabledRequest = 261;
constexpr quint16 kSetRemoteControlEnabledResponse = 262;
constexpr quint16 kRemoteControlEnabledEvent = 263;
constexpr quint16 kSetAttachmentFileChecksumRequest = 266;
constexpr quint16 kSetAttachmentFileChecksumResponse = 267;
constexpr quint16 kKeyFrameForScreenSharingRequiredRequest = 311;
constexpr quint16 kKeyFrameForScreenSharingRequiredResponse = 312;
constexpr quint16 kKeyFrameForScreenSharingRequiredEvent = 313;

// The result that upload() expects in item 3 of the append response. A missing response is
// compared as -1 there, so it cannot pass for this value.
constexpr qint64 kChunkOk = 0;

// The raw bytes of the tokens. fill() stores only their SHA-1 hashes on the server, while web()
// sends the raw bytes as hex, so both sides must start from the same constant.
const QByteArray kAliceToken = QByteArray::fromHex("a11ce0a11ce0");
const QByteArray kBobToken2 = QByteArray::fromHex("b0b0b0b0b0b1");
// Midnight UTC on 1 January 2100 in milliseconds. It lies far beyond the clock of a test run, so a
// time set by the server can be told from this claimed one by a plain comparison.
constexpr qint64 kYear2100UtcMillis = 4102444800000;

// One reaction as the keyed form carries it: text, user, time.
using Reaction = std::tuple<QString, qint64, qint64>;

// A message's properties: the keyed form holding only the keys given, in ascending order; the
// server reads the others as their defaults.
QByteArray propertiesBytes(std::optional<qint64> lastEditedUtcMillis, std::optional<qint64> repliedToTextMessageId,
    const QList<Reaction>& reactions = {})
{
    // Each entry is an int16 key and a byte array that itself holds encoded items. The order of
    // the three blocks below gives the ascending keys 2, 8, 9, so a new key must be put in its
    // place by number.
    Items entries;
    // The optional keeps "not claimed" apart from a claimed 0: a given 0 would still be written as
    // an entry.
    if (lastEditedUtcMillis) {
        entries.int16(2).byteArray(Items().int64(*lastEditedUtcMillis).bytes());
    }
    if (repliedToTextMessageId) {
        entries.int16(8).byteArray(Items().int64(*repliedToTextMessageId).bytes());
    }
    // An empty list leaves key 9 out altogether, so a caller that passes no reactions makes no
    // claim about them.
    if (!reactions.isEmpty()) {
        // A group per reaction: its text, its count, then user and time of each entry.
        Items groups;
        // Reactions are not merged by text; two with the same text make two groups of one entry.
        // For bob's thumbs up at 1000 and admin's "ok" at 2000 the items are 2, then thumbs up, 1,
        // bob, 1000, then "ok", 1, admin, 2000.
        groups.int32(qint32(reactions.size()));
        for (const auto& [text, userId, reactedUtcMillis] : reactions) {
            groups.string(text).int32(1).int64(userId).int64(reactedUtcMillis);
        }
        // The groups are wrapped twice: the inner byte array is the property's value, the outer
        // one the entry's content. readMessage() meets the same nesting, where readKeyedItems()
        // gives back the inner array for readReactions().
        entries.int16(9).byteArray(Items().byteArray(groups.bytes()).bytes());
    }
    return entries.bytes();
}

// What the tests read of a text message record.
struct SeenMessage {
    // The defaults of -1 stand for "not read", because 0 is a real answer: a message that was
    // never edited has a last edited time of 0.
    qint64 id = 0;
    qint64 lastEditedUtcMillis = -1;
    qint64 repliedToTextMessageId = -1;
    QList<Reaction> reactions;
};

// Flattens the groups into one Reaction per entry, repeating the group's text for each. An empty
// list means that there are no reactions, nullopt that the bytes could not be read; callers must
// keep the two apart.
std::optional<QList<Reaction>> readReactions(const QByteArray& bytes)
{
    QList<Reaction> reactions;
    if (bytes.isEmpty()) {
        return reactions;
    }
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    if (!items || items->isEmpty()) {
        return std::nullopt;
    }
    // Item 0 is the number of groups, so reading starts at 1. One group with one entry is five
    // items: the position goes from 1 to 3 past text and count, then to 5 past user and time.
    qsizetype at = 1;
    for (qint64 group = 0; group < items->at(0).value.toLongLong(); ++group) {
        // A group needs two items for its text and count. If the five items of the example above
        // claimed a second group, 5 + 2 would exceed 5 and the bytes would count as unreadable.
        if (at + 2 > items->size()) {
            return std::nullopt;
        }
        const QString text = items->at(at).value.toString();
        const qint64 count = items->at(at + 1).value.toLongLong();
        at += 2;
        // The bound on the position keeps both reads of a pair inside the list, whatever the count
        // says.
        for (qint64 entry = 0; entry < count && at + 1 < items->size(); ++entry, at += 2) {
            reactions.append({ text, items->at(at).value.toLongLong(), items->at(at + 1).value.toLongLong() });
        }
    }
    return reactions;
}

// The record's id, then its properties (the eighth item) by key.
std::optional<SeenMessage> readMessage(const QByteArray& bytes)
{
    // The layout is checked strictly: exactly ten items, with a byte array at index 7. A change to
    // the record's form therefore has to be followed here, or each message becomes unreadable.
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    if (!items || items->size() != 10 || items->at(7).type != kItemByteArray) {
        return std::nullopt;
    }
    const std::optional<QMap<qint16, Item>> keyed = raw_protocol::readKeyedItems(items->at(7).value.toByteArray());
    // The server's record must hold all three keys, although propertiesBytes() may leave them out.
    // Taking a missing key 9 for an empty list would let the checks that forged reactions are gone
    // pass on a record that says nothing about them.
    if (!keyed || !keyed->contains(2) || !keyed->contains(8) || !keyed->contains(9)) {
        return std::nullopt;
    }
    const std::optional<QList<Reaction>> reactions = readReactions(keyed->value(9).value.toByteArray());
    if (!reactions) {
        return std::nullopt;
    }
    return SeenMessage { items->at(0).value.toLongLong(), keyed->value(2).value.toLongLong(),
        keyed->value(8).value.toLongLong(), *reactions };
}

// The error text of an error item at that place; "?" when there is none.
QString errorAt(const std::optional<Message>& response, int index)
{
    // The "?" is never equal to an empty string, so a request that got no answer cannot pass where
    // success is expected. With index 1, a response of only one item also gives "?".
    if (!response || response->items.size() <= index) {
        return QStringLiteral("?");
    }
    return raw_protocol::commonErrorText(*response, index);
}

// Claim and the fixture need each other: Claim's functions take the fixture by reference, and the
// fixture's base class takes Claim as its parameter. Declaring the fixture first breaks the
// circle.
class OwnNameEndToEndTest;

// One case: what alice claims for somebody else and what she may do in her own name; the
// operation a refusal logs, when the claim is refused.
struct Claim {
    // This becomes the last part of the test's name, so it must be unique among the claims and
    // hold only letters, digits and underscores, as googletest demands.
    const char* name;
    std::function<void(OwnNameEndToEndTest&)> honest;
    std::function<void(OwnNameEndToEndTest&)> forged;
    // Left empty when the server accepts the message and merely drops or overrides the claim, or
    // when the case has no refusal to look for; the test then skips the log check.
    QString loggedOperation;
};

// googletest finds this by argument-dependent lookup, so it has to stay in Claim's namespace.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const Claim& claim, std::ostream* out)
{
    *out << claim.name;
}

// Admin, alice, bob and carol; "all" of the four, "closed" of bob and carol, the private room
// of admin and alice and those of bob with each of them. Bob has a first and a last name that nobody but administrators
// may see; alice and bob have web API tokens.
class OwnNameEndToEndTest : public ::testing::TestWithParam<Claim> {
public:
    // The order matters: fill() writes users and rooms into the storage and keeps their ids in
    // this fixture, then the server starts on that same directory, and only then can the clients
    // log in. The ids are therefore valid on the running server.
    void SetUp() override
    {
        const QString storageDir = test_support::makeScratchDir(QStringLiteral("own-name")) + "/storage";
        prepareServerStorage(storageDir, [this](Engine& engine) { fill(engine); });
        port = startServer(server, storageDir);
        // Ends the set-up at once with the server's output as the message, so that no client tries
        // to connect to port 0.
        ASSERT_NE(port, 0) << server.output().toStdString();
        admin = std::make_unique<LoggedInClient>(port, QStringLiteral("admin"), kPassword);
        alice = std::make_unique<LoggedInClient>(port, QStringLiteral("alice"), kPassword);
        bob = std::make_unique<LoggedInClient>(port, QStringLiteral("bob"), kPassword);
        carol = std::make_unique<LoggedInClient>(port, QStringLiteral("carol"), kPassword);
    }

    void TearDown() override
    {
        // The clients are still connected at this point, because the members are destroyed only
        // after TearDown(). The server has to end on the signal all the same, so a hang at
        // shutdown fails the case.
        server.sendSignal(SIGTERM);
        EXPECT_TRUE(server.waitForFinished());
    }

    // The new message's id, 0 when refused; the refusal text, empty when there is none.
    std::pair<qint64, QString> post(LoggedInClient& author, qint64 roomId, const QByteArray& properties)
    {
        // The items must stand in exactly this order, since the form is positional. Only the
        // properties vary between callers; the text is fixed, as no case depends on it.
        author.send(kCreateTextMessageRequest,
            author.request()
                .int64(roomId)
                .int64(0)
                .int16(0)
                .int8(1)
                .string(QStringLiteral("text"))
                .byteArray(properties));
        const std::optional<Message> response = author.expect(kCreateTextMessageResponse);
        const QString error = errorAt(response, 1);
        // The id is read only from an answer without an error. A missing answer has the error "?"
        // and so also gives 0, which lets callers treat 0 as "no message was stored".
        return { error.isEmpty() && response ? numberItem(*response, 2) : 0, error };
    }

    // Returns the refusal text, empty on success and "?" without an answer. What the edit did to
    // the message is not in the result; callers learn it from the update event that another member
    // gets, through heard().
    QString edit(LoggedInClient& author, qint64 textMessageId, const QByteArray& properties)
    {
        author.send(kUpdateTextMessageRequest,
            author.request()
                .int64(textMessageId)
                .int16(0)
                .int8(1)
                .string(QStringLiteral("edited"))
                .byteArray(properties));
        return errorAt(author.expect(kUpdateTextMessageResponse), 1);
    }

    // The message as the client hears of it in an event of that type.
    static std::optional<SeenMessage> heard(LoggedInClient& client, quint16 eventType, qint64 textMessageId)
    {
        // Events of the same type about other messages are skipped. When carol waits for alice's
        // reply, for instance, she may first be told of bob's message that it answers. The limit
        // of 50 keeps a steady stream of other events from holding the test forever.
        for (int skipped = 0; skipped < 50; ++skipped) {
            const std::optional<Message> event = client.expect(eventType);
            if (!event || event->items.isEmpty() || event->items.at(0).type != kItemByteArray) {
                return std::nullopt;
            }
            const std::optional<SeenMessage> message = readMessage(byteArrayItem(*event, 0));
            if (!message) {
                // An unreadable record is reported with its bytes instead of being skipped, so a
                // changed format is not mistaken for an event that never came. ADD_FAILURE is used
                // because the fatal assertions need a function that returns void.
                ADD_FAILURE() << "unreadable message " << byteArrayItem(*event, 0).toHex().toStdString();
                return std::nullopt;
            }
            if (message->id == textMessageId) {
                return message;
            }
        }
        return std::nullopt;
    }

    // Nothing of that type has reached the client by the time it has an answer to a ping.
    static bool heardNothingOf(LoggedInClient& client, quint16 type)
    {
        // Called only for the fresh request id that the fence below uses; the items it returns are
        // dropped.
        client.request();
        // A failed fence gives false, so a broken connection does not count as silence. Two things
        // are up to the caller: the server's reaction to the forged message must already have been
        // awaited, or the ping could be answered before it is handled, and events caused by the
        // honest step must have been taken with expect().
        return raw_protocol::fence(client.connection(), client.lastRequestId()) && !client.hasReceived(type);
    }

    // A file of the content, uploaded by bob to a message of his in the room.
    qint64 upload(qint64 roomId, const QByteArray& content)
    {
        // An attachment belongs to a message, so one is posted first. Bob must be a member of the
        // room; he is in both "all" and "closed", the rooms used by the callers.
        const qint64 textMessageId = post(*bob, roomId, QByteArray()).first;
        bob->send(kCreateAttachmentRequest,
            bob->request().int64(roomId).int64(textMessageId).string(QStringLiteral("f.txt")).int64(content.size()));
        const std::optional<Message> created = bob->expect(kCreateAttachmentResponse);
        EXPECT_EQ(errorAt(created, 1), QString());
        // Item 2 of the response is the attachment's record, a byte array with items of its own,
        // of which the first is the id.
        const std::optional<QList<Item>> record
            = created ? raw_protocol::readItems(byteArrayItem(*created, 2)) : std::nullopt;
        // The result 0 is no usable id; the failure recorded here names the real cause before the
        // caller's own checks fail as well.
        if (!record || record->isEmpty() || record->at(0).type != kItemInt64) {
            ADD_FAILURE() << "no attachment";
            return 0;
        }
        const qint64 attachmentId = record->at(0).value.toLongLong();
        // The checksum comes before the first chunk.
        bob->send(kSetAttachmentFileChecksumRequest,
            bob->request().int64(attachmentId).byteArray(QCryptographicHash::hash(content, QCryptographicHash::Sha1)));
        // The checksum covers the whole content, and the content is then sent as one single chunk,
        // so the file is complete after one append.
        EXPECT_EQ(errorAt(bob->expect(kSetAttachmentFileChecksumResponse), 1), QString());
        bob->send(kAppendAttachmentChunkRequest, bob->request().int64(attachmentId).int64(0).byteArray(content));
        const std::optional<Message> appended = bob->expect(kAppendAttachmentChunkResponse);
        EXPECT_EQ(errorAt(appended, 1), QString());
        EXPECT_EQ(appended ? numberItem(*appended, 3) : -1, kChunkOk);
        return attachmentId;
    }

    // An empty image asks for the preview to be erased. The result is the refusal text, empty on
    // success.
    static QString setThumbnail(LoggedInClient& client, qint64 attachmentId, const QByteArray& image)
    {
        client.send(kSetAttachmentThumbnailRequest, client.request().int64(attachmentId).byteArray(image));
        return errorAt(client.expect(kSetAttachmentThumbnailResponse), 1);
    }

    // Returns the stored bytes from item 3. An answer of another shape gives "?", which differs
    // both from the previews used in the cases and from an empty one.
    static QByteArray thumbnail(LoggedInClient& client, qint64 attachmentId)
    {
        client.send(kAttachmentThumbnailRequest, client.request().int64(attachmentId));
        const std::optional<Message> response = client.expect(kAttachmentThumbnailResponse);
        return response && response->items.size() == 4 ? byteArrayItem(*response, 3) : QByteArray("?");
    }

    // Whether the file exists, and how much of it the server holds.
    static std::pair<bool, qint64> fileInfo(LoggedInClient& client, qint64 attachmentId)
    {
        client.send(kAttachmentFileInfoRequest, client.request().int64(attachmentId));
        const std::optional<Message> response = client.expect(kAttachmentFileInfoResponse);
        if (!response || response->items.size() != 4) {
            // This pair matches neither answer that the cases expect, {true, 25} or {false, 0}, so
            // a missing or misshapen response fails the comparison.
            return { true, -1 };
        }
        // The answer repeats the attachment's id; checking it makes sure that the size belongs to
        // the file asked about.
        EXPECT_EQ(numberItem(*response, 1), attachmentId);
        return { response->items.at(2).value.toBool(), numberItem(*response, 3) };
    }

    // The response tells only the asker whether the request was accepted. Whether it reached the
    // publisher is seen from the separate event on the publisher's connection.
    static QString askForKeyFrame(LoggedInClient& client, qint64 roomId, qint64 publisherUserId)
    {
        client.send(kKeyFrameForScreenSharingRequiredRequest, client.request().int64(roomId).int64(publisherUserId));
        return errorAt(client.expect(kKeyFrameForScreenSharingRequiredResponse), 1);
    }

    // The list names the users who may control the sharer's screen; an empty list withdraws the
    // right from everybody.
    static QString enableRemoteControl(LoggedInClient& client, qint64 roomId, const QList<qint64>& userIds)
    {
        client.send(kSetRemoteControlEnabledRequest, client.request().int64(roomId).int64List(userIds));
        return errorAt(client.expect(kSetRemoteControlEnabledResponse), 1);
    }

    // An administrator changing somebody else's password passes an empty current one, a user
    // changing their own passes the real one.
    static QString setPassword(
        LoggedInClient& client, qint64 userId, const QString& currentPassword, const QString& newPassword)
    {
        client.send(
            kSetUserPasswordRequest, client.request().int64(userId).string(currentPassword).string(newPassword));
        return errorAt(client.expect(kSetUserPasswordResponse), 1);
    }

    HttpAnswer web(const QString& path, const QByteArray& bearer)
    {
        // The bearer is given as raw bytes and turned into hex here. A session from login() is
        // already hex text, so callers decode it first; otherwise it would be encoded twice.
        return curl(port, QStringLiteral("GET"), QStringLiteral("/api/v1/") + path,
            { QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(bearer.toHex()) });
    }

    // The names of the bearer's rooms in the web API's room list.
    QStringList webRoomNames(const QByteArray& bearer)
    {
        // A private room appears under a name that depends on who asks, which is why the list is
        // fetched with the bearer's own token and not read from the storage.
        const HttpAnswer answer = web(QStringLiteral("rooms"), bearer);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QStringList names;
        for (const QJsonValue& room : answer.json().value(QStringLiteral("rooms")).toArray()) {
            names.append(room.toObject().value(QStringLiteral("displayName")).toString());
        }
        return names;
    }

    // Each user's display name in the web API's user list, as the bearer sees it.
    QHash<qint64, QString> webDisplayNames(const QByteArray& bearer)
    {
        // The names are keyed by user id. Asking the result for a user who was not listed gives an
        // empty string, which matches none of the names expected.
        const HttpAnswer answer = web(QStringLiteral("users"), bearer);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QHash<qint64, QString> names;
        for (const QJsonValue& user : answer.json().value(QStringLiteral("users")).toArray()) {
            names.insert(user.toObject().value(QStringLiteral("userId")).toInteger(),
                user.toObject().value(QStringLiteral("displayName")).toString());
        }
        return names;
    }

    // These members are public because the claims' lambdas live outside the class and reach
    // everything through the fixture reference.
    ServerProcess server;
    quint16 port = 0;
    // The ids are 0 until fill() has run in SetUp(), so a claim may use them only inside its
    // lambdas, not while the table of claims is being built.
    qint64 adminId = 0;
    qint64 aliceId = 0;
    qint64 bobId = 0;
    qint64 carolId = 0;
    qint64 allRoom = 0;
    qint64 closedRoom = 0;
    qint64 privateRoom = 0;
    // Declared after the server and therefore destroyed before it, since members go in reverse
    // order.
    std::unique_ptr<LoggedInClient> admin;
    std::unique_ptr<LoggedInClient> alice;
    std::unique_ptr<LoggedInClient> bob;
    std::unique_ptr<LoggedInClient> carol;

private:
    void fill(Engine& engine)
    {
        engine.serverPropertyEngine()->setSelfSignedSslCertificateOptions(testCertificate());
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The id is taken first because the User object is built with it. Everybody gets the same
        // password, the one SetUp() logs all four clients in with.
        const auto addUser = [&](const QString& userName, bool isAdmin, const UserProperties& properties) {
            const qint64 userId = engine.userEngine()->nextUserId();
            engine.userEngine()->createUser(User(userId, userName, User::passwordHashFromPassword(kPassword),
                UserStatus::Active, isAdmin, properties, now, now));
            return userId;
        };
        adminId = addUser(QStringLiteral("admin"), true, UserProperties());
        aliceId = addUser(QStringLiteral("alice"), false, UserProperties());
        // Display names are built from the first and last name, so bob is "Robert Builder" to
        // those who may see them and "bob" to the others. The other users have no such names,
        // which leaves bob as the subject of the display name case.
        bobId = addUser(QStringLiteral("bob"), false,
            UserProperties(QString(), QStringLiteral("Robert"), QString(), QStringLiteral("Builder"), QString(),
                QDate(), QString(), QString(), QString(), {}, {}, {}, {}, GlobalPermissions(), false, false));
        carolId = addUser(QStringLiteral("carol"), false, UserProperties());
        // The room and its memberships are created in one call. The relations already carry the
        // room's id, so it has to be taken beforehand.
        const auto addRoom = [&](const QString& name, const QList<qint64>& memberIds) {
            const qint64 roomId = engine.roomEngine()->nextRoomId();
            UserToRoomRelationSet relations;
            for (const qint64 userId : memberIds) {
                relations.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
            engine.roomEngine()->createRoom(
                Room(roomId, RoomType::Public, name, RoomProperties(), now, now), relations);
            return roomId;
        };
        allRoom = addRoom(QStringLiteral("all"), { adminId, aliceId, bobId, carolId });
        // Alice is left out on purpose: the forged claims use this room as the one she has no
        // business in, while carol, who is in it, can confirm what really happened there.
        closedRoom = addRoom(QStringLiteral("closed"), { bobId, carolId });
        engine.roomEngine()->createPrivateRoom(adminId, aliceId);
        // The id is looked up by the pair of users after the room has been created. Bob is not a
        // member, so claims that name him in this room must come to nothing.
        privateRoom = engine.roomEngine()->privateRoomOfUsers(adminId, aliceId).roomId();
        // Rooms named after bob.
        engine.roomEngine()->createPrivateRoom(aliceId, bobId);
        // With this room and the one before, both admin and alice have a private room with bob, so
        // the same user's name can be compared in the room lists of somebody who may see it and
        // somebody who may not.
        engine.roomEngine()->createPrivateRoom(adminId, bobId);

        const GlobalPermissions basic = engine.serverPropertyEngine()->basicGlobalPermissions();
        // Only the third permission is changed, to Denied, which is what hides bob's full name
        // from alice. The other six are copied from the current value, because the setter takes
        // the whole set and anything not copied would be changed too.
        engine.serverPropertyEngine()->setBasicGlobalPermissions(GlobalPermissions(basic.canCreatePrivateRoom(),
            basic.canCreatePublicRoom(), PermissionState::Denied, basic.canChangePassword(), basic.uiCanSeeTaskBoard(),
            basic.uiCanSeeMeetingBoard(), basic.canRenewWebApiAccessToken()));
        WebApiAccessTokens tokens;
        // The server gets the hash, never the token itself. Only alice and bob have a token, so a
        // case that needs the web API as admin logs in for a session instead.
        tokens.insert(WebApiAccessToken(aliceId, -1, QCryptographicHash::hash(kAliceToken, QCryptographicHash::Sha1)));
        tokens.insert(WebApiAccessToken(bobId, -1, QCryptographicHash::hash(kBobToken2, QCryptographicHash::Sha1)));
        engine.serverPropertyEngine()->setWebApiAccessTokens(tokens);
    }
};

// Each claim gets its own server and storage, because SetUp() runs for each case. Within a case
// both steps share them.
TEST_P(OwnNameEndToEndTest, OnlyTheHonestTwinTakesEffect)
{
    // Going first, the honest step shows that the request works at all, so a refusal in the forged
    // step is not just a badly formed message. A failed ASSERT in a lambda leaves only that
    // lambda; the forged step still runs.
    GetParam().honest(*this);
    GetParam().forged(*this);
    // The user is fixed as alice, so an operation may be given only where alice herself is
    // refused. In the key frame case carol is refused too, but only alice's line is looked for.
    if (!GetParam().loggedOperation.isEmpty()) {
        const QString line
            = QStringLiteral("Permission denied, operation '%1', user 'alice'").arg(GetParam().loggedOperation);
        // The log comes from another process and may arrive after the client has its answer, so it
        // is polled for a while and not read just once.
        EXPECT_TRUE(runUntil([&] { return server.output().contains(line); }, kGenerousWaitMs)) << line.toStdString();
    }
}

// The character lies outside the basic plane and takes two UTF-16 units in a QString, so the
// reaction's text also has to survive encoding as more than one unit.
const QString kThumbsUp = QStringLiteral("\U0001F44D");

INSTANTIATE_TEST_SUITE_P(Claims, OwnNameEndToEndTest,
    ::testing::Values(
        // A new message carries only its sender's own reactions, made when the server stores it.
        Claim { "ReactionsOnANewMessage",
            [](OwnNameEndToEndTest& w) {
                // Taken before the post, so the time set by the server cannot be earlier. The
                // claimed time of 5 milliseconds after 1970 would fail the comparison below.
                const qint64 before = QDateTime::currentMSecsSinceEpoch();
                const qint64 id
                    = w.post(*w.alice, w.allRoom, propertiesBytes({}, {}, { { kThumbsUp, w.aliceId, 5 } })).first;
                const std::optional<SeenMessage> atBob = w.heard(*w.bob, kTextMessageCreatedEvent, id);
                ASSERT_TRUE(atBob);
                ASSERT_EQ(atBob->reactions.size(), 1);
                EXPECT_EQ(std::get<1>(atBob->reactions.first()), w.aliceId);
                EXPECT_GE(std::get<2>(atBob->reactions.first()), before);
                // Her reaction to bob's message.
                const qint64 bobs = w.post(*w.bob, w.allRoom, QByteArray()).first;
                // This request carries the message and the text but no user and no time, so there
                // is nothing in it to forge: the server takes the user from the session.
                w.alice->send(kSetTextMessageUserReactionRequest, w.alice->request().int64(bobs).string(kThumbsUp));
                EXPECT_EQ(errorAt(w.alice->expect(kSetTextMessageUserReactionResponse), 1), QString());
                const std::optional<SeenMessage> reacted = w.heard(*w.carol, kTextMessageUpdatedEvent, bobs);
                ASSERT_TRUE(reacted);
                ASSERT_EQ(reacted->reactions.size(), 1);
                EXPECT_EQ(std::get<1>(reacted->reactions.first()), w.aliceId);
            },
            [](OwnNameEndToEndTest& w) {
                // Both named users are members of the room, so it is not a missing membership that
                // makes the server drop their reactions.
                const QList<Reaction> others { { kThumbsUp, w.bobId, 1000 },
                    { QStringLiteral("ok"), w.adminId, 2000 } };
                const qint64 id = w.post(*w.alice, w.allRoom, propertiesBytes({}, {}, others)).first;
                // The message itself is accepted and only the foreign reactions are left out. That
                // is why this claim names no logged operation.
                ASSERT_NE(id, 0);
                const std::optional<SeenMessage> atBob = w.heard(*w.bob, kTextMessageCreatedEvent, id);
                ASSERT_TRUE(atBob);
                EXPECT_TRUE(atBob->reactions.isEmpty());
                // Where the named user is not even a member.
                const qint64 inPrivate
                    = w.post(*w.alice, w.privateRoom, propertiesBytes({}, {}, { { kThumbsUp, w.bobId, 1000 } })).first;
                // Admin is the only other member of the private room and so the one who can tell
                // what was stored there.
                const std::optional<SeenMessage> atAdmin = w.heard(*w.admin, kTextMessageCreatedEvent, inPrivate);
                ASSERT_TRUE(atAdmin);
                EXPECT_TRUE(atAdmin->reactions.isEmpty());
            },
            {} },
        // "Last edited" is the server's: never on a new message, the time of an edit on an edited one.
        Claim { "LastEditedOnANewMessage",
            [](OwnNameEndToEndTest& w) {
                const qint64 id = w.post(*w.alice, w.allRoom, QByteArray()).first;
                const qint64 before = QDateTime::currentMSecsSinceEpoch();
                // Even the honest edit claims the year 2100. The edit has to succeed and the
                // claimed time has to be replaced, which the two comparisons below pin down from
                // both sides.
                EXPECT_EQ(w.edit(*w.alice, id, propertiesBytes(kYear2100UtcMillis, {})), QString());
                const std::optional<SeenMessage> edited = w.heard(*w.bob, kTextMessageUpdatedEvent, id);
                ASSERT_TRUE(edited);
                EXPECT_GE(edited->lastEditedUtcMillis, before);
                EXPECT_LT(edited->lastEditedUtcMillis, kYear2100UtcMillis);
            },
            [](OwnNameEndToEndTest& w) {
                const qint64 id = w.post(*w.alice, w.allRoom, propertiesBytes(kYear2100UtcMillis, {})).first;
                const std::optional<SeenMessage> atBob = w.heard(*w.bob, kTextMessageCreatedEvent, id);
                ASSERT_TRUE(atBob);
                EXPECT_EQ(atBob->lastEditedUtcMillis, 0);
                // The same message is read again through the web API, so that the value is checked
                // in the stored message too and not only in the event.
                const HttpAnswer page = w.web(QStringLiteral("rooms/%1/messages").arg(w.allRoom), kBobToken2);
                ASSERT_EQ(page.status, 200) << page.body.toStdString();
                // Without this flag the loop would pass silently if the message were missing from
                // the page.
                bool isListed = false;
                for (const QJsonValue& message : page.json().value(QStringLiteral("messages")).toArray()) {
                    if (message.toObject().value(QStringLiteral("messageId")).toInteger() == id) {
                        isListed = true;
                        EXPECT_EQ(message.toObject().value(QStringLiteral("lastEditedUtc")).toInteger(), 0);
                    }
                }
                EXPECT_TRUE(isListed);
            },
            {} },
        // A reply names only a message its sender may read, on a new message and on an edit.
        Claim { "RepliedToMessage",
            [](OwnNameEndToEndTest& w) {
                const qint64 bobs = w.post(*w.bob, w.allRoom, QByteArray()).first;
                const qint64 id = w.post(*w.alice, w.allRoom, propertiesBytes({}, bobs)).first;
                const std::optional<SeenMessage> atCarol = w.heard(*w.carol, kTextMessageCreatedEvent, id);
                ASSERT_TRUE(atCarol);
                EXPECT_EQ(atCarol->repliedToTextMessageId, bobs);
                // The edit names the replied-to message again, because a key that is left out is
                // read as its default and the reply would then be lost.
                EXPECT_EQ(w.edit(*w.alice, id, propertiesBytes({}, bobs)), QString());
                const std::optional<SeenMessage> edited = w.heard(*w.carol, kTextMessageUpdatedEvent, id);
                ASSERT_TRUE(edited);
                EXPECT_EQ(edited->repliedToTextMessageId, bobs);
            },
            [](OwnNameEndToEndTest& w) {
                // Bob may post here and alice may not read here, so the id is a real one that she
                // could only have guessed.
                const qint64 closed = w.post(*w.bob, w.closedRoom, QByteArray()).first;
                // The refusal is worded as if the message did not exist, so alice does not learn
                // that the id is in use. Only the server's log says that permission was denied.
                const QString missing = QStringLiteral("TextMessage not found by textMessageId=%1.").arg(closed);
                const auto [refusedId, refusal] = w.post(*w.alice, w.allRoom, propertiesBytes({}, closed));
                EXPECT_EQ(refusedId, 0);
                EXPECT_EQ(refusal, missing);
                // A message without a reply is accepted first, so the edit is refused for its
                // reply alone and not for the message it changes.
                const qint64 own = w.post(*w.alice, w.allRoom, QByteArray()).first;
                EXPECT_EQ(w.edit(*w.alice, own, propertiesBytes({}, closed)), missing);
                // Carol is in both rooms and would hear of the edit if it had gone through. The
                // update from the honest step has already been taken from her connection.
                EXPECT_TRUE(w.heardNothingOf(*w.carol, kTextMessageUpdatedEvent));
            },
            QStringLiteral("CreateTextMessageRequest") },
        // A typing notice carries its sender's id.
        Claim { "TypingNotice",
            [](OwnNameEndToEndTest& w) {
                // A broadcast is built from plain items without a request id and gets no response.
                // Its success is seen only at the other members, its refusal only as a server
                // error event.
                w.alice->send(kTypingStateBroadcast, Items().int64(w.aliceId).int64(w.allRoom).boolean(true).int64(-1));
                for (LoggedInClient* member : { w.carol.get(), w.bob.get() }) {
                    const std::optional<Message> typing = member->expect(kTypingStateBroadcast);
                    ASSERT_TRUE(typing);
                    EXPECT_EQ(numberItem(*typing, 0), w.aliceId);
                }
            },
            [](OwnNameEndToEndTest& w) {
                w.alice->send(kTypingStateBroadcast, Items().int64(w.bobId).int64(w.allRoom).boolean(true).int64(-1));
                // Waiting for the refusal first makes sure that the server has dealt with the
                // broadcast, so the silence checked below is not merely a matter of being too
                // early.
                const std::optional<Message> refusal = w.alice->connection().waitFor(kServerErrorEvent);
                ASSERT_TRUE(refusal);
                EXPECT_EQ(refusal->items.value(0).value.toString(),
                    QStringLiteral("session->userId() != broadcast.userId()"));
                EXPECT_TRUE(w.heardNothingOf(*w.carol, kTypingStateBroadcast));
                EXPECT_TRUE(w.heardNothingOf(*w.bob, kTypingStateBroadcast));
            },
            QStringLiteral("TypingStateBroadcast") },
        // A key frame is asked of a publisher of a room the asker is in, and of no one else.
        Claim { "KeyFrameRequest",
            [](OwnNameEndToEndTest& w) {
                // No screen share has to be running: it is enough for the request to be passed on
                // that both users are members of the room.
                EXPECT_EQ(w.askForKeyFrame(*w.alice, w.allRoom, w.bobId), QString());
                const std::optional<Message> event = w.bob->expect(kKeyFrameForScreenSharingRequiredEvent);
                ASSERT_TRUE(event);
                EXPECT_EQ(numberItem(*event, 0), w.allRoom);
            },
            [](OwnNameEndToEndTest& w) {
                // Bob is a member here, so the only thing wrong is alice's own absence from the
                // room. The next line names a room that does not exist.
                EXPECT_FALSE(w.askForKeyFrame(*w.alice, w.closedRoom, w.bobId).isEmpty());
                EXPECT_FALSE(w.askForKeyFrame(*w.alice, 987654321, w.bobId).isEmpty());
                // A member asking of somebody outside the room.
                EXPECT_FALSE(w.askForKeyFrame(*w.carol, w.closedRoom, w.aliceId).isEmpty());
                // Bob and alice are the publishers named in the refused requests, so they are the
                // two who could have received an event.
                EXPECT_TRUE(w.heardNothingOf(*w.bob, kKeyFrameForScreenSharingRequiredEvent));
                EXPECT_TRUE(w.heardNothingOf(*w.alice, kKeyFrameForScreenSharingRequiredEvent));
            },
            QStringLiteral("KeyFrameForScreenSharingRequiredRequest") },
        // The notices of a screen share go to rooms the sharer is in, to members of them.
        Claim { "ScreenShareNotices",
            [](OwnNameEndToEndTest& w) {
                EXPECT_EQ(w.enableRemoteControl(*w.alice, w.allRoom, { w.bobId }), QString());
                EXPECT_TRUE(w.bob->expect(kRemoteControlEnabledEvent));
                // This command has no response either, so carol's event is the only proof that it
                // was accepted. Its item 1 must be the sharer's id.
                w.alice->send(kNotifyScreenSharingFinishedCommand, Items().int64(w.allRoom));
                const std::optional<Message> finished = w.carol->expect(kScreenSharingFinishedEvent);
                ASSERT_TRUE(finished);
                EXPECT_EQ(numberItem(*finished, 1), w.aliceId);
            },
            [](OwnNameEndToEndTest& w) {
                // The two refusals differ in their reason: first alice is outside the room and
                // carol inside, then alice is inside and bob outside.
                EXPECT_FALSE(w.enableRemoteControl(*w.alice, w.closedRoom, { w.carolId }).isEmpty());
                EXPECT_FALSE(w.enableRemoteControl(*w.alice, w.privateRoom, { w.bobId }).isEmpty());
                // Withdrawing stays allowed.
                EXPECT_EQ(w.enableRemoteControl(*w.alice, w.closedRoom, {}), QString());
                EXPECT_TRUE(w.heardNothingOf(*w.carol, kRemoteControlEnabledEvent));
                w.alice->send(kNotifyScreenSharingFinishedCommand, Items().int64(w.closedRoom));
                // The refused command has no response to wait for, so this error event marks the
                // point after which carol's silence means something.
                EXPECT_TRUE(w.alice->connection().waitFor(kServerErrorEvent));
                EXPECT_TRUE(w.heardNothingOf(*w.carol, kScreenSharingFinishedEvent));
            },
            QStringLiteral("NotifyScreenSharingFinishedCommand") },
        // A member makes the first preview of a colleague's file; replacing or erasing it is the
        // uploader's.
        Claim { "AttachmentPreview",
            [](OwnNameEndToEndTest& w) {
                // The previews in this case are short plain texts, not images. What matters is
                // only that the bytes come back unchanged and show whose preview was stored last.
                const qint64 attachmentId = w.upload(w.allRoom, "without a preview");
                EXPECT_EQ(w.setThumbnail(*w.alice, attachmentId, "alice's preview"), QString());
                EXPECT_EQ(w.thumbnail(*w.carol, attachmentId), QByteArray("alice's preview"));
                EXPECT_EQ(w.setThumbnail(*w.bob, attachmentId, "bob's preview"), QString());
                EXPECT_EQ(w.thumbnail(*w.carol, attachmentId), QByteArray("bob's preview"));
            },
            [](OwnNameEndToEndTest& w) {
                const qint64 attachmentId = w.upload(w.allRoom, "with a preview");
                EXPECT_EQ(w.setThumbnail(*w.bob, attachmentId, "bob's preview"), QString());
                // The first image tries to replace the preview, the empty one to erase it.
                for (const QByteArray& image : { QByteArray("alice's preview"), QByteArray() }) {
                    EXPECT_TRUE(
                        w.setThumbnail(*w.alice, attachmentId, image).startsWith(QStringLiteral("Permission denied")));
                }
                // Reading it back as carol shows that neither attempt changed anything, which the
                // refusal texts alone would not prove.
                EXPECT_EQ(w.thumbnail(*w.carol, attachmentId), QByteArray("bob's preview"));
            },
            QStringLiteral("SetAttachmentThumbnailRequest") },
        // Only those who may download a file learn its size.
        Claim { "AttachmentFileInfo",
            [](OwnNameEndToEndTest& w) {
                const qint64 attachmentId = w.upload(w.allRoom, QByteArray(25, 'a'));
                EXPECT_EQ(w.fileInfo(*w.alice, attachmentId), std::pair(true, qint64(25)));
            },
            [](OwnNameEndToEndTest& w) {
                const qint64 attachmentId = w.upload(w.closedRoom, QByteArray(25, 'c'));
                // Carol's answer proves that the file is there with its 25 bytes, so the different
                // answer to alice comes from her lack of access.
                EXPECT_EQ(w.fileInfo(*w.carol, attachmentId), std::pair(true, qint64(25)));
                // Alice gets no error but the answer for a file that does not exist, so she cannot
                // tell the two apart. The refusal is visible only in the log.
                EXPECT_EQ(w.fileInfo(*w.alice, attachmentId), std::pair(false, qint64(0)));
            },
            QStringLiteral("AttachmentFileInfoRequest") },
        // The web API's user list names others as the native records do.
        Claim { "WebDisplayNames",
            [](OwnNameEndToEndTest& w) {
                const QByteArray adminSession
                    = QByteArray::fromHex(login(w.port, QStringLiteral("admin"), kPassword).toLatin1());
                EXPECT_EQ(w.webDisplayNames(adminSession).value(w.bobId), QStringLiteral("Robert Builder"));
                EXPECT_TRUE(w.webRoomNames(adminSession).contains(QStringLiteral("Robert Builder")));
                // Bob is no administrator, yet he sees his own full name: the restriction is about
                // the names of others.
                EXPECT_EQ(w.webDisplayNames(kBobToken2).value(w.bobId), QStringLiteral("Robert Builder"));
            },
            [](OwnNameEndToEndTest& w) {
                EXPECT_EQ(w.webDisplayNames(kAliceToken).value(w.bobId), QStringLiteral("bob"));
                const QStringList rooms = w.webRoomNames(kAliceToken);
                EXPECT_TRUE(rooms.contains(QStringLiteral("bob"))) << rooms.join(", ").toStdString();
                // The names are joined before searching, so even a part of the hidden name in any
                // of the rooms would be found.
                EXPECT_FALSE(rooms.join(", ").contains(QStringLiteral("Robert")));
            },
            {} },
        // A password change, an administrator's or the user's own, ends the web API token.
        Claim { "WebTokenAfterAPasswordChange",
            [](OwnNameEndToEndTest& w) {
                // Both tokens must work before the change, or the 401 answers in the forged step
                // would prove nothing.
                EXPECT_EQ(w.web(QStringLiteral("status"), kAliceToken).status, 200);
                EXPECT_EQ(w.web(QStringLiteral("status"), kBobToken2).status, 200);
            },
            [](OwnNameEndToEndTest& w) {
                // The two ways are covered by one call each: admin sets alice's password without
                // knowing the old one, bob changes his own with it.
                EXPECT_EQ(w.setPassword(*w.admin, w.aliceId, QString(), QStringLiteral("Changed-1")), QString());
                EXPECT_EQ(w.setPassword(*w.bob, w.bobId, kPassword, QStringLiteral("Changed-2")), QString());
                EXPECT_EQ(w.web(QStringLiteral("status"), kAliceToken).status, 401);
                EXPECT_EQ(w.web(QStringLiteral("rooms/%1/messages").arg(w.allRoom), kAliceToken).status, 401);
                EXPECT_EQ(w.web(QStringLiteral("status"), kBobToken2).status, 401);
                // Alice can still log in with the new password and use the session she gets, so it
                // is the old token that has ended and not her access to the web API.
                const QByteArray session = QByteArray::fromHex(
                    login(w.port, QStringLiteral("alice"), QStringLiteral("Changed-1")).toLatin1());
                EXPECT_EQ(w.web(QStringLiteral("status"), session).status, 200);
            },
            {} }),
    [](const ::testing::TestParamInfo<Claim>& row) { return std::string(row.param.name); });

} // namespace
