#pragma once

#include "Request.h"

namespace client_server_protocol {

// Whether the user is idle at the sending client; it applies to the sender's session only.
class SetIdleStateRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetIdleStateRequest)

    SetIdleStateRequest();
    SetIdleStateRequest(qint32 requestId, bool isIdleState);

    bool isIdleState() const { return m_isIdleState; }

private:
    bool m_isIdleState = false;
};

} // namespace client_server_protocol
