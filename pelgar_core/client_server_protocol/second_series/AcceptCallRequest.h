#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// Accepts a ringing call for the sending session; the call id is the one
// the caller chose, matched byte for byte.
class AcceptCallRequest : public Request {
    PELGAR_NETWORK_MESSAGE(AcceptCallRequest)

    AcceptCallRequest();

    QByteArray callId() const { return m_callId; }

private:
    QByteArray m_callId;
};

} // namespace client_server_protocol
