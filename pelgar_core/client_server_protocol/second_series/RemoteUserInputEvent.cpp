/*
 * Carries a room id, two user ids and a block of input bytes, described by one field table. The
 * one constructor declared makes a null event and takes no values.
 */
#include "RemoteUserInputEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

RemoteUserInputEvent::RemoteUserInputEvent()
    : NetworkMessage(kType, true)
{
}

const MessageFields<RemoteUserInputEvent>& RemoteUserInputEvent::fields()
{
    using R = RemoteUserInputEvent;
    // Twelve bytes of event data print as QByteArray[size=12], so the input itself stays out of
    // the text.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_masterUserId, arg_item::Int64, "m_masterUserId" },
        { &R::m_slaveUserId, arg_item::Int64, "m_slaveUserId" },
        { &R::m_eventData, arg_item::ByteArray, "m_eventData", field_text::by([](const QByteArray& data) {
             return QStringLiteral("QByteArray[size=%1]").arg(data.size());
         }) },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RemoteUserInputEvent)

} // namespace client_server_protocol
