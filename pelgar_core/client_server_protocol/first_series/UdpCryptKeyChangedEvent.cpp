/*
 * Carries a new UDP key as its one field. As an event it answers no request, so it has no request
 * id.
 */
#include "UdpCryptKeyChangedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

UdpCryptKeyChangedEvent::UdpCryptKeyChangedEvent()
    : NetworkMessage(kType, true)
{
}

UdpCryptKeyChangedEvent::UdpCryptKeyChangedEvent(const QByteArray& udpCryptKey)
    : NetworkMessage(kType, false)
    , m_udpCryptKey(udpCryptKey)
{
}

const MessageFields<UdpCryptKeyChangedEvent>& UdpCryptKeyChangedEvent::fields()
{
    using R = UdpCryptKeyChangedEvent;
    // The text function is given the key but yields its size, which keeps the key's bytes out of
    // printed messages.
    static const MessageFields<R> fields({
        { &R::m_udpCryptKey, arg_item::ByteArray, "m_udpCryptKey.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UdpCryptKeyChangedEvent)

} // namespace client_server_protocol
