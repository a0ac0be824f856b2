#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// An intercom audio frame relayed to a session in a UDP datagram, with the channel that
// the sender's UDP endpoint was given.
class AudioFrameEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(AudioFrameEvent)

    AudioFrameEvent();
    AudioFrameEvent(qint64 senderUserId, qint32 audioChannelId, const QByteArray& serializedAudioFrame);

    qint64 senderUserId() const { return m_senderUserId; }
    qint32 audioChannelId() const { return m_audioChannelId; }
    QByteArray serializedAudioFrame() const { return m_serializedAudioFrame; }

private:
    qint64 m_senderUserId = 0;
    qint32 m_audioChannelId = 0;
    QByteArray m_serializedAudioFrame;
};

} // namespace client_server_protocol
