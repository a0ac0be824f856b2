/*
 * Builds the answer that carries the listener's TLS options next to the base class's error, and
 * describes the options as one record item.
 */
#include "ServerSslOptionsResponse.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

ServerSslOptionsResponse::ServerSslOptionsResponse()
    : Response(kType)
{
}

ServerSslOptionsResponse::ServerSslOptionsResponse(
    qint32 requestId, const ResponseError& error, const ServerSslOptions& serverSslOptions)
    : Response(kType, requestId, error)
    , m_serverSslOptions(serverSslOptions)
{
}

const MessageFields<ServerSslOptionsResponse>& ServerSslOptionsResponse::fields()
{
    using R = ServerSslOptionsResponse;
    using client_server_protocol_impl::OptionRecordItem;
    // The error item is kept here, as hasErrorItem is not turned off, so a refusal can reach the
    // client. OptionRecordItem does the decoding, which leaves this class without reading code of
    // its own.
    static const MessageFields<R> fields({
        { &R::m_serverSslOptions, OptionRecordItem<ServerSslOptions> {}, "m_serverSslOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ServerSslOptionsResponse)

} // namespace client_server_protocol
