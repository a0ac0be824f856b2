// Attachments created, rewritten, deleted, moved, listed, uploaded in chunks, downloaded in
// ranges and given thumbnails, through the gate as a user's session sends them.
#include "HandlerTestFixture.h"

#include "AppendAttachmentChunkRequest.h"
#include "AppendAttachmentChunkResponse.h"
#include "ArgList.h"
#include "Attachment.h"
#include "AttachmentChunkRequest.h"
#include "AttachmentChunkResponse.h"
#include "AttachmentEngine.h"
#include "AttachmentFileInfoRequest.h"
#include "AttachmentFileInfoResponse.h"
#include "AttachmentFileStorage.h"
#include "AttachmentIdToLastModifiedRequest.h"
#include "AttachmentIdToLastModifiedResponse.h"
#include "AttachmentPagesRequest.h"
#include "AttachmentPagesResponse.h"
#include "AttachmentProperties.h"
#include "AttachmentSet.h"
#include "AttachmentState.h"
#include "AttachmentSummaryChecksumsRequest.h"
#include "AttachmentSummaryChecksumsResponse.h"
#include "AttachmentThumbnailRequest.h"
#include "AttachmentThumbnailResponse.h"
#include "AttachmentsRequest.h"
#include "AttachmentsResponse.h"
#include "CreateAttachmentRequest.h"
#include "CreateAttachmentResponse.h"
#include "DeleteAttachmentRequest.h"
#include "DeleteAttachmentResponse.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"
#include "FlatSet.h"
#include "MoveAttachmentToAnotherTextMessageRequest.h"
#include "MoveAttachmentToAnotherTextMessageResponse.h"
#include "RenameAttachmentRequest.h"
#include "RenameAttachmentResponse.h"
#include "SetAttachmentFileChecksumRequest.h"
#include "SetAttachmentFileChecksumResponse.h"
#include "SetAttachmentThumbnailRequest.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UpdateAttachmentStateRequest.h"
#include "UpdateAttachmentStateResponse.h"
#include "handlers/SyncAnswerBounds.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <limits>

namespace attachment_handlers_test {

using namespace client_server_protocol;

// Sends attachment requests to a running server as particular users and checks the answers, the
// stored records and the files on disk. Helpers write messages and attachments straight into the
// engines, small builders turn ids and bytes into requests as the wire delivers them, and answer,
// send or sendPastTheGate from the fixture carries them to a handler. An upload runs in a fixed
// order: create the record, set the checksum, which opens the upload, append chunks that continue
// the stored part, then wait for the verification that makes the attachment ready. Tables of cases
// cover refused rewrites, deletions and ranges to download.
constexpr qint32 kRequestId = 9;
constexpr qint64 kAuthor = 2;
// An administrator, and a member of room 10 but not of room 11. Some tests depend on that to show
// what an administrator may not see.
constexpr qint64 kAdmin = 3;
constexpr qint64 kStranger = 4;
constexpr qint64 kMember = 5;
constexpr qint64 kRoom = 10;
constexpr qint64 kOtherRoom = 11;
// An id that no attachment or message has in the tests using it. The expected texts repeat it as
// 4242.
constexpr qint64 kMissing = 4242;

// Rows of a case table are named after their name.
struct CaseName {
    // GoogleTest appends this name to the test's own, so each row's name must be unique within its
    // table and made of letters and digits only.
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};

// The overloads choose the width on the wire from the C++ type of the value. A plain 0 is an int
// and would be written as 32 bits, so callers go through the typed builders below.
void appendItem(ArgList& args, qint64 value)
{
    args.appendInt64(value);
}
void appendItem(ArgList& args, qint32 value)
{
    args.appendInt32(value);
}
// Writes a single byte, used for the attachment state.
void appendItem(ArgList& args, qint8 value)
{
    args.appendInt8(value);
}
void appendItem(ArgList& args, const QByteArray& value)
{
    args.appendByteArray(value);
}

// The second series is read as the wire gives it: the request id, then the items.
template <typename M, typename... Items> M wireRequest(const Items&... items)
{
    // The request id is appended first and then the items from left to right, an order the comma
    // fold guarantees. It has to be the order in which M reads them.
    ArgList args;
    args.appendInt32(kRequestId);
    (appendItem(args, items), ...);
    const M request = M::fromArgs(args);
    // Items of the wrong number or width give a null request. Reporting that here, with the text
    // of an empty M to name the type, points at the builder and not at the server.
    EXPECT_FALSE(request.isNull()) << M().toString().toStdString();
    return request;
}

// The 64-bit offset parameter matters: it widens literals such as 0 before they reach appendItem.
AppendAttachmentChunkRequest appendChunk(qint64 attachmentId, qint64 offset, const QByteArray& data)
{
    return wireRequest<AppendAttachmentChunkRequest>(attachmentId, offset, data);
}

// The offset is 64 bits wide on the wire but the length only 32, so one request can ask for at
// most 2,147,483,647 bytes.
AttachmentChunkRequest readChunk(qint64 attachmentId, qint64 offset, qint32 length)
{
    return wireRequest<AttachmentChunkRequest>(attachmentId, offset, length);
}

AttachmentThumbnailRequest thumbnail(qint64 attachmentId)
{
    return wireRequest<AttachmentThumbnailRequest>(attachmentId);
}

SetAttachmentThumbnailRequest setThumbnail(qint64 attachmentId, const QByteArray& data)
{
    return wireRequest<SetAttachmentThumbnailRequest>(attachmentId, data);
}

SetAttachmentFileChecksumRequest setChecksum(qint64 attachmentId, const QByteArray& checksum)
{
    return wireRequest<SetAttachmentFileChecksumRequest>(attachmentId, checksum);
}

UpdateAttachmentStateRequest setState(qint64 attachmentId, AttachmentState state)
{
    // The cast to qint8 selects the one-byte overload; without it the state could be written in
    // another width and the request would not parse.
    return wireRequest<UpdateAttachmentStateRequest>(attachmentId, qint8(state.value()));
}

AttachmentFileInfoRequest fileInfo(qint64 attachmentId)
{
    return wireRequest<AttachmentFileInfoRequest>(attachmentId);
}

// Computes the 20-byte checksum that a client declares before uploading and that the finished file
// is verified against.
QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

// One check for both outcomes, which lets a table row carry its expectation as a text: an empty
// text means success, any other must match exactly.
void expectError(const Response& response, const QString& errorText)
{
    EXPECT_EQ(response.requestId(), kRequestId);
    if (errorText.isEmpty()) {
        EXPECT_FALSE(response.error().isError()) << response.error().toString().toStdString();
    } else {
        EXPECT_EQ(response.error().errorCode(), ResponseErrorCode::CommonError);
        EXPECT_EQ(response.error().errorText(), errorText);
    }
}

// Room 10 of the author, an administrator and a member, room 11 of the author alone; a
// stranger in neither.
class AttachmentHandlersTest : public handler_test::HandlerTest {
protected:
    // Room 11 has the author as its only member, which gives the tests a room that the
    // administrator and the member cannot read.
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kAuthor);
        addUser(kAdmin, true);
        addUser(kStranger);
        addUser(kMember);
        addRoom(kRoom, { kAuthor, kAdmin, kMember });
        addRoom(kOtherRoom, { kAuthor });
        endTurn();
    }

    TextMessageEngine* messages() const { return m_engine->textMessageEngine(); }
    AttachmentEngine* attachments() const { return m_engine->attachmentEngine(); }
    // Looked up through the server the fixture currently holds, so the files examined are the ones
    // the handlers of that server write.
    AttachmentFileStorage* store() const { return AttachmentFileStorage::instance(m_server.get()); }
    Attachment stored(qint64 attachmentId) const { return attachments()->attachmentByAttachmentId(attachmentId); }

    // Stores the message directly, with no request and no permission check. Creation and
    // modification times are the same old value, 1000 by default, so a later change is easy to
    // recognise.
    qint64 storeMessage(qint64 userId, const QString& text = QStringLiteral("text"), qint64 roomId = kRoom,
        qint64 createdUtcMillis = 1000)
    {
        const qint64 textMessageId = messages()->nextTextMessageId();
        messages()->createTextMessage(TextMessage(textMessageId, userId, roomId, 0, TextMessageType::Regular,
            TextMarkupType::TextPlain, text, TextMessageProperties(), createdUtcMillis, createdUtcMillis));
        return textMessageId;
    }

    // Creates the record alone: no file is written and no checksum set. The declared size limits
    // what may be uploaded later, and the default is 10 bytes.
    qint64 storeAttachment(
        qint64 textMessageId, qint64 fileSize = 10, const QString& fileName = QStringLiteral("a.txt"))
    {
        const Attachment attachment = attachments()->createAttachmentForTextMessage(textMessageId, fileName, fileSize);
        EXPECT_FALSE(attachment.isNull());
        return attachment.attachmentId();
    }

    // An attachment of the author's message ready to take chunks.
    qint64 uploadingAttachment(const QByteArray& content)
    {
        // The declared size is exactly that of the content, so the chunk that brings its last byte
        // completes the file.
        const qint64 attachmentId = storeAttachment(storeMessage(kAuthor), content.size());
        // Setting the checksum is what moves the attachment into the uploading state; without this
        // step each chunk would be refused for the wrong state.
        EXPECT_FALSE(answer<SetAttachmentFileChecksumResponse>(setChecksum(attachmentId, sha1(content)), kAuthor)
                         .error()
                         .isError());
        return attachmentId;
    }

    // Sends as the author and checks the echoed id, then returns only the error code, so a test
    // can compare one value per chunk.
    AppendAttachmentChunkError append(qint64 attachmentId, qint64 offset, const QByteArray& data)
    {
        const auto response = answer<AppendAttachmentChunkResponse>(appendChunk(attachmentId, offset, data), kAuthor);
        EXPECT_EQ(response.attachmentId(), attachmentId);
        return response.appendAttachmentChunkError();
    }

    // Gives the path whether or not a file is there, which lets tests check that nothing was
    // written.
    QString filePath(qint64 attachmentId) const { return store()->attachmentFilePathName(attachmentId); }
};

TEST_F(AttachmentHandlersTest, CreateWithoutAnIdJoinsTheRequestersNewestMessageInTheRoom)
{
    // The message that should be chosen. The two stored after it are newer but wrong: one is
    // another user's, the other is the author's in another room. Picking simply the newest would
    // therefore fail.
    const qint64 own = storeMessage(kAuthor);
    storeMessage(kMember, QStringLiteral("newer, not the author's"));
    storeMessage(kAuthor, QStringLiteral("another room"), kOtherRoom);
    // Taken before the request and far above the message's stamp of 1000, so a later modification
    // time can only come from the request.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    // The value -1 in place of a message id asks the server to find the message itself.
    const auto response = answer<CreateAttachmentResponse>(
        CreateAttachmentRequest(kRequestId, kRoom, -1, QStringLiteral("plan.pdf"), 1234), kAuthor);
    expectError(response, QString());
    const Attachment& created = response.attachment();
    ASSERT_FALSE(created.isNull());
    EXPECT_EQ(created.textMessageId(), own);
    EXPECT_EQ(created.roomId(), kRoom);
    EXPECT_EQ(created.attachmentState(), AttachmentState::Initial);
    EXPECT_EQ(created.fileName(), QStringLiteral("plan.pdf"));
    EXPECT_EQ(created.fileSize(), 1234);
    // The checksum is empty until the client sets it in a request of its own, so a new attachment
    // takes no chunks yet.
    EXPECT_TRUE(created.fileChecksum().isEmpty());
    EXPECT_EQ(stored(created.attachmentId()).fileName(), QStringLiteral("plan.pdf"));
    // The message shows as changed, read by the author only.
    const TextMessage message = messages()->textMessageByTextMessageId(own);
    EXPECT_GE(message.lastModifiedUtcMillis(), before);
    // One timestamp remains, so for the other members the message counts as unread again.
    EXPECT_EQ(message.properties().textMessageReadTimestamps().size(), 1);
}

TEST_F(AttachmentHandlersTest, CreateOnAMissingMessageIsAnsweredWithANullAttachment)
{
    // The gate judges the message the handler would use and finds none.
    const std::unique_ptr<NetworkMessage> refused
        = send(CreateAttachmentRequest(kRequestId, kRoom, -1, QStringLiteral("a"), 1), kAuthor);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->type(), NetworkMessageType::ServerErrorEvent);

    // Names a message that does not exist, where the first request left the choice to the server,
    // so the handler's own treatment of a missing message is reached.
    const std::unique_ptr<NetworkMessage> past
        = sendPastTheGate(CreateAttachmentRequest(kRequestId, kRoom, kMissing, QStringLiteral("a"), 1), kAuthor);
    ASSERT_NE(past, nullptr);
    ASSERT_EQ(past->type(), NetworkMessageType::CreateAttachmentResponse);
    const auto& response = static_cast<const CreateAttachmentResponse&>(*past);
    // The handler reports no error here. The null attachment is the one sign a client gets that
    // nothing was created.
    expectError(response, QString());
    EXPECT_TRUE(response.attachment().isNull());
    EXPECT_EQ(attachments()->attachmentCount(), 0);
}

// A row holds functions because the attachment's id exists only once the test runs: prepare picks
// the id to use, and request builds the message for it.
struct RewriteRefusalCase {
    const char* name;
    std::function<QSharedPointer<Request>(qint64 attachmentId)> request;
    // Prepares the attachment; returns the id the request names.
    std::function<qint64(AttachmentEngine*, qint64 attachmentId)> prepare;
    QString text;
};

class AttachmentRewriteRefusalTest : public AttachmentHandlersTest,
                                     public ::testing::WithParamInterface<RewriteRefusalCase> { };

// Copies the request to the heap as its concrete type M, so that requests of different types can
// share one return type in the table without being sliced.
template <typename M> QSharedPointer<Request> shared(const M& request)
{
    return QSharedPointer<Request>(new M(request));
}

// Ignores the real attachment and names a missing one. The comparison in the test then shows that
// the refusal did not touch the attachment that does exist.
const auto kMissingId = [](AttachmentEngine*, qint64) { return kMissing; };

TEST_P(AttachmentRewriteRefusalTest, IsAnsweredWithItsTextAndChangesNothing)
{
    const qint64 attachmentId = storeAttachment(storeMessage(kAuthor));
    // The preparation itself may change the state or the checksum, so the copy to compare with is
    // taken after it.
    const qint64 named = GetParam().prepare(attachments(), attachmentId);
    endTurn();
    const Attachment before = stored(attachmentId);

    // Past the gate, which would refuse a missing attachment with its own text first.
    const std::unique_ptr<NetworkMessage> answer = sendPastTheGate(*GetParam().request(named), kAuthor);
    ASSERT_NE(answer, nullptr);
    expectError(static_cast<const Response&>(*answer), GetParam().text);
    const Attachment after = stored(attachmentId);
    // The modification time is compared as well as the fields, since a refused request must not
    // make clients fetch the record again.
    EXPECT_EQ(after.lastModifiedUtcMillis(), before.lastModifiedUtcMillis());
    EXPECT_EQ(after.attachmentState(), before.attachmentState());
    EXPECT_EQ(after.fileName(), before.fileName());
    EXPECT_EQ(after.fileChecksum(), before.fileChecksum());
}

// Puts the attachment straight into the final state without any upload, because the refusal
// depends on the state alone.
const auto kReady = [](AttachmentEngine* engine, qint64 attachmentId) {
    engine->setAttachmentState(attachmentId, AttachmentState::ReadyForDownloadFromServerToClient);
    return attachmentId;
};
// Writes a copy of the record with a checksum filled in and 5000 as modification time. Going round
// the checksum request leaves the state as it was, so the refusal in this row comes from the
// checksum.
const auto kWithChecksum = [](AttachmentEngine* engine, qint64 attachmentId) {
    const Attachment a = engine->attachmentByAttachmentId(attachmentId);
    engine->updateAttachment(Attachment(a.attachmentId(), a.textMessageId(), a.roomId(), a.attachmentState(),
        a.fileName(), a.fileSize(), QByteArray(20, 'c'), a.properties(), a.createdUtcMillis(), 5000));
    return attachmentId;
};
const auto kAsIs = [](AttachmentEngine*, qint64 attachmentId) { return attachmentId; };

// The texts are compared literally, spelling included. For a missing attachment, renaming and
// deleting name the id, while setting the state or the checksum does not. Spaces and a tab
// together count as an empty name.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentRewriteRefusalTest,
    ::testing::Values(
        RewriteRefusalCase { "StateOfMissing", [](qint64 id) { return shared(setState(id, AttachmentState::Initial)); },
            kMissingId, QStringLiteral("Attachment not found by attachmentId.") },
        RewriteRefusalCase { "ChecksumOfMissing",
            [](qint64 id) { return shared(setChecksum(id, QByteArray(20, 'x'))); }, kMissingId,
            QStringLiteral("Attachment not found by attachmentId.") },
        RewriteRefusalCase { "RenameOfMissing",
            [](qint64 id) { return shared(RenameAttachmentRequest(kRequestId, id, QStringLiteral("b"))); }, kMissingId,
            QStringLiteral("Attachment not found by attachmentId=4242.") },
        RewriteRefusalCase { "DeleteOfMissing",
            [](qint64 id) { return shared(DeleteAttachmentRequest(kRequestId, id)); }, kMissingId,
            QStringLiteral("Attachment not found by attachmentId=4242.") },
        RewriteRefusalCase { "StateAfterTheFinalOne",
            [](qint64 id) { return shared(setState(id, AttachmentState::Initial)); }, kReady,
            QStringLiteral("AttachmentState is in it's final state.") },
        RewriteRefusalCase { "SecondChecksum", [](qint64 id) { return shared(setChecksum(id, QByteArray(20, 'x'))); },
            kWithChecksum, QStringLiteral("Attachment already has checksum") },
        RewriteRefusalCase { "BlankName",
            [](qint64 id) { return shared(RenameAttachmentRequest(kRequestId, id, QStringLiteral(" \t "))); }, kAsIs,
            QStringLiteral("Attachment filename cannot be empty") }),
    CaseName());

TEST_F(AttachmentHandlersTest, RewritesChangeTheirFieldMoveTheModificationTimeAndKeepTheRest)
{
    const qint64 textMessageId = storeMessage(kAuthor);
    const qint64 attachmentId = storeAttachment(textMessageId);
    endTurn();
    const Attachment created = stored(attachmentId);
    // Kept to show at the end that rewriting an attachment leaves its message's modification time
    // alone, unlike creating or deleting one.
    const TextMessage messageBefore = messages()->textMessageByTextMessageId(textMessageId);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    expectError(answer<RenameAttachmentResponse>(
                    RenameAttachmentRequest(kRequestId, attachmentId, QStringLiteral("  report v2.txt ")), kAuthor),
        QString());
    // Blanks around the name are removed and the one inside it is kept.
    EXPECT_EQ(stored(attachmentId).fileName(), QStringLiteral("report v2.txt"));

    // Any 20 bytes will do, because no chunk is sent here and so nothing is verified against them.
    const QByteArray checksum(20, '\x5a');
    expectError(answer<SetAttachmentFileChecksumResponse>(setChecksum(attachmentId, checksum), kAuthor), QString());
    Attachment after = stored(attachmentId);
    EXPECT_EQ(after.fileChecksum(), checksum);
    // The checksum request changes two things at once: it stores the checksum and opens the
    // attachment for upload.
    EXPECT_EQ(after.attachmentState(), AttachmentState::UploadFromClientToServerInProgress);

    // Any state may be set, the final one too; after that none.
    for (const AttachmentState state :
        { AttachmentState::UploadFromClientToServerFailed, AttachmentState::ReadyForDownloadFromServerToClient }) {
        // The failed state comes first because it can still be left. After
        // ReadyForDownloadFromServerToClient no further change is accepted, which the next request
        // confirms.
        expectError(answer<UpdateAttachmentStateResponse>(setState(attachmentId, state), kAuthor), QString());
        EXPECT_EQ(stored(attachmentId).attachmentState(), state);
    }
    expectError(answer<UpdateAttachmentStateResponse>(setState(attachmentId, AttachmentState::Initial), kAuthor),
        QStringLiteral("AttachmentState is in it's final state."));

    after = stored(attachmentId);
    // The name was set by the first request and must have survived all the later ones, each of
    // which writes the record again.
    EXPECT_EQ(after.fileName(), QStringLiteral("report v2.txt"));
    EXPECT_EQ(after.fileChecksum(), checksum);
    EXPECT_EQ(after.fileSize(), created.fileSize());
    EXPECT_EQ(after.createdUtcMillis(), created.createdUtcMillis());
    EXPECT_GE(after.lastModifiedUtcMillis(), before);
    // The message is not touched by these.
    EXPECT_EQ(messages()->textMessageByTextMessageId(textMessageId).lastModifiedUtcMillis(),
        messageBefore.lastModifiedUtcMillis());
}

// One deletion: what the message still holds, who asks, and whether the message should remain
// afterwards.
struct DeleteCase {
    const char* name;
    // An empty text makes the message depend on its attachments; with any text it stays even after
    // the last one has gone.
    QString text;
    bool hasSecondAttachment;
    qint64 requester;
    // The attachment itself is deleted in every row, so only the message's fate differs between
    // them.
    bool isMessageKept;
};

class AttachmentDeleteTest : public AttachmentHandlersTest, public ::testing::WithParamInterface<DeleteCase> { };

TEST_P(AttachmentDeleteTest, TakesTheMessageAlongOnlyWhenNothingIsLeftAndTheRequesterMayDeleteIt)
{
    const DeleteCase& c = GetParam();
    const qint64 textMessageId = storeMessage(kAuthor, c.text);
    const qint64 attachmentId = storeAttachment(textMessageId);
    if (c.hasSecondAttachment) {
        storeAttachment(textMessageId);
    }
    endTurn();
    // The message was stored with the stamp 1000, so a time from here on proves that this deletion
    // changed it.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();

    // The stranger may delete no message of the room; the handler is asked past the gate.
    const std::unique_ptr<NetworkMessage> answer = c.requester == kStranger
        ? sendPastTheGate(DeleteAttachmentRequest(kRequestId, attachmentId), c.requester)
        : send(DeleteAttachmentRequest(kRequestId, attachmentId), c.requester);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->type(), NetworkMessageType::DeleteAttachmentResponse);
    expectError(static_cast<const Response&>(*answer), QString());
    EXPECT_TRUE(stored(attachmentId).isNull());
    // A deleted message is returned as a null record, which is how the test tells the two outcomes
    // apart.
    const TextMessage message = messages()->textMessageByTextMessageId(textMessageId);
    EXPECT_EQ(!message.isNull(), c.isMessageKept);
    if (c.isMessageKept) {
        // A message that stays must show as changed, so that clients learn it has lost an
        // attachment.
        EXPECT_GE(message.lastModifiedUtcMillis(), before);
    }
}

// The message goes in the first two rows, where it has no text, no second attachment and a
// requester allowed to delete it. Each of the other rows breaks just one of these conditions. In
// the stranger's row an empty message is left behind.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentDeleteTest,
    ::testing::Values(DeleteCase { "LastOfAnEmptyMessage", QString(), false, kAuthor, false },
        DeleteCase { "LastOfAnEmptyMessageByAnAdministrator", QString(), false, kAdmin, false },
        DeleteCase { "MessageWithText", QStringLiteral("text"), false, kAuthor, true },
        DeleteCase { "OneOfTwo", QString(), true, kAuthor, true },
        DeleteCase { "RequesterMayNotDeleteTheMessage", QString(), false, kStranger, true }),
    CaseName());

TEST_F(AttachmentHandlersTest, MoveTakesTheTargetMessagesRoom)
{
    const qint64 attachmentId = storeAttachment(storeMessage(kAuthor));
    // The target lies in the other room on purpose: within one room the test could not tell
    // whether the attachment's room is updated.
    const qint64 target
        = storeMessage(kAuthor, QStringLiteral("target"), kOtherRoom, QDateTime::currentMSecsSinceEpoch());
    endTurn();
    expectError(answer<MoveAttachmentToAnotherTextMessageResponse>(
                    MoveAttachmentToAnotherTextMessageRequest(kRequestId, attachmentId, target), kAuthor),
        QString());
    const Attachment moved = stored(attachmentId);
    EXPECT_EQ(moved.textMessageId(), target);
    // The room is stored in the attachment as well as in its message, so a move has to change both
    // fields or room listings would go wrong.
    EXPECT_EQ(moved.roomId(), kOtherRoom);
}

TEST_F(AttachmentHandlersTest, ListsAndSynchronisationAnswerTheEnginesFacts)
{
    const qint64 first = storeAttachment(storeMessage(kAuthor));
    const qint64 second = storeAttachment(storeMessage(kAuthor));
    // Lies in room 11, which the member cannot read. The summary must leave that room out, and
    // asking for this id gets the request refused.
    const qint64 elsewhere = storeAttachment(storeMessage(kAuthor, QStringLiteral("t"), kOtherRoom));
    endTurn();

    const auto checksums
        = answer<AttachmentSummaryChecksumsResponse>(AttachmentSummaryChecksumsRequest(kRequestId, 1), kMember);
    EXPECT_EQ(checksums.roomIdToChecksumMap().keys(), QList<qint64>({ kRoom }));
    EXPECT_EQ(checksums.roomIdToChecksumMap().value(kRoom), attachments()->attachmentPagesChecksum(kRoom, 1));

    const auto pages = answer<AttachmentPagesResponse>(AttachmentPagesRequest(kRequestId, kRoom, 1), kMember);
    EXPECT_EQ(pages.roomId(), kRoom);
    EXPECT_EQ(pages.attachmentPages().size(), 2);
    // The summary and the pages must give the same checksum for the same room. Otherwise a client
    // comparing the two would take its copy for outdated every time.
    EXPECT_EQ(pages.attachmentPages().checksum(), checksums.roomIdToChecksumMap().value(kRoom));
    // A room of others is not the member's to page through.
    const std::unique_ptr<NetworkMessage> refused = send(AttachmentPagesRequest(kRequestId, kOtherRoom, 1), kMember);
    ASSERT_NE(refused, nullptr);
    EXPECT_NE(refused->type(), NetworkMessageType::AttachmentPagesResponse);

    // Both ends belong to the range: the two ids that bound it are both expected in the answer.
    const EntityIdRange range(first, second);
    const auto map = answer<AttachmentIdToLastModifiedResponse>(
        AttachmentIdToLastModifiedRequest(kRequestId, kRoom, range), kMember);
    EXPECT_EQ(map.roomId(), kRoom);
    EXPECT_EQ(map.attachmentIdToLastModifiedMap().keys(), QList<qint64>({ first, second }));

    // Asked for with the higher id first; the answer is ordered by id whatever the order of the
    // request.
    const auto records = answer<AttachmentsResponse>(AttachmentsRequest(kRequestId, { second, first }), kMember);
    EXPECT_EQ(records.attachments().attachmentIds().list(), QList<qint64>({ first, second }));
    // The gate refuses ids the member cannot download, the handler leaves out ids of nothing.
    const std::unique_ptr<NetworkMessage> foreign = send(AttachmentsRequest(kRequestId, { first, elsewhere }), kMember);
    ASSERT_NE(foreign, nullptr);
    // One forbidden id is enough for the whole request to be refused; the permitted one is not
    // answered on its own.
    EXPECT_EQ(foreign->type(), NetworkMessageType::ServerErrorEvent);
    // Puts the missing id between two good ones to show that it is skipped without an error and
    // does not end the list early.
    const std::unique_ptr<NetworkMessage> past
        = sendPastTheGate(AttachmentsRequest(kRequestId, { second, kMissing, first }), kMember);
    ASSERT_NE(past, nullptr);
    ASSERT_EQ(past->type(), NetworkMessageType::AttachmentsResponse);
    EXPECT_EQ(static_cast<const AttachmentsResponse&>(*past).attachments().attachmentIds().list(),
        QList<qint64>({ first, second }));
}

// The id-to-last-modified entries tell a user nothing of a room they may not read, as of a room
// that does not exist; a reader gets the room's entries.
TEST_F(AttachmentHandlersTest, IdToLastModifiedEntriesAreOnlyForTheRoomsReaders)
{
    const qint64 first = storeAttachment(storeMessage(kAuthor, QStringLiteral("t"), kOtherRoom));
    const qint64 second = storeAttachment(storeMessage(kAuthor, QStringLiteral("t"), kOtherRoom));
    endTurn();
    // The administrator gets nothing either: reading depends on being in the room, not on the
    // administrator's role. The author, its one member, sees both entries.
    const struct {
        qint64 userId;
        qsizetype count;
    } cases[] = { { kStranger, 0 }, { kMember, 0 }, { kAdmin, 0 }, { kAuthor, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.userId);
        const auto entries = answer<AttachmentIdToLastModifiedResponse>(
            AttachmentIdToLastModifiedRequest(kRequestId, kOtherRoom, EntityIdRange(0, 100)), c.userId);
        // The room and the range are echoed even when no entries follow, so a user outside the
        // room gets an ordinary answer that happens to be empty.
        EXPECT_EQ(entries.roomId(), kOtherRoom);
        EXPECT_EQ(entries.requestedAttachmentIdRange(), EntityIdRange(0, 100));
        EXPECT_EQ(entries.attachmentIdToLastModifiedMap().size(), c.count);
    }
    EXPECT_EQ(answer<AttachmentIdToLastModifiedResponse>(
                  AttachmentIdToLastModifiedRequest(kRequestId, kOtherRoom, EntityIdRange(0, 100)), kAuthor)
                  .attachmentIdToLastModifiedMap()
                  .keys(),
        QList<qint64>({ first, second }));
}

// However many attachments a room holds, an answer stays far inside a frame: a range of more
// entries than one answer carries is answered from its start, narrowed to what it carries.
TEST_F(AttachmentHandlersTest, IdToLastModifiedEntriesOfALargeRoomAreBounded)
{
    using network_message_processor_impl::kMaxIdToLastModifiedEntries;
    // More than two full answers' worth, so that a range starting at 500 still holds more entries
    // than one answer takes.
    const qint64 count = 2 * kMaxIdToLastModifiedEntries + 500;
    const qint64 textMessageId = storeMessage(kAuthor);
    QList<Attachment> many;
    // The ids are assigned here, from 1 upwards without gaps, which lets the expected ranges be
    // worked out by plain arithmetic.
    for (qint64 id = 1; id <= count; ++id) {
        many.append(Attachment(id, textMessageId, kRoom, AttachmentState::Initial, QStringLiteral("a"), 1, QByteArray(),
            AttachmentProperties(), id, id));
    }
    // One call for the whole list, in place of thousands of separate creations.
    attachments()->insertOrUpdateAttachments(many);
    endTurn();

    // Let M be the limit. From 0 the first M entries are ids 1 to M, so the range ends at M; from
    // 500 they end at 499 + M. The last range is wider than M, but exactly M ids exist in it, so
    // it is not narrowed: the limit counts entries and not ids.
    const struct {
        EntityIdRange asked;
        EntityIdRange answered;
    } ranges[] = {
        { EntityIdRange(0, count), EntityIdRange(0, kMaxIdToLastModifiedEntries) },
        { EntityIdRange(500, count), EntityIdRange(500, 499 + kMaxIdToLastModifiedEntries) },
        { EntityIdRange(count - kMaxIdToLastModifiedEntries + 1, count + 5),
            EntityIdRange(count - kMaxIdToLastModifiedEntries + 1, count + 5) },
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.asked.toString().toStdString());
        const auto response = answer<AttachmentIdToLastModifiedResponse>(
            AttachmentIdToLastModifiedRequest(kRequestId, kRoom, r.asked), kMember);
        // The answer must state the narrowed range. Were the asked one echoed, the client would
        // take the entries left out for deleted attachments.
        EXPECT_EQ(response.requestedAttachmentIdRange(), r.answered);
        const QMap<qint64, qint64>& entries = response.attachmentIdToLastModifiedMap();
        ASSERT_EQ(entries.size(), kMaxIdToLastModifiedEntries);
        // Ids start at 1, so the range that begins at 0 has 1 as its first entry.
        EXPECT_EQ(entries.firstKey(), std::max<qint64>(r.asked.firstEntityId(), 1));
        // The last range reaches 5 beyond the highest id, so its last entry is that id and not the
        // end of the range.
        EXPECT_EQ(entries.lastKey(), std::min(r.answered.lastEntityId(), count));
        EXPECT_LT(response.toByteArray(false).size(), 8 * 1024 * 1024);
    }
}

TEST_F(AttachmentHandlersTest, RecordsByIdStopBeforeTheAnswerOutgrowsAFrame)
{
    // Names of 100,000 characters: the records of 80 of them take well over a frame.
    const qint64 textMessageId = storeMessage(kAuthor);
    QList<qint64> ids;
    for (int i = 0; i < 80; ++i) {
        // The letter changes from one name to the next and repeats after 26. Only the length of
        // the name matters for the size of the answer.
        ids.append(storeAttachment(textMessageId, 1, QString(100000, QLatin1Char('a' + i % 26))));
    }
    endTurn();
    const auto records = answer<AttachmentsResponse>(AttachmentsRequest(kRequestId, ids), kAuthor);
    const QList<qint64> answered = records.attachments().attachmentIds().list();
    // At least one record has to come back, or a client asking again for the rest would get no
    // further.
    ASSERT_FALSE(answered.isEmpty());
    // Proves that the limit was really reached. If all 80 records fitted, the checks that follow
    // would show nothing.
    EXPECT_LT(answered.size(), ids.size());
    // An unbroken run from the lowest id, so that the client asks again for the rest.
    EXPECT_EQ(answered, ids.mid(0, answered.size()));
    EXPECT_LT(records.toByteArray(false).size(), 8 * 1024 * 1024);
}

TEST_F(AttachmentHandlersTest, FileFactsTellWhatTheStoreHolds)
{
    const QByteArray content = "0123456789";
    const qint64 attachmentId = uploadingAttachment(content);
    auto facts = answer<AttachmentFileInfoResponse>(fileInfo(attachmentId), kAuthor);
    EXPECT_EQ(facts.attachmentId(), attachmentId);
    // The upload is open but no chunk has arrived, and the file does not exist until the first one
    // does.
    EXPECT_FALSE(facts.isFileExistOnServer());
    EXPECT_EQ(facts.uploadedPartSize(), 0);

    ASSERT_EQ(append(attachmentId, 0, content.left(3)), AppendAttachmentChunkError::Ok);
    facts = answer<AttachmentFileInfoResponse>(fileInfo(attachmentId), kAuthor);
    EXPECT_TRUE(facts.isFileExistOnServer());
    // Three of the ten bytes are stored. This is the offset at which a client resumes an
    // interrupted upload.
    EXPECT_EQ(facts.uploadedPartSize(), 3);

    // A missing attachment gets the same facts as one without a file, and no error.
    facts = answer<AttachmentFileInfoResponse>(fileInfo(kMissing), kAuthor);
    EXPECT_EQ(facts.attachmentId(), kMissing);
    EXPECT_FALSE(facts.isFileExistOnServer());
    EXPECT_EQ(facts.uploadedPartSize(), 0);
}

TEST_F(AttachmentHandlersTest, ChunksMustContinueTheStoredPartWithinTheDeclaredSize)
{
    const QByteArray content = "0123456789";
    const qint64 attachmentId = uploadingAttachment(content);
    // One chunk and what it should lead to. The steps share one file, so each depends on the ones
    // before it.
    struct Step {
        qint64 offset;
        QByteArray data;
        AppendAttachmentChunkError expected;
        qint64 storedAfter;
    };
    // The first chunk stores 4 bytes, so only offset 4 is right from then on: 3 would overlap and
    // -1 is no position. The next brings 7 bytes, and 4 + 7 = 11 exceeds the declared 10, so
    // nothing of it is written. The last brings 6 and completes the file.
    const QList<Step> steps = {
        { 0, content.left(4), AppendAttachmentChunkError::Ok, 4 },
        { 3, content.mid(3, 4), AppendAttachmentChunkError::WrongChunkOffsetError, 4 },
        { -1, content.left(1), AppendAttachmentChunkError::WrongChunkOffsetError, 4 },
        { 4, content.mid(4) + "x", AppendAttachmentChunkError::ChunkDataTooLongError, 4 },
        { 4, content.mid(4), AppendAttachmentChunkError::Ok, 10 },
    };
    for (const Step& step : steps) {
        EXPECT_EQ(append(attachmentId, step.offset, step.data), step.expected) << step.offset;
        // The size on disk is checked after refused steps too, since a chunk written in part would
        // shift the offset at which the upload continues.
        EXPECT_EQ(QFileInfo(filePath(attachmentId)).size(), step.storedAfter) << step.offset;
    }
    // The last byte starts the verification, which finds the client's checksum.
    EXPECT_NE(stored(attachmentId).attachmentState(), AttachmentState::UploadFromClientToServerInProgress);
    // The verification ends some time after the last chunk has been answered, so the test has to
    // wait for the final state and cannot simply read it.
    EXPECT_TRUE(runUntil(
        [&] { return stored(attachmentId).attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient; }));
    QFile file(filePath(attachmentId));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    // Finished: no more chunks.
    EXPECT_EQ(append(attachmentId, 10, QByteArray()), AppendAttachmentChunkError::WrongAttachmentStateError);
}

// A client keeps several chunks in flight: they are written one after another in the order they
// came, whatever thread writes them, and answered in that order, each by its own rules.
TEST_F(AttachmentHandlersTest, ChunksInFlightTogetherAreWrittenAndAnsweredInOrder)
{
    const QByteArray content = "0123456789abcdef";
    const qint64 attachmentId = uploadingAttachment(content);
    // The third chunk repeats the second. When its turn comes 8 bytes are stored, so its offset of
    // 4 is wrong. The fourth, at offset 8, is still accepted, which shows that a refusal in
    // between does not hold up those behind it.
    const struct {
        qint64 offset;
        QByteArray data;
        AppendAttachmentChunkError expected;
    } chunks[] = {
        { 0, content.left(4), AppendAttachmentChunkError::Ok },
        { 4, content.mid(4, 4), AppendAttachmentChunkError::Ok },
        // Right only had the one before it not been written yet.
        { 4, content.mid(4, 4), AppendAttachmentChunkError::WrongChunkOffsetError },
        { 8, content.mid(8), AppendAttachmentChunkError::Ok },
    };
    QList<AppendAttachmentChunkError> answers;
    // All handed over before any is answered.
    for (const auto& chunk : chunks) {
        // Handlers are created and started by hand because answer waits for its response, and the
        // chunks would then never be under way together.
        const AppendAttachmentChunkRequest request = appendChunk(attachmentId, chunk.offset, chunk.data);
        RequestHandler* handler
            = m_processor->createRequestHandler(request, kAuthor, sessionOf(kAuthor)->userSessionId());
        ASSERT_NE(handler, nullptr);
        // The lambda holds a reference to the local list, so the function must not return normally
        // before all responses have arrived; the wait below sees to that.
        QObject::connect(handler, &RequestHandler::responseCreated, [&answers](Response* response) {
            answers.append(static_cast<AppendAttachmentChunkResponse*>(response)->appendAttachmentChunkError());
            // Whoever receives the signal owns the response. Only the error code is kept, so the
            // response is deleted at once.
            delete response;
        });
        handler->start();
    }
    // Waits for all four answers and stops the test if some are missing, because the loop that
    // follows relies on the counts being equal.
    ASSERT_TRUE(runUntil([&] { return answers.size() == qsizetype(std::size(chunks)); }));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers.at(i), chunks[i].expected) << i;
    }
    EXPECT_TRUE(runUntil(
        [&] { return stored(attachmentId).attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient; }));
    QFile file(filePath(attachmentId));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
}

TEST_F(AttachmentHandlersTest, ChunksOutsideAnUploadAreRefusedAndWriteNothing)
{
    // Has no checksum yet, so its upload has not been opened. The other attachment is already in
    // the final state, and the two together cover the time before and after an upload.
    const qint64 initial = storeAttachment(storeMessage(kAuthor));
    const qint64 ready = storeAttachment(storeMessage(kAuthor));
    attachments()->setAttachmentState(ready, AttachmentState::ReadyForDownloadFromServerToClient);
    endTurn();
    for (const qint64 attachmentId : { initial, ready }) {
        // Three bytes at offset 0 would fit the declared 10 and continue an empty file, so nothing
        // but the state can be the reason for the refusal.
        EXPECT_EQ(append(attachmentId, 0, "abc"), AppendAttachmentChunkError::WrongAttachmentStateError);
        // The state is judged before any file is opened, so not even an empty file is left behind.
        EXPECT_FALSE(QFileInfo::exists(filePath(attachmentId)));
    }
    // The gate refuses a missing attachment before the handler could.
    const std::unique_ptr<NetworkMessage> refused = send(appendChunk(kMissing, 0, "abc"), kAdmin);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->type(), NetworkMessageType::ServerErrorEvent);
    const std::unique_ptr<NetworkMessage> past = sendPastTheGate(appendChunk(kMissing, 0, "abc"), kAdmin);
    ASSERT_NE(past, nullptr);
    // The handler has an error code of its own for a missing attachment, apart from the code for a
    // wrong state.
    EXPECT_EQ(static_cast<const AppendAttachmentChunkResponse&>(*past).appendAttachmentChunkError(),
        AppendAttachmentChunkError::AttachmentNotFoundByAttachmentIdError);
}

struct DownloadCase {
    const char* name;
    qint64 offset;
    qint32 length;
    // When false the answer carries an error and no data. An empty result alone is no error, as
    // the AtTheEnd row shows.
    bool isRead;
    QByteArray data;
};

class AttachmentDownloadTest : public AttachmentHandlersTest, public ::testing::WithParamInterface<DownloadCase> { };

TEST_P(AttachmentDownloadTest, ReadsTheRangeWithinTheFile)
{
    const DownloadCase& c = GetParam();
    const qint64 attachmentId = storeAttachment(storeMessage(kAuthor));
    // Writes the ten bytes straight into the store, without an upload. The record is never moved
    // to the ready state here, so the reads depend on the file and not on the state.
    ASSERT_TRUE(store()->writeAttachmentFile(attachmentId, "0123456789"));
    // In place once the attachment's record is committed.
    endTurn();
    const auto response = answer<AttachmentChunkResponse>(readChunk(attachmentId, c.offset, c.length), kMember);
    expectError(response, c.isRead ? QString() : QStringLiteral("Cannot read attachment chunk"));
    EXPECT_EQ(response.attachmentId(), attachmentId);
    // The id and the offset come back in refusals as well, so a client with several reads under
    // way can tell which of them failed.
    EXPECT_EQ(response.offset(), c.offset);
    EXPECT_EQ(response.data(), c.data);
}

// The file is 10 bytes long. A read at 8 for 5 is cut to the 2 bytes left, "89", and one at 10
// gives an empty success, which a client can take as the end. The largest possible length returns
// the ten bytes there are. A negative offset or length is refused.
INSTANTIATE_TEST_SUITE_P(Cases, AttachmentDownloadTest,
    ::testing::Values(DownloadCase { "Middle", 2, 3, true, "234" }, DownloadCase { "PastTheEnd", 8, 5, true, "89" },
        DownloadCase { "AtTheEnd", 10, 5, true, "" },
        DownloadCase { "HugeLength", 0, std::numeric_limits<qint32>::max(), true, "0123456789" },
        DownloadCase { "NegativeOffset", -1, 5, false, "" }, DownloadCase { "NegativeLength", 0, -5, false, "" }),
    CaseName());

TEST_F(AttachmentHandlersTest, ADownloadOfAMissingFileCannotBeRead)
{
    const qint64 attachmentId = storeAttachment(storeMessage(kAuthor));
    const auto response = answer<AttachmentChunkResponse>(readChunk(attachmentId, 0, 5), kMember);
    // The text is the same as for an invalid range, so a client cannot tell from it that the file
    // is missing.
    expectError(response, QStringLiteral("Cannot read attachment chunk"));
    EXPECT_TRUE(response.data().isEmpty());
}

TEST_F(AttachmentHandlersTest, AThumbnailIsStoredAsSentAndMarksTheAttachmentChanged)
{
    const qint64 attachmentId = storeAttachment(storeMessage(kAuthor));
    endTurn();
    auto fetched = answer<AttachmentThumbnailResponse>(thumbnail(attachmentId), kMember);
    // Without a thumbnail the answer is an error and not an empty success, so a client need not
    // guess from the missing data.
    expectError(fetched, QStringLiteral("Cannot read attachment thumbnail"));
    EXPECT_TRUE(fetched.thumbnailImageData().isEmpty());

    const qint64 beforeSet = QDateTime::currentMSecsSinceEpoch();
    // The length is given explicitly: the byte 0x89 and 15 characters make 16. The bytes form no
    // real image, so storing them unchanged shows that the server does not decode what it is sent.
    const QByteArray image("\x89PNG not decoded", 16);
    // Sent by the member, who did not write the message: being able to download the attachment is
    // enough to give it a thumbnail.
    expectError(answer<SetAttachmentThumbnailResponse>(setThumbnail(attachmentId, image), kMember), QString());
    const Attachment after = stored(attachmentId);
    EXPECT_TRUE(after.properties().hasThumbnail());
    EXPECT_GE(after.lastModifiedUtcMillis(), beforeSet);
    // The room's synchronisation map has to carry the new time as well, because clients learn from
    // it that the record must be fetched again.
    EXPECT_EQ(
        attachments()->attachmentIdToLastModifiedByRoomId(kRoom).value(attachmentId), after.lastModifiedUtcMillis());
    // The thumbnail lies beside the attachment under the same path with a suffix added, and it can
    // exist although the attachment's own file was never uploaded.
    EXPECT_EQ(QFileInfo(filePath(attachmentId) + "_thumb.png").size(), image.size());

    fetched = answer<AttachmentThumbnailResponse>(thumbnail(attachmentId), kAdmin);
    expectError(fetched, QString());
    EXPECT_EQ(fetched.attachmentId(), attachmentId);
    EXPECT_EQ(fetched.thumbnailImageData(), image);
}

TEST_F(AttachmentHandlersTest, AThumbnailOfAnAttachmentOneCannotDownloadIsRefused)
{
    const qint64 attachmentId = storeAttachment(storeMessage(kAuthor));
    endTurn();
    const auto refused = answer<SetAttachmentThumbnailResponse>(setThumbnail(attachmentId, "img"), kStranger);
    EXPECT_EQ(refused.error().errorCode(), ResponseErrorCode::CommonError);
    // Only the beginning of the text is compared, so the details after it may change without
    // breaking this test.
    EXPECT_TRUE(refused.error().errorText().startsWith(QStringLiteral("Permission denied")))
        << refused.error().errorText().toStdString();
    // The file and the flag in the record are both checked, since either one without the other
    // would leave the two out of step.
    EXPECT_FALSE(QFileInfo::exists(filePath(attachmentId) + "_thumb.png"));
    EXPECT_FALSE(stored(attachmentId).properties().hasThumbnail());

    // A missing attachment is only logged: the answer is success and nothing is written.
    expectError(answer<SetAttachmentThumbnailResponse>(setThumbnail(kMissing, "img"), kStranger), QString());
    // The success answer cannot show that nothing happened, so the store is checked directly.
    EXPECT_FALSE(QFileInfo::exists(filePath(kMissing) + "_thumb.png"));
}

} // namespace attachment_handlers_test
