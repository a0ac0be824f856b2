/*
 * Carries how the clearing ended as a request id and a ResponseError; with an empty table, it does
 * not say how many messages were cleared.
 */
#include "ClearChatHistoryResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

ClearChatHistoryResponse::ClearChatHistoryResponse()
    : Response(kType)
{
}

ClearChatHistoryResponse::ClearChatHistoryResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<ClearChatHistoryResponse>& ClearChatHistoryResponse::fields()
{
    static const MessageFields<ClearChatHistoryResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ClearChatHistoryResponse)

} // namespace client_server_protocol
