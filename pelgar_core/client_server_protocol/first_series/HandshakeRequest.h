#pragma once

#include "FlatSet.h"
#include "HostPort.h"
#include "Request.h"

namespace client_server_protocol {

// A client's first message on a new connection: the protocol version it speaks, the
// address it dialled and the types it reads. The compression mark among the types means
// that it reads compressed payloads.
class HandshakeRequest : public Request {
    PELGAR_NETWORK_MESSAGE(HandshakeRequest)

    HandshakeRequest();
    HandshakeRequest(qint32 requestId, qint32 clientProtocolVersion, const HostPort& pelgarServerHostPort,
        const FlatSet<qint16>& networkMessageTypesSupportedByClient);

    qint32 clientProtocolVersion() const { return m_clientProtocolVersion; }
    HostPort pelgarServerHostPort() const { return m_pelgarServerHostPort; }
    const FlatSet<qint16>& networkMessageTypesSupportedByClient() const
    {
        return m_networkMessageTypesSupportedByClient;
    }

private:
    qint32 m_clientProtocolVersion = 0;
    HostPort m_pelgarServerHostPort;
    FlatSet<qint16> m_networkMessageTypesSupportedByClient;
};

} // namespace client_server_protocol
