/*
 * Builds the reply that pairs a user id with that user's list of sessions and describes both for
 * the codec. The error comes from the caller, and the table leaves the error item at its default
 * setting, so a failed request can be answered with its reason.
 */
#include "UserSessionInfosResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

UserSessionInfosResponse::UserSessionInfosResponse()
    : Response(kType)
{
}

UserSessionInfosResponse::UserSessionInfosResponse(
    qint32 requestId, const ResponseError& error, qint64 userId, const UserSessionInfoList& userSessionInfos)
    : Response(kType, requestId, error)
    , m_userId(userId)
    , m_userSessionInfos(userSessionInfos)
{
}

const MessageFields<UserSessionInfosResponse>& UserSessionInfosResponse::fields()
{
    using R = UserSessionInfosResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserSessionInfoSerializer;
    // The list goes through the serializer used for single sessions, here with UserSessionInfoList
    // as its type. A list of three sessions prints as its size, 3, not as three records.
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
        { &R::m_userSessionInfos, codecItem<UserSessionInfoSerializer, UserSessionInfoList>,
            "m_userSessionInfos.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSessionInfosResponse)

} // namespace client_server_protocol
