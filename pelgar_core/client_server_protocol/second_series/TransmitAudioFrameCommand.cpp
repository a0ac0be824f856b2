/*
 * Describes a message whose only content is a byte array, passed along without being parsed here.
 */
#include "TransmitAudioFrameCommand.h"

#include "MessageFields.h"

namespace client_server_protocol {

TransmitAudioFrameCommand::TransmitAudioFrameCommand()
    : NetworkMessage(kType, true)
{
}

const MessageFields<TransmitAudioFrameCommand>& TransmitAudioFrameCommand::fields()
{
    using R = TransmitAudioFrameCommand;
    // The text form gives the array's size, so audio bytes stay out of it.
    static const MessageFields<R> fields({
        { &R::m_serializedAudioFrame, arg_item::ByteArray, "m_serializedAudioFrame.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TransmitAudioFrameCommand)

} // namespace client_server_protocol
