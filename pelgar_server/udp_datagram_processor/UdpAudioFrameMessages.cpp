/*
 * Translates between protocol messages and the bare serialized frame: one function takes the frame
 * out of an incoming command, the other wraps such bytes in an event.
 */
#include "UdpAudioFrameMessages.h"

#include "AudioFrameEvent.h"
#include "NetworkMessage.h"
#include "NetworkMessageType.h"
#include "TransmitAudioFrameCommand.h"

namespace udp_audio_frame_messages {

using client_server_protocol::NetworkMessageType;

std::optional<QByteArray> serializedAudioFrameOf(const client_server_protocol::NetworkMessage& message)
{
    if (message.type() != NetworkMessageType::TransmitAudioFrameCommand) {
        return std::nullopt;
    }
    // The type check above is what makes this static_cast valid; the cast itself verifies nothing
    // at run time.
    return static_cast<const client_server_protocol::TransmitAudioFrameCommand&>(message).serializedAudioFrame();
}

QByteArray audioFrameEventBytes(qint64 senderUserId, qint32 audioChannelId, const QByteArray& serializedAudioFrame)
{
    return client_server_protocol::AudioFrameEvent(senderUserId, audioChannelId, serializedAudioFrame)
        .toByteArray(false);
}

} // namespace udp_audio_frame_messages
