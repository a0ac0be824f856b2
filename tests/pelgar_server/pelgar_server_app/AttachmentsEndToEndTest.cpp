// Attachments over the real server, seen by a client written from the byte forms: one member
// creates an attachment, uploads it in chunks and gives it a thumbnail, the other hears every
// step and downloads it in ranges; listing, renaming, moving and deleting follow.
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

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

namespace attachments_end_to_end {

using raw_protocol::byteArrayItem;
using raw_protocol::ErrorItem;
using raw_protocol::Item;
using raw_protocol::Items;
using raw_protocol::itemTypes;
using raw_protocol::kItemBool;
using raw_protocol::kItemByteArray;
using raw_protocol::kItemInt32;
using raw_protocol::kItemInt64;
using raw_protocol::kItemInt8;
using raw_protocol::kItemString;
using raw_protocol::LoggedInClient;
using raw_protocol::Message;
using raw_protocol::numberItem;

// Message type numbers as they travel on the wire. A response has the number after its request, as
// with 39 and 40; the events stand alone. They are passed to send(), expect() and hasReceived(),
// so a wrong number makes a test wait for a message of another kind.
constexpr quint16 kTextMessageDeletedEvent = 29;
constexpr quint16 kAttachmentDeletedEvent = 36;
constexpr quint16 kAppendAttachmentChunkRequest = 39;
constexpr quint16 kAppendAttachmentChunkResponse = 40;
constexpr quint16 kAttachmentUploadProgressEvent = 41;
constexpr quint16 kAttachmentChunkRequest = 42;
constexpr quint16 kAttachmentChunkResponse = 43;
constexpr quint16 kAttachmentPagesRequest = 63;
constexpr quint16 kAttachmentPagesResponse = 64;
constexpr quint16 kUpdateAttachmentStateRequest = 74;
constexpr quint16 kUpdateAttachmentStateResponse = 75;
constexpr quint16 kAttachmentFileInfoRequest = 76;
constexpr quint16 kAttachmentFileInfoResponse = 77;
constexpr quint16 kAttachmentThumbnailRequest = 110;
constexpr quint16 kAttachmentThumbnailResponse = 111;
constexpr quint16 kCreateAttachmentRequest = 112;
constexpr quint16 kCreateAttachmentResponse = 113;
constexpr quint16 kAttachmentsRequest = 114;
constexpr quint16 kAttachmentsResponse = 115;
constexpr quint16 kAttachmentCreatedEvent = 116;
constexpr quint16 kAttachmentUpdatedEvent = 117;
constexpr quint16 kTextMessageCreatedEvent = 119;
constexpr quint16 kTextMessageUpdatedEvent = 122;
constexpr quint16 kSetAttachmentThumbnailRequest = 137;
constexpr quint16 kSetAttachmentThumbnailResponse = 138;
constexpr quint16 kRenameAttachmentRequest = 190;
constexpr quint16 kRenameAttachmentResponse = 191;
constexpr quint16 kDeleteAttachmentRequest = 192;
constexpr quint16 kDeleteAttachmentResponse = 193;
constexpr quint16 kCreateTextMessageRequest = 198;
constexpr quint16 kCreateTextMessageResponse = 199;
constexpr quint16 kSetAttachmentFileChecksumRequest = 266;
constexpr quint16 kSetAttachmentFileChecksumResponse = 267;
constexpr quint16 kMoveAttachmentRequest = 374;
constexpr quint16 kMoveAttachmentResponse = 375;

// Attachment states as the record's int8 item holds them. The upload test sees one attachment go
// through 1, 8, 12 and 15, and after 15 a request to go back to 8 is refused.
constexpr qint8 kInitial = 1;
constexpr qint8 kUploading = 8;
constexpr qint8 kVerifying = 12;
constexpr qint8 kReady = 15;

// Outcomes of a chunk upload, taken from the last item of the append response. append() returns -1
// when no response came, which equals none of these.
constexpr qint8 kChunkOk = 0;
constexpr qint8 kWrongAttachmentState = 2;
constexpr qint8 kWrongChunkOffset = 3;
constexpr qint8 kChunkDataTooLong = 4;

// An attachment record as a client reads it.
struct RawAttachment {
    // readAttachment() fills the members by position through an aggregate initializer, so their
    // order here must stay in step with its list.
    qint64 id = 0;
    qint64 textMessageId = 0;
    qint64 roomId = 0;
    qint8 state = 0;
    QString fileName;
    qint64 fileSize = 0;
    // Empty until the uploader sets it; then the raw bytes of the file's SHA-1, not hex text.
    QByteArray checksum;
    // Not an item of its own on the wire: it comes out of the nested properties, the eighth item
    // of the record.
    bool hasThumbnail = false;
    qint64 createdUtcMillis = 0;
    qint64 lastModifiedUtcMillis = 0;
};

// Decodes a record strictly: the item types must match exactly and in order, and the properties
// must hold the one known key. Anything else is reported as a test failure with the bytes in hex
// and gives nullopt, so callers need not report it again.
std::optional<RawAttachment> readAttachment(const QByteArray& bytes)
{
    const std::optional<QList<Item>> items = raw_protocol::readItems(bytes);
    // Checking the whole type list first also proves that there are ten items, which keeps the
    // at() calls below within range.
    if (!items
        || itemTypes(*items)
            != QList<int>({ kItemInt64, kItemInt64, kItemInt64, kItemInt8, kItemString, kItemInt64, kItemByteArray,
                kItemByteArray, kItemInt64, kItemInt64 })) {
        ADD_FAILURE() << "unreadable attachment " << bytes.toHex().toStdString();
        return std::nullopt;
    }
    // The properties: key 1, a one-item list holding the thumbnail flag.
    const std::optional<QMap<qint16, Item>> properties = raw_protocol::readKeyedItems(items->at(7).value.toByteArray());
    // An additional key fails here just as a missing one does, so a new property on the server has
    // to be added to this check.
    if (!properties || properties->keys() != QList<qint16>({ 1 }) || properties->value(1).type != kItemBool) {
        ADD_FAILURE() << "unreadable attachment properties " << items->at(7).value.toByteArray().toHex().toStdString();
        return std::nullopt;
    }
    // Widens the int8 state and the int64 fields alike; the state is narrowed again where the
    // record is built.
    const auto number = [&](int index) { return items->at(index).value.toLongLong(); };
    // Items 0 to 6 go over in wire order, item 7 is replaced by the flag read from the properties,
    // and items 8 and 9 are the two times.
    return RawAttachment { number(0), number(1), number(2), qint8(number(3)), items->at(4).value.toString(), number(5),
        items->at(6).value.toByteArray(), properties->value(1).value.toBool(), number(8), number(9) };
}

// The error item of a response at that index.
ErrorItem errorOf(const Message& response, int index = 1)
{
    // The error travels as a byte array that is itself encoded, so it is unpacked in a second step
    // after the response.
    const std::optional<ErrorItem> error = raw_protocol::readErrorItem(byteArrayItem(response, index));
    if (!error) {
        ADD_FAILURE() << "unreadable error item";
        // Code -1 is neither the 0 nor the 1 that expectAnswer() accepts, so an unreadable error
        // cannot pass for success or for a refusal.
        return ErrorItem { -1, QString() };
    }
    return *error;
}

// A response of the request id and an error item with that text (empty: NoError).
void expectAnswer(const std::optional<Message>& response, qint32 requestId, const QString& errorText = QString())
{
    // A failed ASSERT leaves only this function and the calling test runs on. Callers that go on
    // to use the response therefore check it again themselves.
    ASSERT_TRUE(response);
    // Item 0 is the request id and item 1 the error; both are read below, so both must exist.
    // Further items are left to the caller.
    ASSERT_GE(response->items.size(), 2);
    EXPECT_EQ(numberItem(*response, 0), requestId);
    const ErrorItem error = errorOf(*response);
    // Success is code 0 with an empty text, a refusal is code 1 with exactly the expected text.
    // Both are compared, so an error code without a text does not pass as success.
    EXPECT_EQ(error.code, errorText.isEmpty() ? 0 : 1) << error.text.toStdString();
    EXPECT_EQ(error.text, errorText);
}

// An attachment event: the same record at both members.
std::optional<RawAttachment> attachmentEvent(quint16 type, LoggedInClient& first, LoggedInClient& second)
{
    // Both clients are asked before either result is judged, so the event is taken from each of
    // them even if the other one fails to get it.
    const std::optional<Message> atFirst = first.expect(type);
    const std::optional<Message> atSecond = second.expect(type);
    if (!atFirst || !atSecond) {
        return std::nullopt;
    }
    EXPECT_EQ(itemTypes(*atFirst), QList<int>({ kItemByteArray }));
    // Equal bytes mean equal records, so decoding the first copy is enough. The hex form keeps a
    // mismatch readable in the test output.
    EXPECT_EQ(byteArrayItem(*atSecond, 0).toHex().toStdString(), byteArrayItem(*atFirst, 0).toHex().toStdString());
    return readAttachment(byteArrayItem(*atFirst, 0));
}

// The attachment's update at both members once it reaches the state; earlier updates pass.
std::optional<RawAttachment> updateWithState(qint8 state, LoggedInClient& first, LoggedInClient& second)
{
    // Ten updates at most, so an attachment that keeps changing without reaching the state ends in
    // a failure and not in an endless loop. Updates passed over are consumed: waiting for 15 first
    // and for 12 afterwards would miss the 12.
    for (int updates = 0; updates < 10; ++updates) {
        const std::optional<RawAttachment> updated = attachmentEvent(kAttachmentUpdatedEvent, first, second);
        // A missing or unreadable event ends the wait at once, and the caller gets the nullopt.
        if (!updated || updated->state == state) {
            return updated;
        }
    }
    ADD_FAILURE() << "the attachment never reached state " << int(state);
    return std::nullopt;
}

// The id of the text message an event of both members carries first.
qint64 textMessageEvent(quint16 type, LoggedInClient& first, LoggedInClient& second)
{
    // As with attachment events, both members are asked first, which keeps their received messages
    // in step for the steps that follow.
    const std::optional<Message> atFirst = first.expect(type);
    const std::optional<Message> atSecond = second.expect(type);
    if (!atFirst || !atSecond) {
        return -1;
    }
    // A deletion carries the bare id as its first item. The created and updated events carry an
    // encoded message record instead, whose own first item is the id.
    if (type == kTextMessageDeletedEvent) {
        EXPECT_EQ(numberItem(*atSecond, 0), numberItem(*atFirst, 0));
        return numberItem(*atFirst, 0);
    }
    const std::optional<QList<Item>> record = raw_protocol::readItems(byteArrayItem(*atFirst, 0));
    EXPECT_TRUE(record && !record->isEmpty());
    // The expectation above does not stop the function, so the condition is repeated to keep at(0)
    // off an empty list. The -1 then fails the caller's comparison with a real id.
    return record && !record->isEmpty() ? record->at(0).value.toLongLong() : -1;
}

// The properties of a plain message: normal priority, and the issue fields a client sends
// for every message (task, backlog); the other keys left out.
QByteArray plainProperties()
{
    // Each property is an int16 key followed by a byte array, which is an item list of one value.
    // The attachment properties that readAttachment() decodes have the same shape.
    return Items()
        .int16(1)
        .byteArray(Items().int8(3).bytes())
        .int16(4)
        .byteArray(Items().int8(1).bytes())
        .int16(5)
        .byteArray(Items().int8(1).bytes())
        .bytes();
}

// Posts a text message and returns its id, having seen the created event at both clients. Both
// must therefore be members of the room; a message in Alice's private room has to be sent by hand,
// as the last test does.
qint64 postMessage(LoggedInClient& author, LoggedInClient& other, qint64 roomId, const QString& text)
{
    author.send(kCreateTextMessageRequest,
        author.request().int64(roomId).int64(0).int16(0).int8(1).string(text).byteArray(plainProperties()));
    const std::optional<Message> response = author.expect(kCreateTextMessageResponse);
    expectAnswer(response, author.lastRequestId());
    // Item 2 holds the new id, after the request id and the error. Without a response the id
    // becomes -1.
    const qint64 id = response ? numberItem(*response, 2) : -1;
    // Taking the event here also keeps it from being left over for a later step that waits for the
    // same type.
    EXPECT_EQ(textMessageEvent(kTextMessageCreatedEvent, author, other), id);
    return id;
}

// Eight bytes with the lowest first on any host, so 1 becomes 01 00 00 00 00 00 00 00. The same
// form serves as the input of the file name hash and as an entry in the request for attachment
// records.
QByteArray littleEndianId(qint64 id)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(id, bytes.data());
    return bytes;
}

// Where the store keeps an attachment's file: two folders and a name from the SHA-1 of the id.
QString storedFilePath(const QString& storageDir, qint64 attachmentId)
{
    // The hash is 40 hex digits: the first two name the outer folder, the next two the inner one,
    // and the remaining 36 the file. A hash starting with a1b2c3 gives a1/b2/c3 and so on.
    const QString hash
        = QString::fromLatin1(QCryptographicHash::hash(littleEndianId(attachmentId), QCryptographicHash::Sha1).toHex());
    return storageDir + "/attachments/" + hash.left(2) + "/" + hash.mid(2, 2) + "/" + hash.mid(4);
}

// Lists files at any depth, hidden ones included, so that a stray file would show up too. The
// paths begin with dir as it was passed in, which lets them be compared with storedFilePath().
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // Directory iteration has no fixed order; sorting makes the list comparable with an expected
    // one.
    files.sort();
    return files;
}

// Ids of the two rooms, known only once prepareAccounts() has created them.
struct Accounts {
    qint64 sharedRoomId = 0;
    qint64 privateRoomId = 0;
};

// Alice and Bob share a room; Alice has one of her own. Written before the server first opens
// the database, with push notifications off.
Accounts prepareAccounts(const QString& storageDir)
{
    Accounts accounts;
    prepareServerStorage(storageDir, [&](Engine& engine) {
        // One time for all records, used as both their creation and their modification time.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QList<qint64> userIds;
        for (const char* userName : { "alice", "bob" }) {
            // The next id is fetched right before the user is created with it, so the second call
            // already follows the first user's creation. The rooms below do the same.
            userIds.append(engine.userEngine()->nextUserId());
            engine.userEngine()->createUser(User(userIds.last(), QString::fromLatin1(userName),
                User::passwordHashFromPassword("Secret-1"), UserStatus::Active, false, UserProperties(), now, now));
        }
        for (const bool isShared : { true, false }) {
            const qint64 roomId = engine.roomEngine()->nextRoomId();
            UserToRoomRelationSet members;
            // Alice is created first, so mid(0, 1) is a list with her id alone: the shared room
            // gets both users, the other one only her.
            for (const qint64 userId : isShared ? userIds : userIds.mid(0, 1)) {
                members.insert(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
            }
            engine.roomEngine()->createRoom(
                Room(roomId, RoomType::Public, isShared ? "shared" : "own", RoomProperties(), now, now), members);
            (isShared ? accounts.sharedRoomId : accounts.privateRoomId) = roomId;
        }
    });
    return accounts;
}

// Gives each test a real server process on storage of its own, with Alice and Bob logged in. The
// helpers send one request, check the fixed parts of the answer and return what differs, so that a
// test can compare it.
class AttachmentsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The storage sits one level below the scratch directory, so a test can also search beside
        // it for files that were written outside.
        m_storageDir = test_support::makeScratchDir(QStringLiteral("attachments-e2e")) + "/storage";
        m_accounts = prepareAccounts(m_storageDir);
        // A failed ASSERT inside a helper does not leave SetUp(). Asking for failures here keeps
        // the server from starting on half-prepared storage, and the same check below keeps a test
        // from running with a client that failed to log in.
        ASSERT_FALSE(HasFailure());
        m_port = m_server.startListening(m_storageDir);
        // Port 0 stands for a server that did not start listening; its output is the only hint at
        // the reason, so it is printed.
        ASSERT_NE(m_port, 0) << m_server.output().toStdString();
        m_alice = std::make_unique<LoggedInClient>(m_port, "alice", "Secret-1");
        m_bob = std::make_unique<LoggedInClient>(m_port, "bob", "Secret-1");
        ASSERT_FALSE(HasFailure());
    }

    void TearDown() override
    {
        // The clients go before the server is told to stop, so that the shutdown is not mixed with
        // connections still in use.
        m_alice.reset();
        m_bob.reset();
        m_server.sendSignal(SIGTERM);
        // The exit code and the complete output can be judged only after the process has ended.
        ASSERT_TRUE(m_server.waitForFinished());
        EXPECT_EQ(m_server.exitCode(), 0) << m_server.output().toStdString();
        // Nothing the clients sent was misread or went wrong on the way.
        EXPECT_FALSE(m_server.output().contains(" CRITICAL ")) << m_server.output().toStdString();
        // Push notifications were off from the first start: the token service was never asked.
        EXPECT_TRUE(m_server.output().contains("Push notifications disabled.")) << m_server.output().toStdString();
    }

    // Creates an attachment as Alice and returns it as both members hear of it.
    std::optional<RawAttachment> create(qint64 roomId, qint64 textMessageId, const QString& fileName, qint64 fileSize)
    {
        // Awaits the events at both clients, so the room must be one that both belong to. A
        // textMessageId of -1 leaves the choice of the message to the server.
        m_alice->send(kCreateAttachmentRequest,
            m_alice->request().int64(roomId).int64(textMessageId).string(fileName).int64(fileSize));
        const std::optional<Message> response = m_alice->expect(kCreateAttachmentResponse);
        expectAnswer(response, m_alice->lastRequestId());
        if (!response) {
            return std::nullopt;
        }
        // The third item is the new record, so a client learns the id from the response and need
        // not wait for the event.
        EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemByteArray, kItemByteArray }));
        const std::optional<RawAttachment> created = readAttachment(byteArrayItem(*response, 2));
        // The event is read even if the response's record was unreadable, so that it does not stay
        // behind for the next call.
        const std::optional<RawAttachment> announced = attachmentEvent(kAttachmentCreatedEvent, *m_alice, *m_bob);
        if (!created || !announced) {
            return std::nullopt;
        }
        EXPECT_EQ(announced->id, created->id);
        // The message shows as changed.
        EXPECT_EQ(textMessageEvent(kTextMessageUpdatedEvent, *m_alice, *m_bob), created->textMessageId);
        return created;
    }

    // One chunk as Alice; the outcome of the response.
    qint64 append(qint64 attachmentId, qint64 offset, const QByteArray& data)
    {
        // Returns the outcome rather than checking it, since the tests provoke refusals on
        // purpose. Progress events are not read here: an accepted chunk has to be followed by
        // progress().
        m_alice->send(
            kAppendAttachmentChunkRequest, m_alice->request().int64(attachmentId).int64(offset).byteArray(data));
        const std::optional<Message> response = m_alice->expect(kAppendAttachmentChunkResponse);
        if (!response) {
            return -1;
        }
        EXPECT_EQ(itemTypes(*response), QList<int>({ kItemInt32, kItemByteArray, kItemInt64, kItemInt8 }));
        EXPECT_EQ(numberItem(*response, 0), m_alice->lastRequestId());
        // The error item stays empty even for a refused chunk: a wrong offset or state shows only
        // in the outcome, the last item.
        EXPECT_TRUE(byteArrayItem(*response, 1).isEmpty());
        EXPECT_EQ(numberItem(*response, 2), attachmentId);
        return numberItem(*response, 3);
    }

    // The progress Bob hears.
    qint64 progress(qint64 attachmentId)
    {
        // The value is the total received so far, not the size of the last chunk: after chunks of
        // 4 and 6 bytes it is 4 and then 10.
        const std::optional<Message> event = m_bob->expect(kAttachmentUploadProgressEvent);
        if (!event) {
            return -1;
        }
        EXPECT_EQ(itemTypes(*event), QList<int>({ kItemInt64, kItemInt64 }));
        EXPECT_EQ(numberItem(*event, 0), attachmentId);
        return numberItem(*event, 1);
    }

    // A range as Bob reads it: the error text (empty for success) and the bytes.
    std::pair<QString, QByteArray> download(qint64 attachmentId, qint64 offset, qint32 length)
    {
        // The offset is 64 bits wide and the length 32. Neither is checked here, so that negative
        // values reach the server.
        m_bob->send(kAttachmentChunkRequest, m_bob->request().int64(attachmentId).int64(offset).int32(length));
        const std::optional<Message> response = m_bob->expect(kAttachmentChunkResponse);
        if (!response) {
            return {};
        }
        EXPECT_EQ(
            itemTypes(*response), QList<int>({ kItemInt32, kItemByteArray, kItemInt64, kItemInt64, kItemByteArray }));
        EXPECT_EQ(numberItem(*response, 0), m_bob->lastRequestId());
        EXPECT_EQ(numberItem(*response, 2), attachmentId);
        // The response repeats id and offset, which lets a client place the bytes without
        // remembering the request.
        EXPECT_EQ(numberItem(*response, 3), offset);
        return { errorOf(*response).text, byteArrayItem(*response, 4) };
    }

    // Declared before the clients and so destroyed after them, even when a test ends early.
    ServerProcess m_server;
    QString m_storageDir;
    Accounts m_accounts;
    quint16 m_port = 0;
    std::unique_ptr<LoggedInClient> m_alice;
    std::unique_ptr<LoggedInClient> m_bob;
};

// Follows one attachment through its states: created, given a checksum, filled, verified and
// ready. In between, steps that do not fit the current state or offset are tried and must leave
// the upload intact.
TEST_F(AttachmentsEndToEndTest, AnUploadInChunksIsVerifiedHeardByTheRoomAndDownloadedInRanges)
{
    LoggedInClient& alice = *m_alice;
    LoggedInClient& bob = *m_bob;
    const qint64 roomId = m_accounts.sharedRoomId;
    // An empty text is enough for a message. This one is the older of the two, so it shows that -1
    // in create() picks the sender's newest message and not the room's.
    const qint64 ownMessageId = postMessage(alice, bob, roomId, QString());
    // Bob's newer message is not Alice's newest.
    postMessage(bob, alice, roomId, QStringLiteral("newer"));
    ASSERT_FALSE(HasFailure());

    // Ten bytes whose digits equal their offsets, so a range put in the wrong place shows in a
    // failed comparison.
    const QByteArray content = "0123456789";
    // A name that would climb out of the storage folder were it used as a path.
    const QString fileName = QStringLiteral("../../../escape.txt");
    const std::optional<RawAttachment> created = create(roomId, -1, fileName, content.size());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->textMessageId, ownMessageId);
    EXPECT_EQ(created->roomId, roomId);
    EXPECT_EQ(created->state, kInitial);
    // The name is kept as data exactly as sent, dots and slashes included; the file check at the
    // end of the test shows that it names nothing on disk.
    EXPECT_EQ(created->fileName, fileName);
    EXPECT_EQ(created->fileSize, 10);
    EXPECT_TRUE(created->checksum.isEmpty());
    const qint64 id = created->id;

    // No chunk before the checksum.
    EXPECT_EQ(append(id, 0, content), kWrongAttachmentState);

    // The checksum covers the whole file and is given before the first byte; setting it is what
    // moves the attachment from state 1 to 8.
    const QByteArray checksum = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    alice.send(kSetAttachmentFileChecksumRequest, alice.request().int64(id).byteArray(checksum));
    expectAnswer(alice.expect(kSetAttachmentFileChecksumResponse), alice.lastRequestId());
    std::optional<RawAttachment> updated = attachmentEvent(kAttachmentUpdatedEvent, alice, bob);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->state, kUploading);
    EXPECT_EQ(updated->checksum, checksum);
    // The value is the same as before and is still refused: the checksum can be set once, not
    // merely left unchanged.
    alice.send(kSetAttachmentFileChecksumRequest, alice.request().int64(id).byteArray(checksum));
    expectAnswer(alice.expect(kSetAttachmentFileChecksumResponse), alice.lastRequestId(),
        QStringLiteral("Attachment already has checksum"));

    EXPECT_EQ(append(id, 0, content.left(4)), kChunkOk);
    EXPECT_EQ(progress(id), 4);
    // The server holds 4 bytes, so only offset 4 continues the file. Offset 3 is refused although
    // its bytes agree with those already stored.
    EXPECT_EQ(append(id, 3, content.mid(3, 4)), kWrongChunkOffset);
    // Six of the ten bytes are left and this chunk has seven. It is refused as a whole, not cut to
    // fit, as the size of 4 reported below confirms.
    EXPECT_EQ(append(id, 4, content.mid(4) + "x"), kChunkDataTooLong);
    // A client resuming asks what the server holds.
    alice.send(kAttachmentFileInfoRequest, alice.request().int64(id));
    const std::optional<Message> facts = alice.expect(kAttachmentFileInfoResponse);
    ASSERT_TRUE(facts);
    ASSERT_EQ(itemTypes(*facts), QList<int>({ kItemInt32, kItemInt64, kItemBool, kItemInt64 }));
    EXPECT_EQ(numberItem(*facts, 1), id);
    EXPECT_TRUE(facts->items.at(2).value.toBool());
    // Still 4 after the two refused chunks, and so the offset at which the upload goes on.
    EXPECT_EQ(numberItem(*facts, 3), 4);
    EXPECT_EQ(append(id, 4, content.mid(4)), kChunkOk);
    EXPECT_EQ(progress(id), 10);

    // The last byte starts the verification without another request. Both states are awaited in
    // order because updateWithState() consumes the updates it passes.
    updated = updateWithState(kVerifying, alice, bob);
    ASSERT_TRUE(updated);
    updated = updateWithState(kReady, alice, bob);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->checksum, checksum);
    EXPECT_EQ(updated->fileName, fileName);

    // A final state is final, and takes no more chunks.
    alice.send(kUpdateAttachmentStateRequest, alice.request().int64(id).int8(kUploading));
    expectAnswer(alice.expect(kUpdateAttachmentStateResponse), alice.lastRequestId(),
        QStringLiteral("AttachmentState is in it's final state."));
    // Offset 10 is the right place to continue and the chunk is empty, so neither offset nor
    // length can be the reason: the state is judged first.
    EXPECT_EQ(append(id, 10, QByteArray()), kWrongAttachmentState);

    // Bob reads it in ranges, past the end too.
    QByteArray downloaded;
    // Offsets 0, 4 and 8 give "0123", "4567" and "89"; the last range asks for two bytes more than
    // there are and gets a short answer without an error.
    for (qint64 offset = 0; offset < 12; offset += 4) {
        const auto [error, data] = download(id, offset, 4);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        downloaded += data;
    }
    EXPECT_EQ(downloaded, content);
    // Starting exactly at the end is a success with no bytes, so a client may read on until an
    // empty range comes. A negative offset or length is an error.
    EXPECT_EQ(download(id, 10, 4), std::pair(QString(), QByteArray()));
    EXPECT_EQ(download(id, -1, 4), std::pair(QStringLiteral("Cannot read attachment chunk"), QByteArray()));
    EXPECT_EQ(download(id, 0, -4), std::pair(QStringLiteral("Cannot read attachment chunk"), QByteArray()));

    // The thumbnail: none yet, then Alice's bytes as she sent them.
    bob.send(kAttachmentThumbnailRequest, bob.request().int64(id));
    std::optional<Message> thumbnail = bob.expect(kAttachmentThumbnailResponse);
    expectAnswer(thumbnail, bob.lastRequestId(), QStringLiteral("Cannot read attachment thumbnail"));
    // Eight bytes of PNG signature and twelve of plain text, 20 in all. No decoder could read this
    // as an image, so getting it back unchanged shows that the server stores it as it is.
    const QByteArray image("\x89PNG\r\n\x1a\n-not-decoded", 20);
    alice.send(kSetAttachmentThumbnailRequest, alice.request().int64(id).byteArray(image));
    expectAnswer(alice.expect(kSetAttachmentThumbnailResponse), alice.lastRequestId());
    // Setting the thumbnail counts as a change of the attachment, so the room hears an update with
    // the flag set, even in the final state.
    updated = attachmentEvent(kAttachmentUpdatedEvent, alice, bob);
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->hasThumbnail);
    bob.send(kAttachmentThumbnailRequest, bob.request().int64(id));
    thumbnail = bob.expect(kAttachmentThumbnailResponse);
    expectAnswer(thumbnail, bob.lastRequestId());
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(itemTypes(*thumbnail), QList<int>({ kItemInt32, kItemByteArray, kItemInt64, kItemByteArray }));
    EXPECT_EQ(numberItem(*thumbnail, 2), id);
    EXPECT_EQ(byteArrayItem(*thumbnail, 3), image);

    // Only the id's hash names files: the client's name reached no path.
    const QString filePath = storedFilePath(m_storageDir, id);
    // An exact list, so one more file would fail too. The thumbnail's path is the file's path with
    // a suffix and therefore sorts after it.
    EXPECT_EQ(filesBelow(m_storageDir + "/attachments"), QStringList({ filePath, filePath + "_thumb.png" }));
    // Searches from the scratch directory, the parent of the storage, because a path made from the
    // name would lead upwards.
    EXPECT_TRUE(filesBelow(QDir::cleanPath(m_storageDir + "/..")).filter("escape").isEmpty());
    // The updates awaited above were all there were: none is left over at either member, so the
    // refused requests caused no event.
    for (const LoggedInClient* member : { &alice, &bob }) {
        EXPECT_FALSE(member->hasReceived(kAttachmentUpdatedEvent));
    }
}

// Uses two messages, one without text and one with, because the last deletions depend on that
// difference. No chunks are uploaded: listing, renaming, moving and deleting work on attachments
// still in their first state.
TEST_F(AttachmentsEndToEndTest, AttachmentsAreListedRenamedMovedAndDeletedWithAMessageLeftEmpty)
{
    LoggedInClient& alice = *m_alice;
    LoggedInClient& bob = *m_bob;
    const qint64 roomId = m_accounts.sharedRoomId;
    const qint64 emptyMessageId = postMessage(alice, bob, roomId, QString());
    const qint64 textMessageId = postMessage(alice, bob, roomId, QStringLiteral("with text"));
    ASSERT_FALSE(HasFailure());
    const std::optional<RawAttachment> first = create(roomId, emptyMessageId, QStringLiteral("a.txt"), 3);
    const std::optional<RawAttachment> second = create(roomId, emptyMessageId, QStringLiteral("b.txt"), 4);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->textMessageId, emptyMessageId);

    // Records by raw little-endian ids, ascending; the pages of the room.
    bob.send(kAttachmentsRequest, bob.request().byteArray(littleEndianId(second->id) + littleEndianId(first->id)));
    const std::optional<Message> records = bob.expect(kAttachmentsResponse);
    ASSERT_TRUE(records);
    ASSERT_EQ(itemTypes(*records), QList<int>({ kItemInt32, kItemByteArray }));
    // The set is a list in which each item is a byte array with one full record, hence the second
    // decoding step for every entry.
    const std::optional<QList<Item>> set = raw_protocol::readItems(byteArrayItem(*records, 1));
    ASSERT_TRUE(set);
    ASSERT_EQ(set->size(), 2);
    QList<qint64> ids;
    for (const Item& item : *set) {
        const std::optional<RawAttachment> attachment = readAttachment(item.value.toByteArray());
        // An unreadable record becomes -1, which keeps the list at its length and makes the
        // comparison below fail.
        ids.append(attachment ? attachment->id : -1);
    }
    // The ids were sent with the later one first, so this order comes from the server and not from
    // the request.
    EXPECT_EQ(ids, QList<qint64>({ first->id, second->id }));
    // A page size of 1 makes the number of pages equal the number of attachments in the room, here
    // 2.
    bob.send(kAttachmentPagesRequest, bob.request().int64(roomId).int32(1));
    const std::optional<Message> pages = bob.expect(kAttachmentPagesResponse);
    ASSERT_TRUE(pages);
    ASSERT_EQ(itemTypes(*pages), QList<int>({ kItemInt32, kItemInt64, kItemByteArray }));
    EXPECT_EQ(numberItem(*pages, 1), roomId);
    const std::optional<QList<Item>> pageList = raw_protocol::readItems(byteArrayItem(*pages, 2));
    ASSERT_TRUE(pageList);
    EXPECT_EQ(pageList->size(), 2) << "one page per attachment";

    // Renamed without its surrounding blanks.
    alice.send(kRenameAttachmentRequest, alice.request().int64(first->id).string(QStringLiteral("  notes.txt ")));
    expectAnswer(alice.expect(kRenameAttachmentResponse), alice.lastRequestId());
    std::optional<RawAttachment> updated = attachmentEvent(kAttachmentUpdatedEvent, alice, bob);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->fileName, QStringLiteral("notes.txt"));
    // Not strictly greater: creation and renaming may fall into the same millisecond.
    EXPECT_GE(updated->lastModifiedUtcMillis, first->lastModifiedUtcMillis);
    // Three blanks are not empty as sent, only after trimming, so this shows that the name is
    // trimmed before it is checked.
    alice.send(kRenameAttachmentRequest, alice.request().int64(first->id).string(QStringLiteral("   ")));
    expectAnswer(alice.expect(kRenameAttachmentResponse), alice.lastRequestId(),
        QStringLiteral("Attachment filename cannot be empty"));
    // A missing attachment is refused by the permission step, in the request's own response.
    alice.send(kRenameAttachmentRequest, alice.request().int64(999).string(QStringLiteral("x")));
    expectAnswer(alice.expect(kRenameAttachmentResponse), alice.lastRequestId(),
        QStringLiteral("Permission denied: Attachment not found by attachmentId=999."));

    // Moved onto the message with text.
    alice.send(kMoveAttachmentRequest, alice.request().int64(first->id).int64(textMessageId));
    expectAnswer(alice.expect(kMoveAttachmentResponse), alice.lastRequestId());
    // After the move each message has one attachment, which sets up the two deletions that follow.
    updated = attachmentEvent(kAttachmentUpdatedEvent, alice, bob);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->textMessageId, textMessageId);

    // The last attachment of the empty message takes it along; a message with text stays.
    alice.send(kDeleteAttachmentRequest, alice.request().int64(second->id));
    expectAnswer(alice.expect(kDeleteAttachmentResponse), alice.lastRequestId());
    for (LoggedInClient* member : { &alice, &bob }) {
        const std::optional<Message> deleted = member->expect(kAttachmentDeletedEvent);
        ASSERT_TRUE(deleted);
        // The deletion event carries the bare id, since there is no record left to send.
        EXPECT_EQ(numberItem(*deleted, 0), second->id);
    }
    // The message had neither text nor another attachment, so it is deleted too and both members
    // hear that as a second event.
    EXPECT_EQ(textMessageEvent(kTextMessageDeletedEvent, alice, bob), emptyMessageId);

    alice.send(kDeleteAttachmentRequest, alice.request().int64(first->id));
    expectAnswer(alice.expect(kDeleteAttachmentResponse), alice.lastRequestId());
    for (LoggedInClient* member : { &alice, &bob }) {
        const std::optional<Message> deleted = member->expect(kAttachmentDeletedEvent);
        ASSERT_TRUE(deleted);
        EXPECT_EQ(numberItem(*deleted, 0), first->id);
    }
    // The same step on a message with text ends in an update of the message instead of its
    // deletion.
    EXPECT_EQ(textMessageEvent(kTextMessageUpdatedEvent, alice, bob), textMessageId);
}

// Checks that permissions follow the message an attachment belongs to and not the room named in
// the request. The requests are written out because postMessage() and create() wait for events at
// Bob, which he does not get for a room he is not in.
TEST_F(AttachmentsEndToEndTest, AttachingAndThumbnailsAreJudgedOnTheAttachmentsOwnMessage)
{
    LoggedInClient& alice = *m_alice;
    LoggedInClient& bob = *m_bob;
    // Alice's message in her own room, where Bob is no member.
    alice.send(kCreateTextMessageRequest,
        alice.request()
            .int64(m_accounts.privateRoomId)
            .int64(0)
            .int16(0)
            .int8(1)
            .string("mine")
            .byteArray(plainProperties()));
    const std::optional<Message> posted = alice.expect(kCreateTextMessageResponse);
    expectAnswer(posted, alice.lastRequestId());
    ASSERT_TRUE(posted);
    // Bob could not learn this id from the server; the test hands it to him to see whether knowing
    // it is enough.
    const qint64 privateMessageId = numberItem(*posted, 2);

    // Naming the shared room does not let Bob attach to a message of the other.
    bob.send(kCreateAttachmentRequest,
        bob.request().int64(m_accounts.sharedRoomId).int64(privateMessageId).string("x").int64(1));
    // The response of this request has no error form: the refusal is an event.
    EXPECT_EQ(bob.expectRefusal(kCreateAttachmentResponse).value_or(QString()).toStdString(),
        QStringLiteral("Permission denied: UserToRoomRelation not found by userId=%1 and roomId=%2.")
            .arg(bob.userId())
            .arg(m_accounts.privateRoomId)
            .toStdString());
    // Without an id: Bob has no message of his own in the room.
    bob.send(kCreateAttachmentRequest, bob.request().int64(m_accounts.sharedRoomId).int64(-1).string("x").int64(1));
    // His only room here is the shared one, where he has posted nothing, so the -1 finds no
    // message and appears unchanged in the refusal.
    EXPECT_EQ(bob.expectRefusal(kCreateAttachmentResponse).value_or(QString()).toStdString(),
        "Permission denied: TextMessage not found by textMessageId=-1.");

    // The same message accepts an attachment from its own author, so the refusal above was due to
    // the sender and not to the message.
    alice.send(kCreateAttachmentRequest,
        alice.request().int64(m_accounts.privateRoomId).int64(privateMessageId).string("own.txt").int64(1));
    const std::optional<Message> created = alice.expect(kCreateAttachmentResponse);
    expectAnswer(created, alice.lastRequestId());
    ASSERT_TRUE(created);
    const std::optional<RawAttachment> attachment = readAttachment(byteArrayItem(*created, 2));
    ASSERT_TRUE(attachment);

    // Bob may not download it, so he may not set its thumbnail either.
    bob.send(kSetAttachmentThumbnailRequest, bob.request().int64(attachment->id).byteArray("img"));
    // Unlike creating an attachment, this request can report an error in its own response, so an
    // ordinary expect() is used.
    const std::optional<Message> thumbnail = bob.expect(kSetAttachmentThumbnailResponse);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(errorOf(*thumbnail).code, 1);
    EXPECT_TRUE(errorOf(*thumbnail).text.startsWith("Permission denied")) << errorOf(*thumbnail).text.toStdString();
    // The refusal must also leave no trace on disk: the thumbnail's path is built as in the upload
    // test and must not exist.
    EXPECT_FALSE(QFileInfo::exists(storedFilePath(m_storageDir, attachment->id) + "_thumb.png"));
    // Bob was told nothing of the attachment in the private room, neither by Alice's creation nor
    // by his own attempts.
    EXPECT_FALSE(bob.hasReceived(kAttachmentCreatedEvent));
}

} // namespace attachments_end_to_end
