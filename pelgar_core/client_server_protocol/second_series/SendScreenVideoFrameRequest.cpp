/*
 * Describes how a room's screen frame travels: a room id, then the frame bytes, both driven by one
 * field table.
 */
#include "SendScreenVideoFrameRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SendScreenVideoFrameRequest::SendScreenVideoFrameRequest()
    : Request(kType)
{
}

const MessageFields<SendScreenVideoFrameRequest>& SendScreenVideoFrameRequest::fields()
{
    using R = SendScreenVideoFrameRequest;
    // The frame is printed as its size, so the text form stays short.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_screenVideoFrameData, arg_item::ByteArray, "m_screenVideoFrameData.length()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SendScreenVideoFrameRequest)

} // namespace client_server_protocol
