#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// An audio frame of the sender's intercom, opaque to the server; travels in UDP
// datagrams only.
class TransmitAudioFrameCommand : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(TransmitAudioFrameCommand)

    TransmitAudioFrameCommand();

    QByteArray serializedAudioFrame() const { return m_serializedAudioFrame; }

private:
    QByteArray m_serializedAudioFrame;
};

} // namespace client_server_protocol
