#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// Tells a client why something it sent was refused when no response can carry the reason.
class ServerErrorEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(ServerErrorEvent)

    ServerErrorEvent();
    explicit ServerErrorEvent(const QString& explanation);

    QString explanation() const { return m_explanation; }

private:
    QString m_explanation;
};

} // namespace client_server_protocol
