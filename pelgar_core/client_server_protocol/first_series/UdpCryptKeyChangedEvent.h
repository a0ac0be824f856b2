#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// The session's new key for encrypted UDP datagrams; its text form prints the key's size
// only.
class UdpCryptKeyChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UdpCryptKeyChangedEvent)

    UdpCryptKeyChangedEvent();
    explicit UdpCryptKeyChangedEvent(const QByteArray& udpCryptKey);

    QByteArray udpCryptKey() const { return m_udpCryptKey; }

private:
    QByteArray m_udpCryptKey;
};

} // namespace client_server_protocol
