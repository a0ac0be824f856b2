/*
 * Describes the request as two 64-bit ids, the room first and then the sender; both are 0 in a
 * default-constructed message until something fills them in.
 */
#include "AcceptInviteRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AcceptInviteRequest::AcceptInviteRequest()
    : Request(kType)
{
}

const MessageFields<AcceptInviteRequest>& AcceptInviteRequest::fields()
{
    using R = AcceptInviteRequest;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AcceptInviteRequest)

} // namespace client_server_protocol
