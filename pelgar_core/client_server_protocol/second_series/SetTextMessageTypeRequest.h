#pragma once

#include "Request.h"
#include "TextMessageType.h"

namespace client_server_protocol {

// Makes a text message a regular message, an issue or a meeting. An undefined number reads as Regular, and the request
// tells that it was undefined so that it can be refused.
class SetTextMessageTypeRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetTextMessageTypeRequest)

    SetTextMessageTypeRequest();

    qint64 textMessageId() const { return m_textMessageId; }
    TextMessageType textMessageType() const { return m_textMessageType; }
    // Whether the number read was undefined: textMessageType() is then the fallback.
    bool isTextMessageTypeUndefined() const { return m_isTextMessageTypeUndefined; }

private:
    qint64 m_textMessageId = 0;
    TextMessageType m_textMessageType = TextMessageType::Regular;
    bool m_isTextMessageTypeUndefined = false;
};

} // namespace client_server_protocol
