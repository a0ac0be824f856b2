// Attachment records: created on a message, renamed, deleted (with a message that carried only
// them), moved, and driven through their upload states; and what the store holds of a file.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentFileInfoRequest.h"
#include "AttachmentFileInfoResponse.h"
#include "AttachmentFileStorage.h"
#include "AttachmentSet.h"
#include "AttachmentState.h"
#include "CreateAttachmentRequest.h"
#include "CreateAttachmentResponse.h"
#include "DeleteAttachmentRequest.h"
#include "DeleteAttachmentResponse.h"
#include "DeleteTextMessageRequest.h"
#include "DownloadAttachmentPermissionWatcher.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "MoveAttachmentToAnotherTextMessageRequest.h"
#include "MoveAttachmentToAnotherTextMessageResponse.h"
#include "PelgarServer.h"
#include "PermissionChecker.h"
#include "RenameAttachmentRequest.h"
#include "RenameAttachmentResponse.h"
#include "RequestHandlerOf.h"
#include "SetAttachmentFileChecksumRequest.h"
#include "SetAttachmentFileChecksumResponse.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UpdateAttachmentStateRequest.h"
#include "UpdateAttachmentStateResponse.h"
#include "UploadAttachmentPermissionWatcher.h"
#include "UserValueBounds.h"
#include "handlers/messages/RoomSlices.h"

#include <QDateTime>
#include <QFileInfo>
#include <QtDebug>

#include <optional>

namespace network_message_processor_impl {

using namespace client_server_protocol;

// Empty when the name fits.
inline QString attachmentFileNameRefusal(const QString& fileName)
{
    return user_value_bounds::textRefusal(
        QStringLiteral("Attachment file name"), fileName, user_value_bounds::kMaxShortTextLength);
}

// Empty when the message may take one more attachment: those whose upload is under way count.
inline QString oneMoreAttachmentRefusal(Engine* engine, qint64 textMessageId)
{
    const qint64 count
        = engine->attachmentEngine()->attachmentCountsByTextMessageIds({ textMessageId }).value(textMessageId);
    return user_value_bounds::attachmentsRefusal(count + 1);
}

// What a request replaces in a stored attachment; the rest stays as stored.
struct AttachmentRewrite {
    std::optional<AttachmentState> attachmentState;
    std::optional<QString> fileName;
    std::optional<QByteArray> fileChecksum;
};

// A new value, never the stored one changed in place, with a modification time of now; the
// creation time is carried over.
inline Attachment rewrittenAttachment(const Attachment& stored, const AttachmentRewrite& rewrite)
{
    return Attachment(stored.attachmentId(), stored.textMessageId(), stored.roomId(),
        rewrite.attachmentState.value_or(stored.attachmentState()), rewrite.fileName.value_or(stored.fileName()),
        stored.fileSize(), rewrite.fileChecksum.value_or(stored.fileChecksum()), stored.properties(),
        stored.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch());
}

// The two answers to a missing attachment; which one a request gets is part of its answer as
// clients know it.
enum class MissingAttachmentText { WithoutId, EngineSentence };

// Reads the stored attachment, lets the request refuse or rewrite it, and stores the rewrite,
// whose event tells the room. The attachment's message is left as it is.
template <typename RequestType, typename ResponseType, MissingAttachmentText missingText>
class AttachmentRewriteHandler : public RequestHandlerOf<RequestType, ResponseType> {
    using Base = RequestHandlerOf<RequestType, ResponseType>;

public:
    using Base::Base;

    ResponseType* handle() override
    {
        const qint64 attachmentId = this->request().attachmentId();
        AttachmentEngine* attachments = this->engine()->attachmentEngine();
        const Attachment stored = attachments->attachmentByAttachmentId(attachmentId);
        if (stored.isNull()) {
            return this->refuse(missingText == MissingAttachmentText::EngineSentence
                    ? EngineErrors::attachmentNotFound(attachmentId)
                    : QStringLiteral("Attachment not found by attachmentId."));
        }
        const QString refusal = refusalOf(stored);
        if (!refusal.isEmpty()) {
            return this->refuse(refusal);
        }
        attachments->updateAttachment(rewrittenAttachment(stored, rewriteOf(stored)));
        return this->reply();
    }

protected:
    // Empty when the change may go ahead.
    virtual QString refusalOf(const Attachment& stored) const = 0;
    virtual AttachmentRewrite rewriteOf(const Attachment& stored) const = 0;
};

// The state a client reports; once ready for download, an attachment stays so.
class UpdateAttachmentStateRequestHandler : public AttachmentRewriteHandler<UpdateAttachmentStateRequest,
                                                UpdateAttachmentStateResponse, MissingAttachmentText::WithoutId> {
public:
    using AttachmentRewriteHandler::AttachmentRewriteHandler;

protected:
    QString refusalOf(const Attachment& stored) const override
    {
        return stored.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient
            ? QStringLiteral("AttachmentState is in it's final state.")
            : QString();
    }

    AttachmentRewrite rewriteOf(const Attachment& /*stored*/) const override
    {
        AttachmentRewrite rewrite;
        rewrite.attachmentState = request().attachmentState();
        return rewrite;
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(UpdateAttachmentStateRequest)

// The checksum the client computed, set once; with it the upload begins.
class SetAttachmentFileChecksumRequestHandler
    : public AttachmentRewriteHandler<SetAttachmentFileChecksumRequest, SetAttachmentFileChecksumResponse,
          MissingAttachmentText::WithoutId> {
public:
    using AttachmentRewriteHandler::AttachmentRewriteHandler;

protected:
    QString refusalOf(const Attachment& stored) const override
    {
        if (!stored.fileChecksum().isEmpty()) {
            return QStringLiteral("Attachment already has checksum");
        }
        return user_value_bounds::bytesRefusal(QStringLiteral("Attachment file checksum"),
            request().attachmentFileChecksum(), user_value_bounds::kMaxAttachmentChecksumBytes);
    }

    AttachmentRewrite rewriteOf(const Attachment& /*stored*/) const override
    {
        AttachmentRewrite rewrite;
        rewrite.attachmentState = AttachmentState::UploadFromClientToServerInProgress;
        rewrite.fileChecksum = request().attachmentFileChecksum();
        return rewrite;
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetAttachmentFileChecksumRequest)

// The name is shown to people only: the stored file is named from the attachment id.
class RenameAttachmentRequestHandler : public AttachmentRewriteHandler<RenameAttachmentRequest,
                                           RenameAttachmentResponse, MissingAttachmentText::EngineSentence> {
public:
    using AttachmentRewriteHandler::AttachmentRewriteHandler;

protected:
    QString refusalOf(const Attachment& /*stored*/) const override
    {
        const QString fileName = request().attachmentFileName().trimmed();
        return fileName.isEmpty() ? QStringLiteral("Attachment filename cannot be empty")
                                  : attachmentFileNameRefusal(fileName);
    }

    AttachmentRewrite rewriteOf(const Attachment& /*stored*/) const override
    {
        AttachmentRewrite rewrite;
        rewrite.fileName = request().attachmentFileName().trimmed();
        return rewrite;
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(RenameAttachmentRequest)

// A new attachment on a message: the one named, or without an id the requester's newest in the
// room, which is the message the permission step judged. A client learns of a failure only
// from the null attachment in the answer.
class CreateAttachmentRequestHandler : public RequestHandlerOf<CreateAttachmentRequest, CreateAttachmentResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        // The answer has no error item: the log tells why the attachment is null.
        if (const QString pastBound = attachmentFileNameRefusal(request().fileName()); !pastBound.isEmpty()) {
            REDUV_LIMITED_WARNING().noquote() << "Cannot create Attachment:" << pastBound;
            return reply(Attachment());
        }
        // No chunk could ever complete it: the attachment would stay uploading for good.
        if (request().fileSize() < 0) {
            return refuse(QStringLiteral("Attachment file size cannot be negative: %1.").arg(request().fileSize()));
        }
        TextMessageEngine* textMessages = engine()->textMessageEngine();
        TextMessage textMessage = request().textMessageId() == -1
            ? textMessages->lastTextMessageByUserIdAndRoomId(userId(), request().roomId())
            : textMessages->textMessageByTextMessageId(request().textMessageId());
        if (textMessage.isNull()) {
            REDUV_LIMITED_CRITICAL().noquote() << "Attempt to create attachments for non-existent TextMessage.";
            return reply(Attachment());
        }
        // A client may send these as fast as it likes: the log tells of them at most once a second.
        if (const QString pastBound = oneMoreAttachmentRefusal(engine(), textMessage.textMessageId());
            !pastBound.isEmpty()) {
            static LogRateLimiter log;
            log.passLine(QtWarningMsg,
                [pastBound](QDebug& line) { line.noquote() << "Cannot create Attachment:" << pastBound; });
            return refuse(pastBound);
        }
        const Attachment attachment = engine()->attachmentEngine()->createAttachmentForTextMessage(
            textMessage.textMessageId(), request().fileName(), request().fileSize());
        if (attachment.isNull()) {
            qCritical().noquote() << "Cannot create Attachment.";
            return reply(Attachment());
        }
        // A new attachment has received no bytes: nothing found at its place may be served as its own.
        if (AttachmentFileStorage* store = AttachmentFileStorage::instance(server())) {
            store->discardLeftoverFiles(attachment.attachmentId());
        }
        textMessage.markModifiedBy(userId());
        textMessages->updateTextMessage(textMessage);
        return reply(attachment);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(CreateAttachmentRequest)

// Deletes the attachment; its message goes too when nothing of it is left (no text, no other
// attachment) and the requester may delete it, else it shows as changed. A message that goes
// takes its discussion along, a step at a time, and the answer waits for it.
class DeleteAttachmentRequestHandler : public RequestHandlerOf<DeleteAttachmentRequest, DeleteAttachmentResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const qint64 attachmentId = request().attachmentId();
        AttachmentEngine* attachments = engine()->attachmentEngine();
        const Attachment attachment = attachments->attachmentByAttachmentId(attachmentId);
        if (attachment.isNull()) {
            finalize(refuse(EngineErrors::attachmentNotFound(attachmentId)));
            return;
        }
        TextMessageEngine* textMessages = engine()->textMessageEngine();
        TextMessage textMessage = textMessages->textMessageByTextMessageId(attachment.textMessageId());
        attachments->deleteAttachment(attachmentId);
        // An attachment whose message is gone has nothing more to tidy; storing the null
        // message would write a record of nothing.
        if (textMessage.isNull()) {
            finalize(reply());
            return;
        }
        const bool mayDeleteTextMessage = PermissionChecker(userId(), engine())
                                              .checkPermission(DeleteTextMessageRequest(0, textMessage.textMessageId()))
                                              .isGranted();
        const bool isEmpty = textMessage.text().isEmpty()
            && attachments->attachmentsByTextMessageId(textMessage.textMessageId()).isEmpty();
        if (isEmpty && mayDeleteTextMessage) {
            deleteTextMessageInSlices(
                this, textMessage.textMessageId(),
                [this](const std::function<void()>& step) { runAnsweringStorageFailure(step); },
                [this] { finalize(reply()); });
            return;
        }
        textMessage.markModifiedBy(userId());
        textMessages->updateTextMessage(textMessage);
        finalize(reply());
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(DeleteAttachmentRequest)

// The engine takes the target message's room along; the permission step has judged both ends.
class MoveAttachmentToAnotherTextMessageRequestHandler
    : public RequestHandlerOf<MoveAttachmentToAnotherTextMessageRequest, MoveAttachmentToAnotherTextMessageResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const Attachment attachment
            = engine()->attachmentEngine()->attachmentByAttachmentId(request().attachmentIdToBeMoved());
        const qint64 target = request().textMessageIdToMoveInto();
        // A move within its message adds nothing to it.
        if (!attachment.isNull() && attachment.textMessageId() != target) {
            if (const QString pastBound = oneMoreAttachmentRefusal(engine(), target); !pastBound.isEmpty()) {
                return refuse(pastBound);
            }
        }
        engine()->attachmentEngine()->moveAttachmentToTextMessage(request().attachmentIdToBeMoved(), target);
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(MoveAttachmentToAnotherTextMessageRequest)

// How much of the file the store holds: a client resumes its upload from there. Only those who
// may download the file or are uploading it learn of it; to anyone else it is missing.
class AttachmentFileInfoRequestHandler
    : public RequestHandlerOf<AttachmentFileInfoRequest, AttachmentFileInfoResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const qint64 attachmentId = request().attachmentId();
        if (engine()->attachmentEngine()->attachmentByAttachmentId(attachmentId).isNull()) {
            REDUV_LIMITED_CRITICAL().noquote()
                << "Attachment not fount by attachmentId=" + QString::number(attachmentId);
            return reply(attachmentId, false, qint64(0));
        }
        const Permission reader
            = DownloadAttachmentPermissionWatcher(attachmentId, userId(), engine(), nullptr).permission();
        if (!reader.isGranted()
            && !UploadAttachmentPermissionWatcher(attachmentId, userId(), engine(), nullptr).permission().isGranted()) {
            logPermissionDenial(request().type(), userId(), engine(), reader.reasonText());
            return reply(attachmentId, false, qint64(0));
        }
        AttachmentFileStorage* store = AttachmentFileStorage::instance(server());
        if (store == nullptr) {
            return reply(attachmentId, false, qint64(0));
        }
        const QFileInfo file(store->attachmentFilePathName(attachmentId));
        const bool exists = file.isFile();
        return reply(attachmentId, exists, exists ? file.size() : qint64(0));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentFileInfoRequest)

} // namespace network_message_processor_impl
