/*
 * Builds a nudge and describes its room and sender in a shared field table. The default
 * constructor passes true to the base, the one with values passes false, as their messages start
 * out empty and filled.
 */
#include "NudgeEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

NudgeEvent::NudgeEvent()
    : NetworkMessage(kType, true)
{
}

NudgeEvent::NudgeEvent(qint64 roomId, qint64 senderUserId)
    : NetworkMessage(kType, false)
    , m_roomId(roomId)
    , m_senderUserId(senderUserId)
{
}

const MessageFields<NudgeEvent>& NudgeEvent::fields()
{
    using R = NudgeEvent;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(NudgeEvent)

} // namespace client_server_protocol
