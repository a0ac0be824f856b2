/*
 * Implements a response that adds nothing to its base: the field table is empty, and only the
 * request id and the error tell how the request ended.
 */
#include "EndCallResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

EndCallResponse::EndCallResponse()
    : Response(kType)
{
}

EndCallResponse::EndCallResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<EndCallResponse>& EndCallResponse::fields()
{
    using R = EndCallResponse;
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(EndCallResponse)

} // namespace client_server_protocol
