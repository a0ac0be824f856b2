#include "AttachmentProgressEventSender.h"

#include "TcpConnectionList.h"

namespace attachment_progress_event_sender {

void sendAttachmentUploadProgress(const TcpConnectionList& connections, qint64 attachmentId, qint64 numberOfBytesDone)
{
    // Sends nothing until the protocol library has the event's class.
    Q_UNUSED(connections);
    Q_UNUSED(attachmentId);
    Q_UNUSED(numberOfBytesDone);
}

} // namespace attachment_progress_event_sender
