/*
 * Carries a room id, the id of the user who shares the screen and the frame's bytes, and prints
 * the frame by its length.
 */
#include "ScreenVideoFrameEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

ScreenVideoFrameEvent::ScreenVideoFrameEvent()
    : NetworkMessage(kType, true)
{
}

// QByteArray is implicitly shared, so storing it does not copy the frame. Data wrapped by
// QByteArray::fromRawData must therefore outlive the event.
ScreenVideoFrameEvent::ScreenVideoFrameEvent(
    qint64 roomId, qint64 screenPublisherUserId, const QByteArray& screenVideoFrameData)
    : NetworkMessage(kType, false)
    , m_roomId(roomId)
    , m_screenPublisherUserId(screenPublisherUserId)
    , m_screenVideoFrameData(screenVideoFrameData)
{
}

const MessageFields<ScreenVideoFrameEvent>& ScreenVideoFrameEvent::fields()
{
    using R = ScreenVideoFrameEvent;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_screenPublisherUserId, arg_item::Int64, "m_screenPublisherUserId" },
        { &R::m_screenVideoFrameData, arg_item::ByteArray, "m_screenVideoFrameData.length()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ScreenVideoFrameEvent)

} // namespace client_server_protocol
