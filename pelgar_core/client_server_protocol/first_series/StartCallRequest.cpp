/*
 * Carries the caller's call id, the room and the user to be called, in that order both as items
 * and in the text.
 */
#include "StartCallRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

StartCallRequest::StartCallRequest()
    : Request(kType)
{
}

StartCallRequest::StartCallRequest(qint32 requestId, const QByteArray& callId, qint64 roomId, qint64 calleeUserId)
    : Request(kType, requestId)
    , m_callId(callId)
    , m_roomId(roomId)
    , m_calleeUserId(calleeUserId)
{
}

const MessageFields<StartCallRequest>& StartCallRequest::fields()
{
    using R = StartCallRequest;
    // The call id is arbitrary bytes and may not be printable, so the text shows it as hex digits,
    // two for each byte.
    static const MessageFields<R> fields({
        { &R::m_callId, arg_item::ByteArray, "m_callId", field_text::hex },
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_calleeUserId, arg_item::Int64, "m_calleeUserId" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(StartCallRequest)

} // namespace client_server_protocol
