/*
 * Builds the answer to a report of read text messages, which carries the request id and the error
 * handed to Response and no items of its own.
 */
#include "SetTextMessagesReadTimestampsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessagesReadTimestampsResponse::SetTextMessagesReadTimestampsResponse()
    : Response(kType)
{
}

SetTextMessagesReadTimestampsResponse::SetTextMessagesReadTimestampsResponse(
    qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetTextMessagesReadTimestampsResponse>& SetTextMessagesReadTimestampsResponse::fields()
{
    // The empty table adds nothing to the base class's part.
    static const MessageFields<SetTextMessagesReadTimestampsResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessagesReadTimestampsResponse)

} // namespace client_server_protocol
