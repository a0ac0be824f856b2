#pragma once

#include <memory>

namespace client_server_protocol {
class NetworkMessage;
}

class OutgoingNetworkMessage;

// A message on its way between a connection and its worker by a queued signal. The last copy
// deletes it, so a message whose receiver is deleted first, or whose thread ends before the
// event is delivered, is freed with the event instead of leaking.
using SharedNetworkMessage = std::shared_ptr<const client_server_protocol::NetworkMessage>;

// One message on its way to any number of connections; see OutgoingNetworkMessage.h.
using SharedOutgoingNetworkMessage = std::shared_ptr<const OutgoingNetworkMessage>;
