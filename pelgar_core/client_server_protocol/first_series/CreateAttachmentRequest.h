#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Creates the record of a new attachment before its file is uploaded. A text message id of
// -1 names the sender's latest text message in the room.
class CreateAttachmentRequest : public Request {
    PELGAR_NETWORK_MESSAGE(CreateAttachmentRequest)

    CreateAttachmentRequest();
    CreateAttachmentRequest(
        qint32 requestId, qint64 roomId, qint64 textMessageId, const QString& fileName, qint64 fileSize);

    qint64 roomId() const { return m_roomId; }
    qint64 textMessageId() const { return m_textMessageId; }
    QString fileName() const { return m_fileName; }
    qint64 fileSize() const { return m_fileSize; }

private:
    qint64 m_roomId = 0;
    qint64 m_textMessageId = 0;
    QString m_fileName;
    qint64 m_fileSize = 0;
};

} // namespace client_server_protocol
