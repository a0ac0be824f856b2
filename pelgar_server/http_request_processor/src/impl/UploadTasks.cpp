/*
 * Carries a posted message and its files through a chain of tasks. The message is created first;
 * then each upload in turn gets an attachment record, has its file imported into the store and,
 * once the commit gate lets it go on, is hashed. The next file starts only when the one before has
 * finished, so one file is in work at a time. A failure ends the run, but the message and the
 * attachments made by then are not removed here. A checksum mismatch does not count as a failure:
 * it is kept in the attachment's state and the run goes on.
 */
#include "UploadTasks.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "AttachmentProgressEventSender.h"
#include "CommitGate.h"
#include "CreateAttachmentRequest.h"
#include "CreateAttachmentResponse.h"
#include "CreateTextMessageRequest.h"
#include "CreateTextMessageResponse.h"
#include "FileHashCalculator.h"
#include "LogRateLimiter.h"
#include "TcpConnectionFinder.h"
#include "TextMessageProperties.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QPointer>

#include <memory>

namespace http_request_processor_impl {

using client_server_protocol::CreateAttachmentRequest;
using client_server_protocol::CreateAttachmentResponse;
using client_server_protocol::CreateTextMessageRequest;
using client_server_protocol::CreateTextMessageResponse;
using client_server_protocol::Response;

namespace upload_tasks {

// A refusal by the protocol handler: the caller named something it may not use or that does
// not exist, and nothing more may be done with what the response carries.
JsonResponse refusal(const Response& response, const QString& fallbackText)
{
    const QString text = response.error().errorText();
    return JsonResponse(HttpResponseStatusCode(400), text.isEmpty() ? fallbackText : text);
}

} // namespace upload_tasks

CreateTextMessageTask::CreateTextMessageTask(
    qint64 roomId, const QString& text, const QList<UploadEntry>& uploads, JsonRequestHandler* handler)
    : JsonRequestHandlerTask(handler)
    , m_roomId(roomId)
    , m_text(text)
    , m_uploads(uploads)
{
}

JsonResponse CreateTextMessageTask::start()
{
    // The default record in full, as the JSON posts send it: empty bytes would log what they lack.
    const CreateTextMessageRequest request(0, m_roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain, m_text,
        TextMessageProperties().toByteArray());
    return startRequestOrRefuse(request);
}

void CreateTextMessageTask::onResponseCreated(Response* response)
{
    // Owned from here on, so each return frees the response. The created pointer below refers to
    // the same object and must not be kept beyond this function.
    const std::unique_ptr<Response> owned(response);
    const auto* created
        = responseAs<CreateTextMessageResponse>(response, QStringLiteral("CreateTextMessageResponse is null"));
    if (created == nullptr) {
        return;
    }
    // An id of zero or less is refused even without an error, since the attachments need a real
    // message to belong to.
    if (created->error().isError() || created->createdTextMessageId() <= 0) {
        finish(upload_tasks::refusal(*created, QStringLiteral("Cannot create TextMessage.")));
        return;
    }
    if (m_uploads.isEmpty()) {
        finish(JsonResponse());
        return;
    }
    // The next task copies the list, and the entries share their spooled files, so the data stays
    // available without this task.
    continueWith(new AddAttachmentsTask(m_roomId, created->createdTextMessageId(), m_uploads, handler()));
}

AddAttachmentsTask::AddAttachmentsTask(
    qint64 roomId, qint64 textMessageId, const QList<UploadEntry>& uploads, JsonRequestHandler* handler)
    : JsonRequestHandlerTask(handler)
    , m_roomId(roomId)
    , m_textMessageId(textMessageId)
    , m_uploads(uploads)
{
}

JsonResponse AddAttachmentsTask::start()
{
    // An empty list finishes from inside start, so whoever waits for the result must be connected
    // before calling it.
    if (m_uploads.isEmpty()) {
        finish(JsonResponse());
        return JsonResponse();
    }
    const JsonResponse started = startNextAttachment(m_uploads.first());
    // The first file is started while this task's own start is still being answered, so its
    // refusal goes through refuseStart. Later files are started from onAttachmentTaskFinished,
    // where a refusal goes to finish instead.
    return started.isOk() ? started : refuseStart(started);
}

JsonResponse AddAttachmentsTask::startNextAttachment(const UploadEntry& upload)
{
    auto* attachment = new AddAttachmentTask(m_roomId, m_textMessageId, upload, handler());
    // Connected before start, so that a task which finishes during its start is still heard.
    connect(attachment, &JsonRequestHandlerTask::finished, this, &AddAttachmentsTask::onAttachmentTaskFinished);
    return attachment->start();
}

void AddAttachmentsTask::onAttachmentTaskFinished(const JsonResponse& result)
{
    if (!result.isOk()) {
        finish(result);
        return;
    }
    // Steps to the next file only after a success. With three uploads the index goes from 0 to 1
    // and 2, starting the second and third file, and at 3 the whole run finishes as OK.
    ++m_index;
    if (m_index < m_uploads.size()) {
        const JsonResponse started = startNextAttachment(m_uploads.at(m_index));
        if (!started.isOk()) {
            finish(started);
        }
        return;
    }
    finish(JsonResponse());
}

AddAttachmentTask::AddAttachmentTask(
    qint64 roomId, qint64 textMessageId, const UploadEntry& upload, JsonRequestHandler* handler)
    : JsonRequestHandlerTask(handler)
    , m_roomId(roomId)
    , m_textMessageId(textMessageId)
    , m_upload(upload)
{
}

JsonResponse AddAttachmentTask::start()
{
    // The file size in the request is read from the spooled data, so without data there is no
    // request to make.
    if (!m_upload.data) {
        return refuseStart(JsonResponse::serverError(QStringLiteral("Can't start CreateAttachmentRequest processing")));
    }
    const CreateAttachmentRequest request(0, m_roomId, m_textMessageId, m_upload.fileName, m_upload.data->size());
    return startRequestOrRefuse(request);
}

void AddAttachmentTask::onResponseCreated(Response* response)
{
    const std::unique_ptr<Response> owned(response);
    const auto* created
        = responseAs<CreateAttachmentResponse>(response, QStringLiteral("CreateAttachmentResponse is null"));
    if (created == nullptr) {
        return;
    }
    // Nothing is stored or hashed for an attachment the protocol handler did not make.
    if (created->error().isError() || created->attachment().isNull()) {
        finish(upload_tasks::refusal(*created, QStringLiteral("Cannot create Attachment.")));
        return;
    }
    // The import comes before the commit gate, and its failure ends the task here, so nothing is
    // held at the gate for a file that was not taken in.
    const JsonResponse stored = storeAttachmentData(created->attachment());
    if (!stored.isOk()) {
        finish(stored);
        return;
    }
    // The store moves the file into place once the attachment's record is committed; the hash
    // reads it there.
    const qint64 attachmentId = created->attachment().attachmentId();
    // The gate may run a callback after this task is gone, so both hold a QPointer, which becomes
    // null with the object, instead of a bare this. The id is copied out for a similar reason: the
    // response it comes from is freed when this function returns.
    const QPointer<AddAttachmentTask> self(this);
    CommitGate::instance().hold(
        [self, attachmentId] {
            // The task may have finished while it waited at the gate; going on would start a hash
            // for a run that already has its result.
            if (self != nullptr && !self->isFinished()) {
                self->runFinishingOnStorageFailure([&] {
                    self->continueWith(new CalculateAttachmentHashTask(attachmentId, self->m_upload, self->handler()));
                });
            }
        },
        [self] {
            if (self == nullptr) {
                return;
            }
            // The gate's own explanation, where it has one, is passed on with 507, the HTTP status
            // for insufficient storage; without one the client gets a general server error.
            const QString& explanation = CommitGate::instance().failureExplanation();
            self->finish(explanation.isEmpty()
                    ? JsonResponse::serverError(QStringLiteral("The attachment was not stored."))
                    : JsonResponse(HttpResponseStatusCode(507), explanation));
        });
}

// Writes the record as uploading, imports the file, then sets the state by the outcome. After a
// failed import the record remains, marked as failed, and the caller gets a server error.
JsonResponse AddAttachmentTask::storeAttachmentData(const Attachment& attachment)
{
    // The declared checksum enters the record here. It must be there before the hash is finished,
    // because updateAttachmentState compares the hash with the record and not with the upload.
    const Attachment uploading(attachment.attachmentId(), attachment.textMessageId(), attachment.roomId(),
        AttachmentState::UploadFromClientToServerInProgress, attachment.fileName(), attachment.fileSize(),
        m_upload.checksum, attachment.properties(), attachment.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch());
    attachmentEngine()->updateAttachment(uploading);

    // The store copies the spooled part by its name, in the kernel: the bytes do not pass
    // through this process again.
    AttachmentFileStorage* store = attachmentFileStorage();
    // The store needs a file name, which only a QFile can give. For another kind of device the
    // cast is null, and the import counts as failed without being tried.
    const auto* spooled = qobject_cast<const QFile*>(m_upload.data.get());
    // The store gets a QFile of its own on the same path, so the device shared by the copies of
    // the entry is not handed over.
    const bool isStored = store != nullptr && spooled != nullptr
        && store->importAttachmentFile(attachment.attachmentId(), QSharedPointer<QFile>::create(spooled->fileName()));
    attachmentEngine()->setAttachmentState(attachment.attachmentId(),
        isStored ? AttachmentState::ChecksumVerificationOnServerSideInProgress
                 : AttachmentState::UploadFromClientToServerFailed);
    return isStored ? JsonResponse() : JsonResponse::serverError(QStringLiteral("Attachment data read error"));
}

CalculateAttachmentHashTask::CalculateAttachmentHashTask(
    qint64 attachmentId, const UploadEntry& upload, JsonRequestHandler* handler)
    : JsonRequestHandlerTask(handler)
    , m_attachmentId(attachmentId)
    , m_upload(upload)
{
}

JsonResponse CalculateAttachmentHashTask::start()
{
    AttachmentFileStorage* store = attachmentFileStorage();
    if (store == nullptr) {
        return refuseStart(JsonResponse::serverError(QStringLiteral("Attachment hash calculation error")));
    }
    // A child of this task, so the calculator is destroyed along with it.
    m_calculator
        = new FileHashCalculator(QCryptographicHash::Sha1, store->attachmentFilePathName(m_attachmentId), 0, -1, this);
    // With this task as the context object, the calculator's signals are handled in the task's
    // thread and are dropped once it is destroyed.
    connect(m_calculator, &FileHashCalculator::progress, this, [this](qint64 bytesProcessed, qint64 bytesTotal) {
        runFinishingOnStorageFailure([&] { onHashProgress(bytesProcessed, bytesTotal); });
    });
    connect(m_calculator, &FileHashCalculator::finished, this,
        [this] { runFinishingOnStorageFailure([this] { onHashFinished(); }); });
    m_calculator->start();
    // OK says only that the hashing was started; the result follows from onHashFinished.
    return JsonResponse();
}

void CalculateAttachmentHashTask::onHashProgress(qint64 bytesProcessed, qint64 /*bytesTotal*/)
{
    // A progress signal may still arrive after the task has finished, and must not finish it
    // again.
    if (isFinished()) {
        return;
    }
    // Read anew at each report, since the attachment may have been deleted while its file is being
    // hashed; the task then ends at once.
    const Attachment attachment = attachmentEngine()->attachmentByAttachmentId(m_attachmentId);
    if (attachment.isNull()) {
        finish(JsonResponse::serverError(QStringLiteral("Attachment not found by attachment ID")));
        return;
    }
    attachment_progress_event_sender::sendAttachmentUploadProgress(
        TcpConnectionFinder(server()).byRoomId(attachment.roomId()), m_attachmentId, bytesProcessed);
}

void CalculateAttachmentHashTask::onHashFinished()
{
    if (isFinished()) {
        return;
    }
    const Attachment attachment = attachmentEngine()->attachmentByAttachmentId(m_attachmentId);
    if (attachment.isNull()) {
        finish(JsonResponse::serverError(QStringLiteral("Attachment not found by attachment ID")));
        return;
    }
    // Checked before the result is read, so that a hash from a failed run never reaches the
    // record.
    const FileHashCalculatorError error = m_calculator->error();
    if (error != FileHashCalculatorError::NoError) {
        qCritical() << error.name();
        // Not left "in progress" for ever: its clients learn that the file must come again.
        attachmentEngine()->setAttachmentState(m_attachmentId, AttachmentState::ChecksumVerificationOnServerSideFailed);
        finish(JsonResponse::serverError(QStringLiteral("Attachment hash calculation error")));
        return;
    }
    const QByteArray hash = m_calculator->result();
    // Without a declared checksum there is nothing to compare, so the computed hash becomes the
    // record's checksum and the attachment is ready.
    if (m_upload.checksum.isEmpty()) {
        attachmentEngine()->updateAttachment(
            attachment.readyWithComputedChecksum(hash, QDateTime::currentMSecsSinceEpoch()));
    } else {
        updateAttachmentState(attachment, hash);
    }
    // Reached on a mismatch too: the answer to the upload is OK, and only the attachment's state
    // tells the difference.
    finish(JsonResponse());
}

void CalculateAttachmentHashTask::updateAttachmentState(const Attachment& attachment, const QByteArray& hash)
{
    // The raw bytes are compared and must agree in length as well: a declared "abcd" is two bytes
    // and never equals a SHA-1 of twenty.
    const AttachmentState state = attachment.fileChecksum() == hash
        ? AttachmentState::ReadyForDownloadFromServerToClient
        : AttachmentState::ChecksumVerificationOnServerSideMismatch;
    attachmentEngine()->setAttachmentState(attachment.attachmentId(), state);
    if (state == AttachmentState::ChecksumVerificationOnServerSideMismatch) {
        const AttachmentFileStorage* store = attachmentFileStorage();
        // A client that sends other files than it announces writes at most a line a second.
        REDUV_LIMITED_CRITICAL() << state.name() << ":" << attachment.fileName() << ":"
                                 << (store ? store->attachmentFilePathName(attachment.attachmentId()) : QString());
    }
}

} // namespace http_request_processor_impl
