/*
 * Couples an attachment id with its new file name; neither is checked here.
 */
#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Gives an attachment a new file name.
class RenameAttachmentRequest : public Request {
    PELGAR_NETWORK_MESSAGE(RenameAttachmentRequest)

    RenameAttachmentRequest();
    RenameAttachmentRequest(qint32 requestId, qint64 attachmentId, const QString& attachmentFileName);

    qint64 attachmentId() const { return m_attachmentId; }
    QString attachmentFileName() const { return m_attachmentFileName; }

private:
    // Id 0 and a null name mark a request that was default-constructed and not filled since.
    qint64 m_attachmentId = 0;
    QString m_attachmentFileName;
};

} // namespace client_server_protocol
