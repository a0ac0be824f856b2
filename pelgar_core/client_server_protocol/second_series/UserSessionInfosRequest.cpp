/*
 * Describes a request whose one field of its own is a 64-bit user id. The id is 0 in a new
 * request, as the constructor takes none.
 */
#include "UserSessionInfosRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserSessionInfosRequest::UserSessionInfosRequest()
    : Request(kType)
{
}

const MessageFields<UserSessionInfosRequest>& UserSessionInfosRequest::fields()
{
    using R = UserSessionInfosRequest;
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSessionInfosRequest)

} // namespace client_server_protocol
