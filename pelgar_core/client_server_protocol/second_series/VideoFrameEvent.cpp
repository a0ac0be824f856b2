/*
 * Builds an event that joins an encoded frame to the id of the user who sent it. VideoFrameItem
 * handles the frame, while the sender id is a plain 64-bit field listed before it.
 */
#include "VideoFrameEvent.h"

#include "MediaFrameItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

// Leaves the sender id at 0 and the frame default-constructed.
VideoFrameEvent::VideoFrameEvent()
    : NetworkMessage(kType, true)
{
}

VideoFrameEvent::VideoFrameEvent(qint64 senderUserId, const PelgarVideoFrame& videoFrame)
    : NetworkMessage(kType, false)
    , m_senderUserId(senderUserId)
    , m_videoFrame(videoFrame)
{
}

const MessageFields<VideoFrameEvent>& VideoFrameEvent::fields()
{
    using R = VideoFrameEvent;
    static const MessageFields<R> fields({
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
        { &R::m_videoFrame, client_server_protocol_impl::VideoFrameItem {}, "m_videoFrame.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(VideoFrameEvent)

} // namespace client_server_protocol
