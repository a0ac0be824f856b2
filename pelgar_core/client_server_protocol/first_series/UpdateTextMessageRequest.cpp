/*
 * Carries the new content of a text message together with two flags for type and markup numbers
 * that are not defined. Reading takes two steps: the table decodes the numbers unchecked, then
 * fromArgs checks them and sets the flags. The flags are not in the table, so they never travel; a
 * request built by the constructor with values has both false.
 */
#include "UpdateTextMessageRequest.h"

#include "MessageFields.h"
#include "TextMessageChangeItems.h"

namespace client_server_protocol {

UpdateTextMessageRequest::UpdateTextMessageRequest()
    : Request(kType)
{
}

UpdateTextMessageRequest::UpdateTextMessageRequest(qint32 requestId, qint64 textMessageId,
    TextMessageType textMessageType, TextMarkupType textMarkupType, const QString& text, const QByteArray& properties)
    : Request(kType, requestId)
    , m_textMessageId(textMessageId)
    , m_textMessageType(textMessageType)
    , m_textMarkupType(textMarkupType)
    , m_text(text)
    , m_properties(properties)
{
}

const MessageFields<UpdateTextMessageRequest>& UpdateTextMessageRequest::fields()
{
    using R = UpdateTextMessageRequest;
    using client_server_protocol_impl::uncheckedTextMarkupType;
    using client_server_protocol_impl::uncheckedTextMessageType;
    // The unchecked decoders let an undefined number through to fromArgs. Replacing it here would
    // hide from the later check that it was undefined.
    static const MessageFields<R> fields({
        { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
        { &R::m_textMessageType, arg_item::Int16, "m_textMessageType.name()",
            field::decodeBy(uncheckedTextMessageType) },
        { &R::m_textMarkupType, arg_item::Int8, "m_textMarkupType.name()", field::decodeBy(uncheckedTextMarkupType) },
        { &R::m_text, arg_item::String, "m_text" },
        { &R::m_properties, arg_item::ByteArray, "m_properties.size()", field_text::size },
    });
    return fields;
}

UpdateTextMessageRequest UpdateTextMessageRequest::fromArgs(const ArgList& args)
{
    UpdateTextMessageRequest message = fields().read(args);
    // A list that could not be read gives a null message, which has no numbers to check.
    if (!message.isNull()) {
        // Works on the members in place: an undefined type becomes Regular and an undefined markup
        // TextPlain, each with its flag set.
        client_server_protocol_impl::checkTextMessageKinds(&message.m_textMessageType,
            &message.m_isTextMessageTypeUndefined, &message.m_textMarkupType, &message.m_isTextMarkupTypeUndefined);
    }
    return message;
}

PELGAR_NETWORK_MESSAGE_WRITERS(UpdateTextMessageRequest)

} // namespace client_server_protocol
