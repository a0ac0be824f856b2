/*
 * Maps a video frame, its sender and the id of the event to message items, in that order.
 */
#include "SvcVideoFrameEvent.h"

#include "MediaFrameItems.h"
#include "MessageFields.h"

namespace client_server_protocol {

SvcVideoFrameEvent::SvcVideoFrameEvent()
    : NetworkMessage(kType, true)
{
}

// Sets all three fields and passes false to the base, unlike the default constructor, which passes
// true and leaves both ids at 0.
SvcVideoFrameEvent::SvcVideoFrameEvent(
    qint64 svcVideoFrameEventId, qint64 senderUserId, const SvcVideoFrame& svcVideoFrame)
    : NetworkMessage(kType, false)
    , m_svcVideoFrameEventId(svcVideoFrameEventId)
    , m_senderUserId(senderUserId)
    , m_svcVideoFrame(svcVideoFrame)
{
}

const MessageFields<SvcVideoFrameEvent>& SvcVideoFrameEvent::fields()
{
    using R = SvcVideoFrameEvent;
    // SvcVideoFrameItem handles the frame as a whole, while the ids are plain Int64 items.
    static const MessageFields<R> fields({
        { &R::m_svcVideoFrameEventId, arg_item::Int64, "m_svcVideoFrameEventId" },
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
        { &R::m_svcVideoFrame, client_server_protocol_impl::SvcVideoFrameItem {}, "m_svcVideoFrame.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SvcVideoFrameEvent)

} // namespace client_server_protocol
