#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the pages of the text messages of one room, of the given size.
class TextMessagePagesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TextMessagePagesRequest)

    static constexpr qint32 kDefaultTextMessagesPerPage = 10;

    TextMessagePagesRequest();
    TextMessagePagesRequest(qint32 requestId, qint64 roomId, qint32 textMessagesPerPage);

    qint64 roomId() const { return m_roomId; }
    qint32 textMessagesPerPage() const { return m_textMessagesPerPage; }

private:
    qint64 m_roomId = 0;
    qint32 m_textMessagesPerPage = 0;
};

} // namespace client_server_protocol
