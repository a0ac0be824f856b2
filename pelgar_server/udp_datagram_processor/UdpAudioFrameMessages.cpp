#include "UdpAudioFrameMessages.h"

#include "NetworkMessage.h"

namespace udp_audio_frame_messages {

std::optional<QByteArray> serializedAudioFrameOf(const client_server_protocol::NetworkMessage& message)
{
    Q_UNUSED(message);
    return std::nullopt;
}

QByteArray audioFrameEventBytes(qint64 senderUserId, qint32 audioChannelId, const QByteArray& serializedAudioFrame)
{
    Q_UNUSED(senderUserId);
    Q_UNUSED(audioChannelId);
    Q_UNUSED(serializedAudioFrame);
    return QByteArray();
}

} // namespace udp_audio_frame_messages
