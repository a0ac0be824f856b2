#pragma once

#include "Request.h"
#include "TextMessagePriority.h"

namespace client_server_protocol {

// Sets a text message's priority. An undefined number reads as Normal, and the request
// tells that it was undefined so that it can be refused.
class SetTextMessagePriorityRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetTextMessagePriorityRequest)

    SetTextMessagePriorityRequest();

    qint64 textMessageId() const { return m_textMessageId; }
    TextMessagePriority textMessagePriority() const { return m_textMessagePriority; }
    // Whether the number read was undefined: textMessagePriority() is then the fallback.
    bool isTextMessagePriorityUndefined() const { return m_isTextMessagePriorityUndefined; }

private:
    qint64 m_textMessageId = 0;
    TextMessagePriority m_textMessagePriority = TextMessagePriority::Normal;
    bool m_isTextMessagePriorityUndefined = false;
};

} // namespace client_server_protocol
