/*
 * Maps a text message id and a message type to message items, and remembers when the type number
 * was undefined.
 */
#include "SetTextMessageTypeRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessageTypeRequest::SetTextMessageTypeRequest()
    : Request(kType)
{
}

const MessageFields<SetTextMessageTypeRequest>& SetTextMessageTypeRequest::fields()
{
    using R = SetTextMessageTypeRequest;
    // The type is an Int16 item, so both ends must keep that width. The flag separates a fallback
    // Regular from one that was sent.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
            { &R::m_textMessageType, arg_item::Int16, "m_textMessageType.name()",
                field::undefinedFlag(&R::m_isTextMessageTypeUndefined) },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessageTypeRequest)

} // namespace client_server_protocol
