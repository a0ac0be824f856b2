/*
 * Carries one serialized audio frame with its sender's user id and channel id. The frame is an
 * opaque byte array at this level, so its format can change without touching this table.
 */
#include "AudioFrameEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

AudioFrameEvent::AudioFrameEvent()
    : NetworkMessage(kType, true)
{
}

AudioFrameEvent::AudioFrameEvent(qint64 senderUserId, qint32 audioChannelId, const QByteArray& serializedAudioFrame)
    : NetworkMessage(kType, false)
    , m_senderUserId(senderUserId)
    , m_audioChannelId(audioChannelId)
    , m_serializedAudioFrame(serializedAudioFrame)
{
}

const MessageFields<AudioFrameEvent>& AudioFrameEvent::fields()
{
    using R = AudioFrameEvent;
    // The channel id is a 32-bit item, while the user id takes 64 bits.
    static const MessageFields<R> fields({
        { &R::m_senderUserId, arg_item::Int64, "m_senderUserId" },
        { &R::m_audioChannelId, arg_item::Int32, "m_audioChannelId" },
        { &R::m_serializedAudioFrame, arg_item::ByteArray, "m_serializedAudioFrame.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AudioFrameEvent)

} // namespace client_server_protocol
