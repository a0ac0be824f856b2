/*
 * Builds the answer that carries the directory server options. Its value constructor takes the
 * error and the record together, so a refusal also needs a record, for example a default one.
 * Unlike the basic permission answers, it keeps the error item.
 */
#include "DirectoryServerOptionsResponse.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

DirectoryServerOptionsResponse::DirectoryServerOptionsResponse()
    : Response(kType)
{
}

DirectoryServerOptionsResponse::DirectoryServerOptionsResponse(
    qint32 requestId, const ResponseError& error, const DirectoryServerOptions& directoryServerOptions)
    : Response(kType, requestId, error)
    , m_directoryServerOptions(directoryServerOptions)
{
}

const MessageFields<DirectoryServerOptionsResponse>& DirectoryServerOptionsResponse::fields()
{
    using R = DirectoryServerOptionsResponse;
    // The label calls toString() on the record, as the changed event does.
    static const MessageFields<R> fields({
        { &R::m_directoryServerOptions, client_server_protocol_impl::OptionRecordItem<DirectoryServerOptions> {},
            "m_directoryServerOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DirectoryServerOptionsResponse)

} // namespace client_server_protocol
