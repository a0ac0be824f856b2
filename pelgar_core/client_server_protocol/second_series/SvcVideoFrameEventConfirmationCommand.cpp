/*
 * Maps the confirmation of a video frame event to two message items: the event's id and the
 * client's time.
 */
#include "SvcVideoFrameEventConfirmationCommand.h"

#include "MessageFields.h"

namespace client_server_protocol {

SvcVideoFrameEventConfirmationCommand::SvcVideoFrameEventConfirmationCommand()
    : NetworkMessage(kType, true)
{
}

const MessageFields<SvcVideoFrameEventConfirmationCommand>& SvcVideoFrameEventConfirmationCommand::fields()
{
    using R = SvcVideoFrameEventConfirmationCommand;
    // Both rows are Int64, so swapping them would compile and exchange id and time unnoticed.
    static const MessageFields<R> fields({
        { &R::m_svcVideoFrameEventId, arg_item::Int64, "m_svcVideoFrameEventId" },
        { &R::m_clientUtcTimestampInMillis, arg_item::Int64, "m_clientUtcTimestampInMillis" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SvcVideoFrameEventConfirmationCommand)

} // namespace client_server_protocol
