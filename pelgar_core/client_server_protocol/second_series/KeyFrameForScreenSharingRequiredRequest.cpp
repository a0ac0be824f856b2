/*
 * Describes the key frame request by a shared table of two Int64 fields. The room alone is not
 * enough here: the request also names the publisher whose screen is meant.
 */
#include "KeyFrameForScreenSharingRequiredRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

KeyFrameForScreenSharingRequiredRequest::KeyFrameForScreenSharingRequiredRequest()
    : Request(kType)
{
}

const MessageFields<KeyFrameForScreenSharingRequiredRequest>& KeyFrameForScreenSharingRequiredRequest::fields()
{
    using R = KeyFrameForScreenSharingRequiredRequest;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_screenPublisherUserId, arg_item::Int64, "m_screenPublisherUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(KeyFrameForScreenSharingRequiredRequest)

} // namespace client_server_protocol
