#pragma once

#include "PresenceStatus.h"
#include "Request.h"

namespace client_server_protocol {

// The presence status that the sender's user chose. An undefined number reads as Undefined,
// and the request tells that it was undefined.
class SetPresenceStatusRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetPresenceStatusRequest)

    SetPresenceStatusRequest();
    SetPresenceStatusRequest(qint32 requestId, PresenceStatus presenceStatus);

    PresenceStatus presenceStatus() const { return m_presenceStatus; }
    // Whether the number read was undefined: presenceStatus() is then the fallback.
    bool isPresenceStatusUndefined() const { return m_isPresenceStatusUndefined; }

private:
    PresenceStatus m_presenceStatus = PresenceStatus::Undefined;
    bool m_isPresenceStatusUndefined = false;
};

} // namespace client_server_protocol
