/*
 * Holds the image bytes of one thumbnail with the id of its attachment.
 */
#pragma once

#include "Response.h"

#include <QByteArray>

namespace client_server_protocol {

// The thumbnail of an attachment; printed by its size.
class AttachmentThumbnailResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AttachmentThumbnailResponse)

    AttachmentThumbnailResponse();
    AttachmentThumbnailResponse(
        qint32 requestId, const ResponseError& error, qint64 attachmentId, const QByteArray& thumbnailImageData);

    qint64 attachmentId() const { return m_attachmentId; }
    // Returned by value, which is cheap because QByteArray shares its data until one copy is
    // changed; the result stays valid after the response is gone.
    QByteArray thumbnailImageData() const { return m_thumbnailImageData; }

private:
    qint64 m_attachmentId = 0;
    QByteArray m_thumbnailImageData;
};

} // namespace client_server_protocol
