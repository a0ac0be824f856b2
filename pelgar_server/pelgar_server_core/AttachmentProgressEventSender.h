#pragma once

#include <QtGlobal>

class TcpConnectionList;

// How far an attachment's file has come, sent to the connections of the list that have
// completed their handshake.
namespace attachment_progress_event_sender {

void sendAttachmentUploadProgress(const TcpConnectionList& connections, qint64 attachmentId, qint64 numberOfBytesDone);

} // namespace attachment_progress_event_sender
