#pragma once

#include "AttachmentSet.h"
#include "Response.h"
#include "TextMessageSet.h"

#include <QMap>

namespace client_server_protocol {

// A page of a room's messages (under one parent, or in the main thread), every attachment
// of them and the number of replies under each. Travels without its error item.
class TextMessagesInRoomResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TextMessagesInRoomResponse)

    TextMessagesInRoomResponse();
    TextMessagesInRoomResponse(qint32 requestId, qint64 roomId, qint64 parentMessageId,
        const TextMessageSet& textMessages, const AttachmentSet& attachments,
        const QMap<qint64, int>& commentCountByMessageId);

    qint64 roomId() const { return m_roomId; }
    qint64 parentMessageId() const { return m_parentMessageId; }
    const TextMessageSet& textMessages() const { return m_textMessages; }
    const AttachmentSet& attachments() const { return m_attachments; }
    const QMap<qint64, int>& commentCountByMessageId() const { return m_commentCountByMessageId; }

private:
    qint64 m_roomId = 0;
    qint64 m_parentMessageId = 0;
    TextMessageSet m_textMessages;
    AttachmentSet m_attachments;
    QMap<qint64, int> m_commentCountByMessageId;
};

} // namespace client_server_protocol
