/*
 * Describes the one field of the request, a set of user ids that travels as an Int64 list and is
 * marked optional in the field table.
 */
#include "PresenceStatusesRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

PresenceStatusesRequest::PresenceStatusesRequest()
    : Request(kType)
{
}

const MessageFields<PresenceStatusesRequest>& PresenceStatusesRequest::fields()
{
    using R = PresenceStatusesRequest;
    static const MessageFields<R> fields({
        { &R::m_userIds, arg_item::Int64List, "m_userIds", field::optionalFrom(2) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PresenceStatusesRequest)

} // namespace client_server_protocol
