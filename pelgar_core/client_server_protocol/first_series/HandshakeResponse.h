#pragma once

#include "FlatSet.h"
#include "HostPort.h"
#include "Response.h"

namespace client_server_protocol {

// The server's answer to a handshake: the protocol versions it accepts, where to connect
// instead (null: nowhere else), its identity and the types it reads.
class HandshakeResponse : public Response {
    PELGAR_NETWORK_MESSAGE(HandshakeResponse)

    HandshakeResponse();
    HandshakeResponse(qint32 requestId, const ResponseError& error);
    HandshakeResponse(qint32 requestId, const ResponseError& error, qint16 minProtocolVersionSupportedByServer,
        qint16 maxProtocolVersionSupportedByServer, const HostPort& redirectHostPort, const QByteArray& pelgarServerId,
        const FlatSet<qint16>& networkMessageTypesSupportedByServer);

    qint16 minProtocolVersionSupportedByServer() const { return m_minProtocolVersionSupportedByServer; }
    qint16 maxProtocolVersionSupportedByServer() const { return m_maxProtocolVersionSupportedByServer; }
    HostPort redirectHostPort() const { return m_redirectHostPort; }
    QByteArray pelgarServerId() const { return m_pelgarServerId; }
    const FlatSet<qint16>& networkMessageTypesSupportedByServer() const
    {
        return m_networkMessageTypesSupportedByServer;
    }

private:
    qint16 m_minProtocolVersionSupportedByServer = 0;
    qint16 m_maxProtocolVersionSupportedByServer = 0;
    HostPort m_redirectHostPort;
    QByteArray m_pelgarServerId;
    FlatSet<qint16> m_networkMessageTypesSupportedByServer;
};

} // namespace client_server_protocol
