/*
 * Reports how a text message's deletion ended; the deleted message's id is not repeated, so the
 * request id links the answer to its request.
 */
#include "DeleteTextMessageResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteTextMessageResponse::DeleteTextMessageResponse()
    : Response(kType)
{
}

DeleteTextMessageResponse::DeleteTextMessageResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<DeleteTextMessageResponse>& DeleteTextMessageResponse::fields()
{
    // No rows: the class adds no data to its base.
    static const MessageFields<DeleteTextMessageResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteTextMessageResponse)

} // namespace client_server_protocol
