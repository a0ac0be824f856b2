/*
 * Builds the answer to a replacement of profile fields, in which an error or its absence is all
 * the sender learns.
 */
#include "SetUserProfileFieldsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserProfileFieldsResponse::SetUserProfileFieldsResponse()
    : Response(kType)
{
}

SetUserProfileFieldsResponse::SetUserProfileFieldsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetUserProfileFieldsResponse>& SetUserProfileFieldsResponse::fields()
{
    // The new profile is not sent back, so the table is empty.
    static const MessageFields<SetUserProfileFieldsResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserProfileFieldsResponse)

} // namespace client_server_protocol
