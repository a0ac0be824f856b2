/*
 * Describes the password reset request by a one-field table that names the user.
 */
#include "ForceUserToChangeItsPasswordRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

ForceUserToChangeItsPasswordRequest::ForceUserToChangeItsPasswordRequest()
    : Request(kType)
{
}

const MessageFields<ForceUserToChangeItsPasswordRequest>& ForceUserToChangeItsPasswordRequest::fields()
{
    using R = ForceUserToChangeItsPasswordRequest;
    // The message carries no password; the new one comes back in the response. The option keeps
    // the request id out of the text.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ForceUserToChangeItsPasswordRequest)

} // namespace client_server_protocol
