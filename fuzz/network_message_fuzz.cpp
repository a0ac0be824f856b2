// Any payload: read it; a message that reads must write bytes that read back to the same
// message, plain and compressed, and clone to the same message.
#include "NetworkMessage.h"

#include "ArgList.h"
#include "FuzzedMessage.h"

namespace {

// Equal as the wire sees them: type, null state and body.
bool sameMessage(const client_server_protocol::NetworkMessage& a, const client_server_protocol::NetworkMessage& b)
{
    return a.type() == b.type() && a.isNull() == b.isNull() && a.toArgs().toByteArray() == b.toArgs().toByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using client_server_protocol::NetworkMessage;
    using fuzzed_message::fail;
    const std::unique_ptr<NetworkMessage> first = fuzzed_message::read<NetworkMessage>(data, size);
    if (!first) {
        return 0;
    }
    const QString text = first->toString();
    for (const bool allowCompression : { false, true }) {
        const std::unique_ptr<NetworkMessage> second(
            NetworkMessage::createFromByteArray(first->toByteArray(allowCompression)));
        if (!second) {
            fail("what it wrote does not read", *first);
        }
        if (!sameMessage(*first, *second)) {
            fail("what it wrote reads as another message", *first);
        }
    }
    const std::unique_ptr<NetworkMessage> clone(first->clone());
    if (!clone || !sameMessage(*first, *clone) || clone->toString() != text) {
        fail("the clone differs", *first);
    }
    return 0;
}
