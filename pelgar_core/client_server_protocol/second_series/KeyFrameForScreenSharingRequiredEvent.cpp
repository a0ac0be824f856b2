/*
 * Builds the event that asks for a key frame and describes its single field, the room. The event
 * does not say which user asked.
 */
#include "KeyFrameForScreenSharingRequiredEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

KeyFrameForScreenSharingRequiredEvent::KeyFrameForScreenSharingRequiredEvent()
    : NetworkMessage(kType, true)
{
}

KeyFrameForScreenSharingRequiredEvent::KeyFrameForScreenSharingRequiredEvent(qint64 roomId)
    : NetworkMessage(kType, false)
    , m_roomId(roomId)
{
}

const MessageFields<KeyFrameForScreenSharingRequiredEvent>& KeyFrameForScreenSharingRequiredEvent::fields()
{
    using R = KeyFrameForScreenSharingRequiredEvent;
    // The second argument sets how the null flag is labelled in the text; the room item is not
    // affected by it.
    static const MessageFields<R> fields(
        {
            { &R::m_roomId, arg_item::Int64, "m_roomId" },
        },
        { .nullFlagLabel = "isNull()" });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(KeyFrameForScreenSharingRequiredEvent)

} // namespace client_server_protocol
