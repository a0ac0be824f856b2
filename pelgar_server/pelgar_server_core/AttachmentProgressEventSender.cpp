/*
 * Builds one upload progress event from the attachment id and the byte count and leaves its
 * delivery to the connection list.
 */
#include "AttachmentProgressEventSender.h"

#include "AttachmentUploadProgressEvent.h"
#include "TcpConnectionList.h"

namespace attachment_progress_event_sender {

void sendAttachmentUploadProgress(const TcpConnectionList& connections, qint64 attachmentId, qint64 numberOfBytesDone)
{
    connections.sendToClient(client_server_protocol::AttachmentUploadProgressEvent(attachmentId, numberOfBytesDone));
}

} // namespace attachment_progress_event_sender
