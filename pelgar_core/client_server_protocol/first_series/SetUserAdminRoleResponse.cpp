/*
 * Builds the answer to a change of administrator rights, which holds nothing beyond the request id
 * and error kept by Response.
 */
#include "SetUserAdminRoleResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserAdminRoleResponse::SetUserAdminRoleResponse()
    : Response(kType)
{
}

SetUserAdminRoleResponse::SetUserAdminRoleResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetUserAdminRoleResponse>& SetUserAdminRoleResponse::fields()
{
    // No entries, since the outcome is wholly in the base class.
    static const MessageFields<SetUserAdminRoleResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserAdminRoleResponse)

} // namespace client_server_protocol
