#pragma once

#include <QByteArray>

#include <optional>

namespace client_server_protocol {
class NetworkMessage;
}

// The two protocol messages the intercom relay reads and writes, kept apart so that the relay
// itself never depends on their classes.
namespace udp_audio_frame_messages {

// The frame a client sends, when the message is an audio frame command; nothing otherwise.
std::optional<QByteArray> serializedAudioFrameOf(const client_server_protocol::NetworkMessage& message);

// The uncompressed bytes of the audio frame event that carries a relayed frame; empty when
// the event cannot be written.
QByteArray audioFrameEventBytes(qint64 senderUserId, qint32 audioChannelId, const QByteArray& serializedAudioFrame);

} // namespace udp_audio_frame_messages
