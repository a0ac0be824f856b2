/*
 * Hands out a payload made ahead, preferring the shared tail; without one, a caller that forbids
 * compression gets an empty array.
 */
#include "PreparedPayload.h"

#include "SharedBodyTail.h"

namespace client_server_protocol {

QByteArray PreparedPayload::preparedPayload(bool allowCompression) const
{
    if (m_tail != nullptr) {
        return m_tail->payload(m_head, allowCompression);
    }
    return allowCompression ? m_compressedPayload : QByteArray();
}

} // namespace client_server_protocol
