/*
 * Turns a message into its wire payload. The concrete class writes its items through toArgs, then
 * the type and the body's length decide between the plain and the compressed form. Both kind tests
 * answer false here, and Request and Response each override one.
 */
#include "NetworkMessage.h"

#include "ArgList.h"
#include "ByteArrayWriter.h"
#include "MessagePayload.h"

namespace client_server_protocol {

NetworkMessage::NetworkMessage(NetworkMessageType type, bool isNull)
    : m_type(type)
    , m_isNull(isNull)
{
}

NetworkMessage::~NetworkMessage() = default;

bool NetworkMessage::isRequest() const
{
    return false;
}

bool NetworkMessage::isResponse() const
{
    return false;
}

QByteArray NetworkMessage::toByteArray(bool allowCompression) const
{
    const QByteArray body = toArgs().toByteArray();
    QByteArray payload;
    // A body of 256 bytes still goes plain; one of 257 is compressed if its type permits.
    if (allowCompression && m_type.isCompressible() && body.size() > client_server_protocol_impl::kLargestPlainBody) {
        ByteArrayWriter::appendInt16(&payload, NetworkMessageType::NetworkMessageWithCompressedArgsDataMark);
        ByteArrayWriter::appendInt16(&payload, m_type.value());
        client_server_protocol_impl::appendCompressedBody(&payload, body);
        return payload;
    }
    payload.reserve(2 + body.size());
    ByteArrayWriter::appendInt16(&payload, m_type.value());
    payload.append(body);
    return payload;
}

} // namespace client_server_protocol
