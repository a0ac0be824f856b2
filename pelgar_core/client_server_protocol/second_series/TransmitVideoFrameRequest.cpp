/*
 * Describes a request that holds one encoded video frame, through a table with a single frame
 * item.
 */
#include "TransmitVideoFrameRequest.h"

#include "MediaFrameItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

TransmitVideoFrameRequest::TransmitVideoFrameRequest()
    : Request(kType)
{
}

const MessageFields<TransmitVideoFrameRequest>& TransmitVideoFrameRequest::fields()
{
    using R = TransmitVideoFrameRequest;
    // VideoFrameItem differs from the item used for scalable frames; the two requests do not share
    // a frame type.
    static const MessageFields<R> fields({
        { &R::m_videoFrame, client_server_protocol_impl::VideoFrameItem {}, "m_videoFrame.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TransmitVideoFrameRequest)

} // namespace client_server_protocol
