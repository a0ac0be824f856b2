// The events channel's reading of what its client sends after the upgrade: frame heads of any
// length field, masked payloads, and close payloads with their codes and reasons.
#include "impl/websockets/EventsChannelWorker.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace http_request_processor_impl;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArrayView rest(bytes);
    while (!rest.isEmpty()) {
        const ClientFrameHead head = readClientFrameHead(rest);
        if (!head.isWhole) {
            break;
        }
        // As the channel does: only a payload the bound admits is ever taken whole.
        const qsizetype available = rest.size() - head.size;
        if (head.payloadLength > quint64(EventsChannelWorker::kMaxIncomingFrameBytes)
            || qsizetype(head.payloadLength) > available) {
            rest = rest.sliced(head.size);
            continue;
        }
        const QByteArray payload = unmaskedPayload(rest, head);
        if (payload.size() != qsizetype(head.payloadLength)) {
            __builtin_trap();
        }
        if (head.opCode == 0x8) {
            closePayloadFault(payload);
        }
        rest = rest.sliced(head.size + qsizetype(head.payloadLength));
    }
    return 0;
}
