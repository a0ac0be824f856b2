#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// Ends a call, or declines or cancels its ringing; the call id is the one
// the caller chose, matched byte for byte.
class EndCallRequest : public Request {
    PELGAR_NETWORK_MESSAGE(EndCallRequest)

    EndCallRequest();

    QByteArray callId() const { return m_callId; }

private:
    QByteArray m_callId;
};

} // namespace client_server_protocol
