/*
 * Describes a request made of a room id and an inclusive range of text message ids. The one field
 * table gives each member's item type and its label in the text form, and the message methods come
 * from the macro at the end.
 */
#include "TextMessageIdToLastModifiedRequest.h"

#include "MessageFields.h"
#include "MessageItems.h"

namespace client_server_protocol {

TextMessageIdToLastModifiedRequest::TextMessageIdToLastModifiedRequest()
    : Request(kType)
{
}

TextMessageIdToLastModifiedRequest::TextMessageIdToLastModifiedRequest(
    qint32 requestId, qint64 roomId, const EntityIdRange& textMessageIdRange)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_textMessageIdRange(textMessageIdRange)
{
}

const MessageFields<TextMessageIdToLastModifiedRequest>& TextMessageIdToLastModifiedRequest::fields()
{
    using R = TextMessageIdToLastModifiedRequest;
    using client_server_protocol_impl::entityIdRangeItems;
    // Built on the first call and shared from then on. The row order is the item order, so moving
    // a row changes the message format.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_textMessageIdRange, entityIdRangeItems, "m_textMessageIdRange.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(TextMessageIdToLastModifiedRequest)

} // namespace client_server_protocol
