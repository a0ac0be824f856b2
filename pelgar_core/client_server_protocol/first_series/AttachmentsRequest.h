#pragma once

#include "Request.h"

#include <QList>

namespace client_server_protocol {

// Asks for attachment records by id. The ids travel as raw little-endian 64-bit values; read
// back they are ascending and without repeats, a short tail dropped.
class AttachmentsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AttachmentsRequest)

    AttachmentsRequest();
    AttachmentsRequest(qint32 requestId, const QList<qint64>& attachmentIds);

    const QList<qint64>& attachmentIds() const { return m_attachmentIds; }

private:
    QList<qint64> m_attachmentIds;
};

} // namespace client_server_protocol
