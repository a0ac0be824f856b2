/*
 * Carries a user id and the time, in UTC milliseconds, at which the client's copy of that user's
 * picture was last modified.
 */
#include "UserPictureRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserPictureRequest::UserPictureRequest()
    : Request(kType)
{
}

UserPictureRequest::UserPictureRequest(qint32 requestId, qint64 userId, qint64 userPictureLastModifiedUtcMillis)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_userPictureLastModifiedUtcMillis(userPictureLastModifiedUtcMillis)
{
}

const MessageFields<UserPictureRequest>& UserPictureRequest::fields()
{
    using R = UserPictureRequest;
    // Both items are Int64, so a swap of the rows on one side would still read, with id and time
    // exchanged.
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
        { &R::m_userPictureLastModifiedUtcMillis, arg_item::Int64, "m_userPictureLastModifiedUtcMillis" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserPictureRequest)

} // namespace client_server_protocol
