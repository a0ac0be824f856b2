/*
 * Describes a search request with one string field, the phrase; the table's option leaves the
 * request id out of the printed text.
 */
#include "SearchUserRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SearchUserRequest::SearchUserRequest()
    : Request(kType)
{
}

const MessageFields<SearchUserRequest>& SearchUserRequest::fields()
{
    using R = SearchUserRequest;
    static const MessageFields<R> fields(
        {
            { &R::m_searchPhrase, arg_item::String, "m_searchPhrase" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SearchUserRequest)

} // namespace client_server_protocol
