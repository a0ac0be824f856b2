#pragma once

#include "AttachmentSet.h"
#include "Response.h"
#include "TextMessageSet.h"

namespace client_server_protocol {

// The newest text messages of a room and their attachments. Travels without its error item;
// its fourth item is a placeholder that is written empty and read as any type.
class LatestTextMessagesInRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(LatestTextMessagesInRoomResponse)

    LatestTextMessagesInRoomResponse();
    LatestTextMessagesInRoomResponse(
        qint32 requestId, qint64 roomId, const TextMessageSet& textMessages, const AttachmentSet& attachments);

    qint64 roomId() const { return m_roomId; }
    const TextMessageSet& textMessages() const { return m_textMessages; }
    const AttachmentSet& attachments() const { return m_attachments; }

private:
    qint64 m_roomId = 0;
    TextMessageSet m_textMessages;
    AttachmentSet m_attachments;
};

} // namespace client_server_protocol
