// Any payload from the control server: read it; a message that reads must write bytes that read
// back to the same message, which writes the same bytes again.
#include "FuzzedMessage.h"
#include "pelgar_server_control_protocol/ControlNetworkMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using pelgar_server_control_protocol::NetworkMessage;
    const std::unique_ptr<NetworkMessage> first = fuzzed_message::read<NetworkMessage>(data, size);
    if (!first) {
        return 0;
    }
    const QByteArray written = first->toByteArray();
    const std::unique_ptr<NetworkMessage> second(NetworkMessage::createFromByteArray(written));
    if (!second || second->type() != first->type() || second->toString() != first->toString()) {
        fuzzed_message::fail("what it wrote reads as another message", *first);
    }
    if (second->toByteArray() != written) {
        fuzzed_message::fail("it writes other bytes the second time", *first);
    }
    return 0;
}
