/*
 * Opens the conversation with the client's version, the address it dialled and the message types
 * it reads. The last two are optional, so fromArgs reads into a prepared start value whose address
 * already has the form meant for clients that send none.
 */
#include "HandshakeRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

HandshakeRequest::HandshakeRequest()
    : Request(kType)
{
}

HandshakeRequest::HandshakeRequest(qint32 requestId, qint32 clientProtocolVersion, const HostPort& pelgarServerHostPort,
    const FlatSet<qint16>& networkMessageTypesSupportedByClient)
    : Request(kType, requestId)
    , m_clientProtocolVersion(clientProtocolVersion)
    , m_pelgarServerHostPort(pelgarServerHostPort)
    , m_networkMessageTypesSupportedByClient(networkMessageTypesSupportedByClient)
{
}

const MessageFields<HandshakeRequest>& HandshakeRequest::fields()
{
    using R = HandshakeRequest;
    // The optionalFrom numbers are places in the list, counted from 1: request id 1, version 2,
    // host 3, port 4, types 5. A new item must go at the end to keep these places.
    static const MessageFields<R> fields(
        {
            { &R::m_clientProtocolVersion, arg_item::Int32, "m_clientProtocolVersion" },
            { &R::m_pelgarServerHostPort, arg_item::HostPortPair, "m_pelgarServerHostPort.toString()",
                field::optionalFrom(3) },
            { &R::m_networkMessageTypesSupportedByClient, arg_item::Int16List, "m_networkMessageTypesSupportedByClient",
                field::optionalFrom(5) },
        },
        { .log = FieldLog::ReaderError });
    return fields;
}

HandshakeRequest HandshakeRequest::fromArgs(const ArgList& args)
{
    // Older clients send no address: theirs is empty but not null.
    HandshakeRequest start;
    // Set before the read, since an absent address leaves the start value as it is.
    start.m_pelgarServerHostPort = HostPort(QString(), 0);
    return fields().read(args, start);
}

PELGAR_NETWORK_MESSAGE_WRITERS(HandshakeRequest)

} // namespace client_server_protocol
