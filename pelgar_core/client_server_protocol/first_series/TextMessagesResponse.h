#pragma once

#include "Response.h"
#include "TextMessageSet.h"

namespace client_server_protocol {

// The text messages asked for by id. Travels without its error item; the messages that would
// take the answer past its byte cap are left out, the highest ids first.
class TextMessagesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(TextMessagesResponse)

    TextMessagesResponse();
    TextMessagesResponse(qint32 requestId, const TextMessageSet& textMessages);

    const TextMessageSet& textMessages() const { return m_textMessages; }

private:
    TextMessageSet m_textMessages;
};

} // namespace client_server_protocol
