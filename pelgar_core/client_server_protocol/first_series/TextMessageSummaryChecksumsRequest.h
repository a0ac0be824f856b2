#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for one checksum of the text messages per room of the sender, formed over pages of
// the given size.
class TextMessageSummaryChecksumsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(TextMessageSummaryChecksumsRequest)

    static constexpr qint32 kDefaultTextMessagesPerPage = 10;

    TextMessageSummaryChecksumsRequest();
    TextMessageSummaryChecksumsRequest(qint32 requestId, qint32 textMessagesPerPage);

    qint32 textMessagesPerPage() const { return m_textMessagesPerPage; }

private:
    qint32 m_textMessagesPerPage = 0;
};

} // namespace client_server_protocol
