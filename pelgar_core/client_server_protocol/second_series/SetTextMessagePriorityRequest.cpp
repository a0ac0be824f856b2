/*
 * Maps a text message id and a priority to message items, and remembers when the priority number
 * was undefined.
 */
#include "SetTextMessagePriorityRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetTextMessagePriorityRequest::SetTextMessagePriorityRequest()
    : Request(kType)
{
}

const MessageFields<SetTextMessagePriorityRequest>& SetTextMessagePriorityRequest::fields()
{
    using R = SetTextMessagePriorityRequest;
    // The priority travels as an Int8. The flag member is what tells a fallback Normal from a
    // Normal that was really sent.
    static const MessageFields<R> fields(
        {
            { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
            { &R::m_textMessagePriority, arg_item::Int8, "m_textMessagePriority.name()",
                field::undefinedFlag(&R::m_isTextMessagePriorityUndefined) },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetTextMessagePriorityRequest)

} // namespace client_server_protocol
