/*
 * Builds the thumbnails request and supplies the table by which its set of user ids travels as one
 * Int64List.
 */
#include "UserThumbnailsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserThumbnailsRequest::UserThumbnailsRequest()
    : Request(kType)
{
}

UserThumbnailsRequest::UserThumbnailsRequest(qint32 requestId, const FlatSet<qint64>& userIds)
    : Request(kType, requestId)
    , m_userIds(userIds)
{
}

const MessageFields<UserThumbnailsRequest>& UserThumbnailsRequest::fields()
{
    using R = UserThumbnailsRequest;
    // The whole set travels, but its printed text is just the size, which stays short for long
    // lists.
    static const MessageFields<R> fields(
        {
            { &R::m_userIds, arg_item::Int64List, "m_userIds.size()", field_text::size },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserThumbnailsRequest)

} // namespace client_server_protocol
