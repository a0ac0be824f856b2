/*
 * Builds the event that names a room and the user whose screen sharing ended there, and describes
 * both ids in a shared table.
 */
#include "ScreenSharingFinishedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

ScreenSharingFinishedEvent::ScreenSharingFinishedEvent()
    : NetworkMessage(kType, true)
{
}

// An event derives straight from NetworkMessage and takes no request id. It passes false where the
// default constructor passes true, which keeps a filled event apart from an empty one.
ScreenSharingFinishedEvent::ScreenSharingFinishedEvent(qint64 roomId, qint64 screenPublisherUserId)
    : NetworkMessage(kType, false)
    , m_roomId(roomId)
    , m_screenPublisherUserId(screenPublisherUserId)
{
}

const MessageFields<ScreenSharingFinishedEvent>& ScreenSharingFinishedEvent::fields()
{
    using R = ScreenSharingFinishedEvent;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_screenPublisherUserId, arg_item::Int64, "m_screenPublisherUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ScreenSharingFinishedEvent)

} // namespace client_server_protocol
