/*
 * Answers a handshake with the accepted version range, a possible redirect, the server's id and
 * the types it reads. The table cleans the redirect while reading, so users of the message need
 * only test it for null.
 */
#include "HandshakeResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

HandshakeResponse::HandshakeResponse()
    : Response(kType)
{
}

// For a failure with nothing more to tell: the versions stay 0, and the redirect, id and types
// stay at their defaults.
HandshakeResponse::HandshakeResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

HandshakeResponse::HandshakeResponse(qint32 requestId, const ResponseError& error,
    qint16 minProtocolVersionSupportedByServer, qint16 maxProtocolVersionSupportedByServer,
    const HostPort& redirectHostPort, const QByteArray& pelgarServerId,
    const FlatSet<qint16>& networkMessageTypesSupportedByServer)
    : Response(kType, requestId, error)
    , m_minProtocolVersionSupportedByServer(minProtocolVersionSupportedByServer)
    , m_maxProtocolVersionSupportedByServer(maxProtocolVersionSupportedByServer)
    , m_redirectHostPort(redirectHostPort)
    , m_pelgarServerId(pelgarServerId)
    , m_networkMessageTypesSupportedByServer(networkMessageTypesSupportedByServer)
{
}

const MessageFields<HandshakeResponse>& HandshakeResponse::fields()
{
    using R = HandshakeResponse;
    // A redirect counts only with a host and a port.
    static const auto validOrNull = [](const HostPort& hostPort) { return hostPort.isValid() ? hostPort : HostPort(); };
    // The optionalFrom numbers count places from 1: request id 1, error 2, lowest version 3,
    // highest 4, redirect host 5, port 6, server id 7, types 8. A redirect with a host but no port
    // passes through validOrNull and becomes null, which means no redirect.
    static const MessageFields<R> fields({
        { &R::m_minProtocolVersionSupportedByServer, arg_item::Int16, "m_minProtocolVersionSupportedByServer" },
        { &R::m_maxProtocolVersionSupportedByServer, arg_item::Int16, "m_maxProtocolVersionSupportedByServer" },
        { &R::m_redirectHostPort, arg_item::HostPortPair, "m_redirectHostPort.toString()",
            field::decodeBy(validOrNull) },
        { &R::m_pelgarServerId, arg_item::ByteArray, "QString(m_pelgarServerId.toHex())", field_text::hex,
            field::optionalFrom(7) },
        { &R::m_networkMessageTypesSupportedByServer, arg_item::Int16List, "m_networkMessageTypesSupportedByServer",
            field::optionalFrom(8) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(HandshakeResponse)

} // namespace client_server_protocol
