/*
 * Answers a user search with the list of users found, coded as a single field by UserSerializer.
 */
#include "SearchUserResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserSerializer.h"

namespace client_server_protocol {

SearchUserResponse::SearchUserResponse()
    : Response(kType)
{
}

SearchUserResponse::SearchUserResponse(qint32 requestId, const QList<User>& foundUsers)
    : Response(kType, requestId, ResponseError())
    , m_foundUsers(foundUsers)
{
}

const MessageFields<SearchUserResponse>& SearchUserResponse::fields()
{
    using R = SearchUserResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserSerializer;
    // Three found users print as their count, not as three users. No error item travels, so a
    // search without matches is sent as an empty list.
    static const MessageFields<R> fields(
        {
            { &R::m_foundUsers, codecItem<UserSerializer, QList<User>>, "m_foundUsers.size()", field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SearchUserResponse)

} // namespace client_server_protocol
