/*
 * Describes the end of a screen share by its room alone. The command holds no user id, so the
 * receiver has to know the sender by other means.
 */
#include "NotifyScreenSharingFinishedCommand.h"

#include "MessageFields.h"

namespace client_server_protocol {

NotifyScreenSharingFinishedCommand::NotifyScreenSharingFinishedCommand()
    : NetworkMessage(kType, true)
{
}

const MessageFields<NotifyScreenSharingFinishedCommand>& NotifyScreenSharingFinishedCommand::fields()
{
    using R = NotifyScreenSharingFinishedCommand;
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(NotifyScreenSharingFinishedCommand)

} // namespace client_server_protocol
