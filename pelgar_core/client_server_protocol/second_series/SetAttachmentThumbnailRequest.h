#pragma once

#include "Request.h"
#include "Response.h"

#include <QByteArray>

namespace client_server_protocol {

// Stores a thumbnail beside an attachment's file; printed by its size.
class SetAttachmentThumbnailRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetAttachmentThumbnailRequest)

    SetAttachmentThumbnailRequest();

    qint64 attachmentId() const { return m_attachmentId; }
    QByteArray thumbnailImageData() const { return m_thumbnailImageData; }

private:
    qint64 m_attachmentId = 0;
    QByteArray m_thumbnailImageData;
};

// The outcome of storing a thumbnail.
class SetAttachmentThumbnailResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetAttachmentThumbnailResponse)

    SetAttachmentThumbnailResponse();
    SetAttachmentThumbnailResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
