// The bytes of attachment files between clients and the store: chunks of an upload, ranges of
// a download, and the thumbnail beside a file.
#include "AppendAttachmentChunkRequest.h"
#include "AppendAttachmentChunkResponse.h"
#include "Attachment.h"
#include "AttachmentChunkRequest.h"
#include "AttachmentChunkResponse.h"
#include "AttachmentEngine.h"
#include "AttachmentFileStorage.h"
#include "AttachmentProperties.h"
#include "AttachmentState.h"
#include "AttachmentThumbnailRequest.h"
#include "AttachmentThumbnailResponse.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "LogRateLimiter.h"
#include "PelgarServer.h"
#include "RequestHandlerOf.h"
#include "SetAttachmentThumbnailRequest.h"
#include "TcpConnection.h"
#include "UserValueBounds.h"

#include <QDateTime>
#include <QtDebug>

#include <functional>

namespace network_message_processor_impl {

using namespace client_server_protocol;

// One chunk of an upload, taken only while the attachment is uploading; the store checks that
// it continues the stored part and stays within the declared size, and starts the checksum
// verification with the last byte. The chunk is written off the main thread, after those of the
// attachment before it, and answered once it is on disk; until then its bytes count in what its
// connection has read ahead, so that a client's chunks in flight bound what they hold here.
class AppendAttachmentChunkRequestHandler
    : public RequestHandlerOf<AppendAttachmentChunkRequest, AppendAttachmentChunkResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

protected:
    void begin() override
    {
        const qint64 attachmentId = request().attachmentId();
        const Attachment attachment = engine()->attachmentEngine()->attachmentByAttachmentId(attachmentId);
        if (attachment.isNull()) {
            finalize(reply(attachmentId, AppendAttachmentChunkError::AttachmentNotFoundByAttachmentIdError));
            return;
        }
        if (attachment.attachmentState() != AttachmentState::UploadFromClientToServerInProgress) {
            finalize(reply(attachmentId, AppendAttachmentChunkError::WrongAttachmentStateError));
            return;
        }
        AttachmentFileStorage* store = AttachmentFileStorage::instance(server());
        if (store == nullptr) {
            finalize(reply(attachmentId, AppendAttachmentChunkError::FileWriteError));
            return;
        }
        TcpConnection* connection = tcpConnection();
        const std::function<void()> release
            = connection != nullptr ? connection->holdInput(request().chunkData().size()) : std::function<void()>();
        store->appendAttachmentChunkLater(attachmentId, request().chunkOffset(), request().chunkData(),
            attachment.fileSize(),
            [this, attachmentId, release](AppendAttachmentChunkError error, const std::function<void()>& settle) {
                runAnsweringStorageFailure([&] {
                    settle();
                    finalize(reply(attachmentId, error));
                });
                if (release) {
                    release();
                }
            });
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AppendAttachmentChunkRequest)

// A byte range of the stored file, cut by the store to what one frame carries. The permission
// step has judged the access; the record is not read.
class AttachmentChunkRequestHandler : public RequestHandlerOf<AttachmentChunkRequest, AttachmentChunkResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QByteArray data;
        AttachmentFileStorage* store = AttachmentFileStorage::instance(server());
        const bool isRead = store != nullptr
            && store->readAttachmentChunk(
                request().attachmentId(), request().dataChunkOffset(), request().dataChunkLength(), &data);
        return reply(isRead ? ResponseError() : ResponseError(QStringLiteral("Cannot read attachment chunk")),
            request().attachmentId(), request().dataChunkOffset(), data);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentChunkRequest)

class AttachmentThumbnailRequestHandler
    : public RequestHandlerOf<AttachmentThumbnailRequest, AttachmentThumbnailResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        QByteArray data;
        AttachmentFileStorage* store = AttachmentFileStorage::instance(server());
        if (store == nullptr || !store->readAttachmentThumbnail(request().attachmentId(), &data)) {
            return reply(ResponseError(QStringLiteral("Cannot read attachment thumbnail")), request().attachmentId(),
                QByteArray());
        }
        return reply(ResponseError(), request().attachmentId(), data);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentThumbnailRequest)

// Stores the client's preview image as it came (it is never decoded here) and marks the
// attachment as having one, so that synchronisation sees it changed. The permission step has
// judged who may make the first preview and who may replace or erase one.
class SetAttachmentThumbnailRequestHandler
    : public RequestHandlerOf<SetAttachmentThumbnailRequest, SetAttachmentThumbnailResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const qint64 attachmentId = request().attachmentId();
        Attachment attachment = engine()->attachmentEngine()->attachmentByAttachmentId(attachmentId);
        if (attachment.isNull()) {
            REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::attachmentNotFound(attachmentId);
            return reply();
        }
        const QString pastBound = user_value_bounds::bytesRefusal(QStringLiteral("Attachment thumbnail"),
            request().thumbnailImageData(), user_value_bounds::kMaxAttachmentThumbnailBytes);
        if (!pastBound.isEmpty()) {
            return refuse(pastBound);
        }
        AttachmentFileStorage* store = AttachmentFileStorage::instance(server());
        if (store == nullptr || !store->writeAttachmentThumbnail(attachmentId, request().thumbnailImageData())) {
            REDUV_LIMITED_CRITICAL().noquote() << "Cannot set attachment thumbnail";
            return reply();
        }
        attachment.properties().setHasThumbnail(true);
        attachment.setLastModifiedUtcMillis(QDateTime::currentMSecsSinceEpoch());
        engine()->attachmentEngine()->updateAttachment(attachment);
        return reply();
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(SetAttachmentThumbnailRequest)

} // namespace network_message_processor_impl
