/*
 * Builds the request for accounts and supplies the table that sends its user ids as one Int64List
 * item.
 */
#include "UsersByUserIdsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UsersByUserIdsRequest::UsersByUserIdsRequest()
    : Request(kType)
{
}

UsersByUserIdsRequest::UsersByUserIdsRequest(qint32 requestId, const FlatSet<qint64>& userIds)
    : Request(kType, requestId)
    , m_userIds(userIds)
{
}

const MessageFields<UsersByUserIdsRequest>& UsersByUserIdsRequest::fields()
{
    using R = UsersByUserIdsRequest;
    // The static local is built once, on the first call, so the returned reference stays valid.
    static const MessageFields<R> fields({
        { &R::m_userIds, arg_item::Int64List, "m_userIds" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UsersByUserIdsRequest)

} // namespace client_server_protocol
