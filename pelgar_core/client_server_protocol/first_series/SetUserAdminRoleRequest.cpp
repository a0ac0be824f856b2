/*
 * Carries a user id and the wanted administrator state, with one table of fields describing both
 * the argument list and the text.
 */
#include "SetUserAdminRoleRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserAdminRoleRequest::SetUserAdminRoleRequest()
    : Request(kType)
{
}

SetUserAdminRoleRequest::SetUserAdminRoleRequest(qint32 requestId, qint64 userId, bool isAdmin)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_isAdmin(isAdmin)
{
}

const MessageFields<SetUserAdminRoleRequest>& SetUserAdminRoleRequest::fields()
{
    using R = SetUserAdminRoleRequest;
    // The order of the entries is the order of the items in the argument list, so swapping them
    // changes the message format. The request id is left out of the text only.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_isAdmin, arg_item::Bool, "m_isAdmin" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserAdminRoleRequest)

} // namespace client_server_protocol
