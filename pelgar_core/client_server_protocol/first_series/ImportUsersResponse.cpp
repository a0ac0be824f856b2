/*
 * Reports one outcome for the whole import, with no result for each account.
 */
#include "ImportUsersResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

ImportUsersResponse::ImportUsersResponse()
    : Response(kType)
{
}

ImportUsersResponse::ImportUsersResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<ImportUsersResponse>& ImportUsersResponse::fields()
{
    // Without rows, only the base's request id and error are carried.
    static const MessageFields<ImportUsersResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ImportUsersResponse)

} // namespace client_server_protocol
