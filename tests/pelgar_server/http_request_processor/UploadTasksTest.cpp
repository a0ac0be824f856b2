// The upload tasks over a real server and request processor: every protocol request goes
// through the permission gate and the handlers native clients reach; files come from spooled
// temporary files as the multipart reader leaves them.
#include "ServerTestFixture.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "AttachmentSet.h"
#include "AttachmentUploadProgressEvent.h"
#include "AttachmentsResponse.h"
#include "CreateAttachmentResponse.h"
#include "CreateTextMessageResponse.h"
#include "HttpMultipartFormData.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "LogCapture.h"
#include "NetworkMessageProcessor.h"
#include "OpenFilesHeadroom.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "TextMessageProperties.h"
#include "TextMessageSet.h"
#include "impl/DownloadJsonRequestHandlers.h"
#include "impl/JsonRequestHandler.h"
#include "impl/TextMessageJsonRequestHandlers.h"
#include "impl/UploadTasks.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryFile>

#include <optional>

namespace upload_tasks_test {

using http_request_processor_impl::AddAttachmentsTask;
using http_request_processor_impl::AddAttachmentTask;
using http_request_processor_impl::CalculateAttachmentHashTask;
using http_request_processor_impl::CreateTextMessageTask;
using http_request_processor_impl::GetAttachmentJsonRequestHandler;
using http_request_processor_impl::JsonRequestHandler;
using http_request_processor_impl::JsonRequestHandlerTask;
using http_request_processor_impl::JsonResponse;
using http_request_processor_impl::PostCommentJsonRequestHandler;
using http_request_processor_impl::PostTextMessageJsonRequestHandler;
using http_request_processor_impl::UploadEntry;

// The fixture makes all three users but puts only kMember and kRoommate into kRoom. kStranger is
// thus a real user whom the permission gate turns away for not being a member, not for being
// unknown.
constexpr qint64 kMember = 1;
constexpr qint64 kRoommate = 2;
constexpr qint64 kStranger = 3;
constexpr qint64 kRoom = 10;

// A part's data as the multipart reader leaves it: an open temporary file.
std::shared_ptr<QIODevice> spooled(const QByteArray& content)
{
    // Writing leaves the position at the end of the file, so it is rewound; a reader would
    // otherwise find no bytes. A failed open is recorded by EXPECT_TRUE, and the device is
    // returned all the same, because a function with a result cannot use ASSERT_TRUE.
    auto file = std::make_shared<QTemporaryFile>();
    EXPECT_TRUE(file->open());
    file->write(content);
    file->seek(0);
    return file;
}

// Gives the raw 20 bytes of the digest, not hexadecimal text, which is the form that
// QByteArray::fromHex() yields for a declared checksum and that fileChecksum() is compared with.
QByteArray sha1(const QByteArray& content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1);
}

// What a task reported, and whether it is gone afterwards.
struct Outcome {
    // What start() returned at once, as opposed to the reports that came later by signal.
    JsonResponse started;
    // A list rather than a single response, so that a task reporting twice shows up as size 2
    // instead of overwriting its first report.
    QList<JsonResponse> finished;
    bool isDeleted = false;
};

// Runs tasks against a started server as kMember. A test builds a task on the heap, hands it to
// run(), and then reads the outcome along with the engine's records and the stored files. The task
// is expected to delete itself, so no test deletes one.
class UploadTasksTest : public server_test::ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        for (const qint64 userId : { kMember, kRoommate, kStranger }) {
            addUser(userId);
        }
        // kStranger is left out on purpose: the refusal cases need a user who exists and yet is no
        // member.
        addRoom(kRoom, { kMember, kRoommate });
        startServer();
        // The processor takes the server as an argument, so it is made after startServer(). The
        // handlers are in turn given the processor, which makes m_handler the last to be set up
        // and the first to go in TearDown().
        m_processor = new NetworkMessageProcessor(m_server.get(), m_server.get());
        m_handler = handlerOf(kMember);
    }

    void TearDown() override
    {
        // The handler was initialised with m_processor, so it goes before the base class takes the
        // server down.
        m_handler.reset();
        ServerTest::TearDown();
    }

    // No HTTP context is passed: the tasks report through their finished signal, so these tests
    // have no response to fill. Tests that read an HTTP answer initialise a handler of their own
    // with a real context.
    std::unique_ptr<JsonRequestHandler> handlerOf(qint64 userId)
    {
        auto handler = std::make_unique<JsonRequestHandler>();
        handler->init(userId, QByteArray(), nullptr, m_processor);
        return handler;
    }

    // Starts the task and, when it is under way, waits for its end and for the deferred
    // deletions after it: a second report would have come by then.
    static Outcome run(JsonRequestHandlerTask* task)
    {
        Outcome outcome;
        // Turns null when the task is destroyed, so the deletion can be observed without touching
        // the task's memory.
        QPointer<JsonRequestHandlerTask> watched(task);
        // Connected before start(), since a report sent from within start() would otherwise be
        // missed.
        QObject::connect(task, &JsonRequestHandlerTask::finished,
            [&outcome](const JsonResponse& result) { outcome.finished.append(result); });
        outcome.started = task->start();
        // A task refused by start() sends no finished signal, so waiting for one would run into
        // the time limit. For it the condition holds at once and just the deletion is awaited.
        outcome.isDeleted
            = waitUntilDeleted(watched, [&] { return !outcome.started.isOk() || !outcome.finished.isEmpty(); });
        return outcome;
    }

    // Deferred deletions are run as the loop turns; a report after them would have come by then.
    static bool waitUntilDeleted(const QPointer<JsonRequestHandlerTask>& watched, const std::function<bool()>& isDone)
    {
        return runUntil([&] {
            // deleteLater() merely posts an event, which Qt can hold back until an outer event
            // loop is reached, so these events are sent by hand. The null receiver covers all
            // objects of this thread.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Both halves are needed: a task may have reported and not yet be deleted, and one
            // deleted without a report must not pass for finished.
            return isDone() && watched.isNull();
        });
    }

    AttachmentEngine* attachments() const { return m_engine->attachmentEngine(); }
    AttachmentFileStorage* store() const { return AttachmentFileStorage::instance(m_server.get()); }

    QByteArray storedFile(qint64 attachmentId) const
    {
        QFile file(store()->attachmentFilePathName(attachmentId));
        // A file that cannot be opened gives an empty array, so an empty result means "missing or
        // empty". The refusal tests use this to show that nothing was stored.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QList<TextMessage> messagesOfRoom() const
    {
        return m_engine->textMessageEngine()->latestTextMessagesInRoom(kRoom, 0, 100).list();
    }

    QList<Attachment> attachmentsOf(qint64 textMessageId) const
    {
        return attachments()->attachmentsByTextMessageId(textMessageId).list();
    }

    // Writes through the engine directly, past the protocol and its permission gate, so a test can
    // have a message to attach to without depending on the tasks under test. Each call makes
    // another message in kRoom, with kMember as its author.
    qint64 postTextMessage()
    {
        bool isCreated = false;
        const qint64 id
            = m_engine->textMessageEngine()->createTextMessageFromFields(kMember, kRoom, 0, TextMessageType::Regular,
                TextMarkupType::TextPlain, QStringLiteral("x"), TextMessageProperties(), &isCreated);
        EXPECT_TRUE(isCreated);
        return id;
    }

    NetworkMessageProcessor* m_processor = nullptr;
    std::unique_ptr<JsonRequestHandler> m_handler;
};

// One way for a client to declare a checksum, and the state in which the attachment must end. The
// name becomes part of the test's name.
struct ChecksumCase {
    const char* name;
    // The Content-SHA1 header as a client writes it; null: none.
    const char* declared;
    AttachmentState expectedState;
};

class UploadChecksumTest : public UploadTasksTest, public ::testing::WithParamInterface<ChecksumCase> { };

// The digest of the "matching" case below belongs to exactly these bytes, the final newline
// included. Whoever changes the text has to compute that digest again.
const QByteArray kContent = QByteArrayLiteral("the quick brown fox jumps over the lazy dog\n");

TEST_P(UploadChecksumTest, PostsTheMessageStoresTheFileAndSettlesItsState)
{
    // Connected before the upload starts, so that the progress events sent during it are among the
    // payloads searched at the end.
    Client& roommate = connectClientOf(createSession(kRoommate));
    // fromHex() skips characters that are not hexadecimal digits: the 59 characters of
    // "5D:27:...:BA" become 20 bytes, beginning with 0x5D and 0x27. Without a header the array
    // stays empty, which is how an upload says that it declares nothing.
    const QByteArray declared = GetParam().declared ? QByteArray::fromHex(GetParam().declared) : QByteArray();

    const Outcome outcome = run(new CreateTextMessageTask(kRoom, QStringLiteral("with a file"),
        { UploadEntry { QStringLiteral("fox.txt"), declared, spooled(kContent) } }, m_handler.get()));

    EXPECT_TRUE(outcome.started.isOk());
    ASSERT_EQ(outcome.finished.size(), 1);
    // A mismatch is no failure of the call: the attachment says it.
    EXPECT_TRUE(outcome.finished.first().isOk()) << outcome.finished.first().errorText().toStdString();
    EXPECT_TRUE(outcome.finished.first().json().isEmpty());
    EXPECT_TRUE(outcome.isDeleted);

    const QList<TextMessage> messages = messagesOfRoom();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text(), QStringLiteral("with a file"));
    EXPECT_EQ(messages.first().userId(), kMember);
    const QList<Attachment> stored = attachmentsOf(messages.first().textMessageId());
    ASSERT_EQ(stored.size(), 1);
    const Attachment& attachment = stored.first();
    EXPECT_EQ(attachment.fileName(), QStringLiteral("fox.txt"));
    EXPECT_EQ(attachment.fileSize(), kContent.size());
    EXPECT_EQ(attachment.attachmentState(), GetParam().expectedState);
    // The record keeps the declared checksum where there is one, even a wrong one: in the "wrong"
    // case it holds 20 zero bytes and the mismatch shows in the state alone. With nothing
    // declared, the server's own digest is stored.
    EXPECT_EQ(attachment.fileChecksum(), declared.isEmpty() ? sha1(kContent) : declared);
    // Holds for the "wrong" case too: a mismatch does not remove the stored file.
    EXPECT_EQ(storedFile(attachment.attachmentId()), kContent);

    // The roommate's native client saw the server's checksum progress up to the last byte.
    ASSERT_TRUE(runUntil([&] {
        // Each round searches all payloads from the start, since other events may come before,
        // between or after the progress reports.
        for (const QByteArray& payload : roommate.client->payloads) {
            const auto message = tcp_test::TestClient::decode(payload);
            if (message && message->type() == client_server_protocol::AttachmentUploadProgressEvent::kType) {
                // The cast relies on the type check just above.
                const auto& progress
                    = static_cast<const client_server_protocol::AttachmentUploadProgressEvent&>(*message);
                if (progress.attachmentId() == attachment.attachmentId()
                    && progress.numberOfBytesDone() == kContent.size()) {
                    return true;
                }
            }
        }
        // Lets one more payload arrive before the next round; returning false keeps runUntil()
        // going.
        roommate.client->waitForPayloads(int(roommate.client->payloads.size()) + 1, 20);
        return false;
    }));
}

INSTANTIATE_TEST_SUITE_P(Checksums, UploadChecksumTest,
    ::testing::Values(ChecksumCase { "none", nullptr, AttachmentState::ReadyForDownloadFromServerToClient },
        // Upper case and separators: only the hexadecimal digits count.
        ChecksumCase { "matching", "5D:27:81:D7:8F:A5:A9:7B:7B:AF:A8:49:FE:93:3D:FC:9D:C9:3E:BA",
            AttachmentState::ReadyForDownloadFromServerToClient },
        ChecksumCase { "wrong", "0000000000000000000000000000000000000000",
            AttachmentState::ChecksumVerificationOnServerSideMismatch }),
    [](const ::testing::TestParamInfo<ChecksumCase>& param) { return std::string(param.param.name); });

TEST_F(UploadTasksTest, TheSecondOfThreeFilesFailingEndsTheRunWithTheFirstKept)
{
    // A device that is no spooled file cannot be moved into the store.
    auto unstorable = std::make_shared<QBuffer>();
    // The buffer holds data and is open for reading, so the failure comes from what kind of device
    // it is and not from missing content.
    unstorable->setData("in memory");
    unstorable->open(QIODevice::ReadOnly);
    const qint64 textMessageId = postTextMessage();

    const Outcome outcome = run(new AddAttachmentsTask(kRoom, textMessageId,
        { UploadEntry { QStringLiteral("one.txt"), {}, spooled("one") },
            UploadEntry { QStringLiteral("two.txt"), {}, unstorable },
            UploadEntry { QStringLiteral("three.txt"), {}, spooled("three") } },
        m_handler.get()));

    // One report for the whole run, not one per file: the first file's success is not announced
    // separately.
    ASSERT_EQ(outcome.finished.size(), 1);
    EXPECT_EQ(outcome.finished.first().statusCode().value(), 500);
    EXPECT_EQ(outcome.finished.first().errorText(), QStringLiteral("Attachment data read error"));
    const QList<Attachment> stored = attachmentsOf(textMessageId);
    // Two records out of three files: the record is made before the data is stored, so "two.txt"
    // has one, marked as failed, while "three.txt" was not begun.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).fileName(), QStringLiteral("one.txt"));
    EXPECT_EQ(stored.at(0).attachmentState(), AttachmentState::ReadyForDownloadFromServerToClient);
    EXPECT_EQ(stored.at(1).fileName(), QStringLiteral("two.txt"));
    EXPECT_EQ(stored.at(1).attachmentState(), AttachmentState::UploadFromClientToServerFailed);
}

// Requests the protocol side refuses end the call with an error and leave nothing behind.
struct RefusalCase {
    const char* name;
    // Each case gets a handler for its own user, as the permission gate judges by the handler's
    // user.
    qint64 userId;
    qint64 roomId;
    // A message of the room, or this id when not positive.
    qint64 textMessageId;
    // Tells where the answer is to be looked for: in the finished signal when true, in the result
    // of start() when false. The three cases below are all refused within start().
    bool isStarted;
    int statusCode;
    const char* errorText;
};

class UploadRefusalTest : public UploadTasksTest, public ::testing::WithParamInterface<RefusalCase> { };

TEST_P(UploadRefusalTest, AnswersWithAnErrorAndWritesNothing)
{
    const RefusalCase& refusal = GetParam();
    const std::unique_ptr<JsonRequestHandler> handler = handlerOf(refusal.userId);
    const QList<UploadEntry> uploads { UploadEntry { QStringLiteral("a.txt"), {}, spooled("a") } };
    // Id 0 selects the task that makes a new message, any other id the one that attaches to an
    // existing message. The cast gives both branches of the conditional a common pointer type.
    JsonRequestHandlerTask* task = refusal.textMessageId == 0
        ? static_cast<JsonRequestHandlerTask*>(
            new CreateTextMessageTask(refusal.roomId, QStringLiteral("text"), uploads, handler.get()))
        : new AddAttachmentsTask(refusal.roomId, refusal.textMessageId, uploads, handler.get());

    const Outcome outcome = run(task);

    EXPECT_EQ(outcome.started.isOk(), refusal.isStarted);
    // value(0) yields a default response when no report came, so a missing report fails the
    // comparisons below instead of reading past the end of the list.
    const JsonResponse answer = refusal.isStarted ? outcome.finished.value(0) : outcome.started;
    EXPECT_EQ(outcome.finished.size(), refusal.isStarted ? 1 : 0);
    EXPECT_EQ(answer.statusCode().value(), refusal.statusCode);
    EXPECT_EQ(answer.errorText(), QString::fromUtf8(refusal.errorText));
    EXPECT_TRUE(outcome.isDeleted);
    EXPECT_TRUE(messagesOfRoom().isEmpty());
    EXPECT_EQ(attachments()->attachmentCount(), 0);
    // In a fresh database the first attachment would get id 1, so this is where an unwanted file
    // would be found.
    EXPECT_TRUE(storedFile(1).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Refusals, UploadRefusalTest,
    ::testing::Values(RefusalCase { "StrangerPostsIntoRoom", kStranger, kRoom, 0, false, 500,
                          "Cannot create RequestHandler for CreateTextMessageRequest" },
        RefusalCase { "StrangerAttaches", kStranger, kRoom, 999, false, 500,
            "Cannot create RequestHandler for CreateAttachmentRequest" },
        // The gate knows the message is missing before any handler could.
        RefusalCase { "UnknownMessage", kMember, kRoom, 999, false, 500,
            "Cannot create RequestHandler for CreateAttachmentRequest" }),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

// What a protocol handler may answer that carries nothing to go on: the task ends with an error
// and leaves nothing behind (no attachment for a message that was not made, no stored file or
// hash for an attachment that was not).
TEST_F(UploadTasksTest, UnusableResponsesEndTheTaskWithoutWriting)
{
    using namespace client_server_protocol;
    // All cases share this one spooled file, which works because none of them is expected to move
    // it into the store.
    const QList<UploadEntry> uploads { UploadEntry { QStringLiteral("a.txt"), {}, spooled("a") } };
    const struct {
        const char* name;
        bool isAttachmentTask;
        Response* response;
        int statusCode;
        QString errorText;
    } cases[] = {
        { "refused message", false, new CreateTextMessageResponse(0, ResponseError(QStringLiteral("Room is gone."))),
            400, "Room is gone." },
        { "message without id", false, new CreateTextMessageResponse(0, -1), 400, "Cannot create TextMessage." },
        { "other message class", false, new AttachmentsResponse(), 500, "CreateTextMessageResponse is null" },
        { "null attachment", true, new CreateAttachmentResponse(0, Attachment()), 400, "Cannot create Attachment." },
        { "other attachment class", true, new CreateTextMessageResponse(0, 5), 500,
            "CreateAttachmentResponse is null" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JsonRequestHandlerTask* task = c.isAttachmentTask
            ? static_cast<JsonRequestHandlerTask*>(new AddAttachmentTask(kRoom, 1, uploads.first(), m_handler.get()))
            : new CreateTextMessageTask(kRoom, QStringLiteral("text"), uploads, m_handler.get());
        QPointer<JsonRequestHandlerTask> watched(task);
        QList<JsonResponse> finished;
        QObject::connect(task, &JsonRequestHandlerTask::finished,
            [&finished](const JsonResponse& result) { finished.append(result); });
        // The response is handed straight to the task, with no start() and no request through the
        // processor. This is how answers are tried that the real handlers need not give.
        task->onResponseCreated(c.response);
        EXPECT_TRUE(waitUntilDeleted(watched, [&] { return !finished.isEmpty(); }));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.first().statusCode().value(), c.statusCode);
        EXPECT_EQ(finished.first().errorText(), c.errorText);
    }
    EXPECT_EQ(attachments()->attachmentCount(), 0);
    EXPECT_TRUE(storedFile(1).isEmpty());
}

TEST_F(UploadTasksTest, AnUploadWithoutDataIsNotStarted)
{
    // The message exists and kMember may attach to it, so the refusal is due to the null data
    // alone. It comes from start(), hence there is no finished signal and no attachment record.
    const Outcome outcome = run(new AddAttachmentsTask(
        kRoom, postTextMessage(), { UploadEntry { QStringLiteral("a.txt"), {}, nullptr } }, m_handler.get()));

    EXPECT_EQ(outcome.started.statusCode().value(), 500);
    EXPECT_EQ(outcome.started.errorText(), QStringLiteral("Can't start CreateAttachmentRequest processing"));
    EXPECT_TRUE(outcome.finished.isEmpty());
    EXPECT_EQ(attachments()->attachmentCount(), 0);
}

// The web API's posts carry no property record: the message gets the default one without a
// line about the priority, issue type and issue status it never had. A priority in the body
// is not read.
TEST_F(UploadTasksTest, WebPostsStoreTheDefaultPropertiesWithoutComplaint)
{
    const QString roomPath = QStringLiteral("/api/v1/rooms/%1/messages").arg(kRoom);
    const QString commentPath = QStringLiteral("/api/v1/messages/%1/comments").arg(postTextMessage());
    const struct {
        // Also the text that is posted, which ties the stored message to its case further down.
        const char* name;
        // Null: the multipart poster's task.
        QString path;
        QByteArray body;
    } cases[] = {
        { "message", roomPath, R"({"content":"message"})" },
        { "message naming a priority", roomPath, R"({"content":"message naming a priority","priority":0})" },
        { "comment", commentPath, R"({"content":"comment"})" },
        { "message with files", QString(), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, after the setup message was posted, so that a complaint is
        // attributed to the post that caused it.
        LogCapture log;
        // Tests for a null path, which a default QString() has; the other cases carry a real one.
        if (c.path.isNull()) {
            const Outcome outcome
                = run(new CreateTextMessageTask(kRoom, QString::fromUtf8(c.name), {}, m_handler.get()));
            ASSERT_EQ(outcome.finished.size(), 1);
            EXPECT_TRUE(outcome.finished.first().isOk());
        } else {
            HttpRequestContext context(
                nullptr, new HttpRequest(nullptr, HttpRequest::Post, c.path, {}, c.body, HttpMultipartFormData()));
            JsonRequestHandler* handler = c.path == roomPath
                ? static_cast<JsonRequestHandler*>(new PostTextMessageJsonRequestHandler())
                : new PostCommentJsonRequestHandler();
            // The handler deletes itself after answering. The context lives on the stack and is
            // used by the handler, so the wait for the deletion below also keeps the context from
            // ending first.
            const QPointer<JsonRequestHandler> watched(handler);
            handler->init(kMember, QByteArray(), &context, m_processor);
            handler->start();
            ASSERT_TRUE(runUntil([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            }));
            EXPECT_EQ(context.response()->statusCode().value(), 200);
        }
        // The newest message is taken with comments included: in the "comment" case it is the
        // comment itself.
        const TextMessage stored = m_engine->textMessageEngine()->latestTextMessageInRoom(kRoom);
        EXPECT_EQ(stored.text(), QString::fromUtf8(c.name));
        // Compared with a default-constructed record rather than fixed values, so the test follows
        // a change of the defaults.
        const TextMessageProperties defaults;
        EXPECT_EQ(stored.properties().priority(), defaults.priority());
        EXPECT_EQ(stored.properties().issueType(), defaults.issueType());
        EXPECT_EQ(stored.properties().issueStatus(), defaults.issueStatus());
        EXPECT_FALSE(log.contains(QStringLiteral("Unexpected value"))) << log.texts().join('\n').toStdString();
    }
}

// Adds attachments in the condition in which hashing finds them: a record in the "in progress"
// state, usually with its file in the store.
class HashTaskTest : public UploadTasksTest {
protected:
    qint64 storedAttachment(const QByteArray& content)
    {
        const Attachment attachment
            = attachments()->createAttachmentForTextMessage(postTextMessage(), QStringLiteral("f.bin"), content.size());
        EXPECT_FALSE(attachment.isNull());
        attachments()->setAttachmentState(
            attachment.attachmentId(), AttachmentState::ChecksumVerificationOnServerSideInProgress);
        // Empty content leaves a record without any stored file, which
        // AFileThatCannotBeHashedFailsTheAttachment needs.
        if (!content.isEmpty()) {
            EXPECT_TRUE(store()->writeAttachmentFile(attachment.attachmentId(), content));
        }
        // The file is in place once the record is committed.
        endTurn();
        return attachment.attachmentId();
    }
};

TEST_F(HashTaskTest, AnAttachmentDeletedWhileHashingEndsTheTaskOnce)
{
    const qint64 attachmentId = storedAttachment(QByteArray(1 << 20, 'x'));
    // The empty entry has neither data nor a declared checksum: the task is to hash the file
    // already in the store.
    auto* task = new CalculateAttachmentHashTask(attachmentId, UploadEntry(), m_handler.get());
    QPointer<JsonRequestHandlerTask> watched(task);
    QList<JsonResponse> finished;
    QObject::connect(
        task, &JsonRequestHandlerTask::finished, [&finished](const JsonResponse& result) { finished.append(result); });
    // This thread does not turn its event loop between start() and the deletion below, so the
    // worker's reports stay queued and the task meets a missing record when the first one is
    // delivered.
    ASSERT_TRUE(task->start().isOk());
    // Before the worker's first report reaches this thread.
    attachments()->deleteAttachment(attachmentId);

    // Once the task is gone, whatever its calculator still had queued cannot reach it.
    ASSERT_TRUE(waitUntilDeleted(watched, [&] { return !finished.isEmpty(); }));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().statusCode().value(), 500);
    EXPECT_EQ(finished.first().errorText(), QStringLiteral("Attachment not found by attachment ID"));
}

TEST_F(HashTaskTest, AFileThatCannotBeHashedFailsTheAttachment)
{
    // Empty content, so the record has no file behind it and the calculator has nothing to open.
    const qint64 attachmentId = storedAttachment(QByteArray());

    const Outcome outcome = run(new CalculateAttachmentHashTask(attachmentId, UploadEntry(), m_handler.get()));

    ASSERT_EQ(outcome.finished.size(), 1);
    EXPECT_EQ(outcome.finished.first().statusCode().value(), 500);
    EXPECT_EQ(outcome.finished.first().errorText(), QStringLiteral("Attachment hash calculation error"));
    // Not left "in progress": its clients learn that the file has to come again.
    EXPECT_EQ(attachments()->attachmentByAttachmentId(attachmentId).attachmentState(),
        AttachmentState::ChecksumVerificationOnServerSideFailed);
}

using WebAttachmentDownloadTest = HashTaskTest;

// A download holds its file open while it is sent: one that would take a descriptor the server
// keeps for itself is answered 503, as a JSON error, and the file is not held.
TEST_F(WebAttachmentDownloadTest, ADownloadThatWouldTakeTheReserveIsAnswered503)
{
    const QByteArray content = QByteArrayLiteral("attached");
    const qint64 attachmentId = storedAttachment(content);
    const auto download = [&](bool isAtTheReserve) {
        // Lives until the lambda returns, so the limit covers the whole handling of this one
        // request and is lifted before the next download.
        std::optional<ReserveOnlyHeadroom> limited;
        if (isAtTheReserve) {
            limited.emplace();
        }
        // Owned by the caller afterwards, because the response and its body are read from it once
        // the handler is gone.
        auto context = std::make_unique<HttpRequestContext>(nullptr,
            new HttpRequest(nullptr, HttpRequest::Get, QStringLiteral("/api/v1/attachments/%1/f.bin").arg(attachmentId),
                {}, {}, HttpMultipartFormData()));
        auto* handler = new GetAttachmentJsonRequestHandler();
        const QPointer<JsonRequestHandler> watched(handler);
        handler->init(kMember, QByteArray(), context.get(), m_processor);
        handler->start();
        // EXPECT_TRUE, as ASSERT_TRUE contains a plain return and does not compile in a lambda
        // that returns a value.
        EXPECT_TRUE(runUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watched.isNull();
        }));
        return context;
    };

    const std::unique_ptr<HttpRequestContext> refused = download(true);
    EXPECT_EQ(refused->response()->statusCode().value(), 503);
    QIODevice* body = refused->response()->messageBody();
    ASSERT_NE(body, nullptr);
    const QJsonObject error = QJsonDocument::fromJson(body->readAll()).object();
    EXPECT_EQ(error.value("httpStatusCode").toInt(), 503);
    EXPECT_FALSE(error.value("errorText").toString().isEmpty());

    // The same attachment, with the limit gone: the refusal was for the moment and left the
    // attachment available.
    const std::unique_ptr<HttpRequestContext> sent = download(false);
    EXPECT_EQ(sent->response()->statusCode().value(), 200);
    ASSERT_NE(sent->response()->messageBody(), nullptr);
    EXPECT_EQ(sent->response()->messageBody()->readAll(), content);
}

} // namespace upload_tasks_test
