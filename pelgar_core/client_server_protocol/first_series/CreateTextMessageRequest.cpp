/*
 * Carries a new text message with its room, parent, kind and markup, and reads it back in two
 * steps. The table first turns the items into members, and fromArgs then has the type and markup
 * checked together and the result noted in two flags.
 */
#include "CreateTextMessageRequest.h"

#include "MessageFields.h"
#include "TextMessageChangeItems.h"

namespace client_server_protocol {

CreateTextMessageRequest::CreateTextMessageRequest()
    : Request(kType)
{
}

CreateTextMessageRequest::CreateTextMessageRequest(qint32 requestId, qint64 roomId, qint64 parentTextMessageId,
    TextMessageType textMessageType, TextMarkupType textMarkupType, const QString& text, const QByteArray& properties)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_parentTextMessageId(parentTextMessageId)
    , m_textMessageType(textMessageType)
    , m_textMarkupType(textMarkupType)
    , m_text(text)
    , m_properties(properties)
{
}

const MessageFields<CreateTextMessageRequest>& CreateTextMessageRequest::fields()
{
    using R = CreateTextMessageRequest;
    using client_server_protocol_impl::uncheckedTextMarkupType;
    using client_server_protocol_impl::uncheckedTextMessageType;
    // Type and markup use the unchecked decoders, so an undefined number is not settled here but
    // left for fromArgs, which can also set the flags.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_parentTextMessageId, arg_item::Int64, "m_parentTextMessageId" },
        { &R::m_textMessageType, arg_item::Int16, "m_textMessageType.name()",
            field::decodeBy(uncheckedTextMessageType) },
        { &R::m_textMarkupType, arg_item::Int8, "m_textMarkupType.name()", field::decodeBy(uncheckedTextMarkupType) },
        { &R::m_text, arg_item::String, "m_text" },
        { &R::m_properties, arg_item::ByteArray, "m_properties.length()", field_text::size },
    });
    return fields;
}

CreateTextMessageRequest CreateTextMessageRequest::fromArgs(const ArgList& args)
{
    CreateTextMessageRequest message = fields().read(args);
    // A list that could not be read gives a null message, which has no kinds to check.
    if (!message.isNull()) {
        // Takes pointers because it may replace a value as well as set its flag: an undefined type
        // becomes Regular with its flag true.
        client_server_protocol_impl::checkTextMessageKinds(&message.m_textMessageType,
            &message.m_isTextMessageTypeUndefined, &message.m_textMarkupType, &message.m_isTextMarkupTypeUndefined);
    }
    return message;
}

// This macro leaves out fromArgs, which is written by hand above.
PELGAR_NETWORK_MESSAGE_WRITERS(CreateTextMessageRequest)

} // namespace client_server_protocol
