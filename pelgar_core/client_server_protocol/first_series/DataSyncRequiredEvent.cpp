/*
 * Sends a bare signal: the field table is empty, so the message says everything by its type.
 */
#include "DataSyncRequiredEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

// Pass false for an event to send; the default is a null one.
DataSyncRequiredEvent::DataSyncRequiredEvent(bool isNull)
    : NetworkMessage(kType, isNull)
{
}

const MessageFields<DataSyncRequiredEvent>& DataSyncRequiredEvent::fields()
{
    static const MessageFields<DataSyncRequiredEvent> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DataSyncRequiredEvent)

} // namespace client_server_protocol
