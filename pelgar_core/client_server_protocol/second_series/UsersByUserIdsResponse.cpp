/*
 * Builds the reply holding a set of users and describes it as one field without an error item. The
 * member is a UserSet while its codec is chosen for QList<User>, so a change to UserSet must keep
 * it fit for that list codec.
 */
#include "UsersByUserIdsResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserSerializer.h"

namespace client_server_protocol {

UsersByUserIdsResponse::UsersByUserIdsResponse()
    : Response(kType)
{
}

// Takes no error argument; the base receives a default-constructed one.
UsersByUserIdsResponse::UsersByUserIdsResponse(qint32 requestId, const UserSet& users)
    : Response(kType, requestId, ResponseError())
    , m_users(users)
{
}

const MessageFields<UsersByUserIdsResponse>& UsersByUserIdsResponse::fields()
{
    using R = UsersByUserIdsResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserSerializer;
    // A list on the wire; the set orders it by id.
    static const MessageFields<R> fields(
        {
            { &R::m_users, codecItem<UserSerializer, QList<User>>, "m_users" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UsersByUserIdsResponse)

} // namespace client_server_protocol
