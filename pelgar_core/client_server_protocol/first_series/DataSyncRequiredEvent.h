#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// Tells clients that their copy of the server's data is out of date. It reads from any
// list, ignoring its items.
class DataSyncRequiredEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(DataSyncRequiredEvent)

    explicit DataSyncRequiredEvent(bool isNull = true);
};

} // namespace client_server_protocol
