/*
 * Describes a response with an empty field table: the class adds nothing of its own to the request
 * id and error that it hands to Response.
 */
#include "AcceptCallResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

AcceptCallResponse::AcceptCallResponse()
    : Response(kType)
{
}

AcceptCallResponse::AcceptCallResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<AcceptCallResponse>& AcceptCallResponse::fields()
{
    using R = AcceptCallResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AcceptCallResponse)

} // namespace client_server_protocol
