/*
 * Reads a broadcast in two passes. The field table first takes the items as they come, with the
 * two kinds unchecked and the recipients left empty; fromArgs then checks the kinds and decodes
 * the recipients last. Writing and printing need no second pass and use the table alone.
 */
#include "BroadcastTextMessageRequest.h"

#include "MessageFields.h"
#include "TextMessageChangeItems.h"

namespace client_server_protocol {

BroadcastTextMessageRequest::BroadcastTextMessageRequest()
    : Request(kType)
{
}

BroadcastTextMessageRequest::BroadcastTextMessageRequest(qint32 requestId,
    const TextMessageBroadcastRecipients& recipients, TextMessageType textMessageType, TextMarkupType textMarkupType,
    const QString& text, const QByteArray& properties)
    : Request(kType, requestId)
    , m_recipients(recipients)
    , m_textMessageType(textMessageType)
    , m_textMarkupType(textMarkupType)
    , m_text(text)
    , m_properties(properties)
{
}

const MessageFields<BroadcastTextMessageRequest>& BroadcastTextMessageRequest::fields()
{
    using R = BroadcastTextMessageRequest;
    using client_server_protocol_impl::uncheckedTextMarkupType;
    using client_server_protocol_impl::uncheckedTextMessageType;
    // Decoded once the kinds are checked, so that the logs come in the order clients know.
    constexpr auto kDecodedLater = field::decodeBy([](const QByteArray&) { return TextMessageBroadcastRecipients(); });
    // The recipients have to stay the first entry, because fromArgs fetches their bytes again by
    // position. The kinds pass unchecked here so that fromArgs can still tell an undefined number
    // from a defined one.
    static const MessageFields<R> fields({
        { &R::m_recipients, arg_item::ByteArray, "m_recipients.toString()", kDecodedLater },
        { &R::m_textMessageType, arg_item::Int16, "m_textMessageType.name()",
            field::decodeBy(uncheckedTextMessageType) },
        { &R::m_textMarkupType, arg_item::Int8, "m_textMarkupType.name()", field::decodeBy(uncheckedTextMarkupType) },
        { &R::m_text, arg_item::String, "m_text" },
        { &R::m_properties, arg_item::ByteArray, "m_properties.length()", field_text::size },
    });
    return fields;
}

BroadcastTextMessageRequest BroadcastTextMessageRequest::fromArgs(const ArgList& args)
{
    BroadcastTextMessageRequest message = fields().read(args);
    // A list that could not be read gives a null message, which is returned as it is, with no
    // kinds to check and no recipients to decode.
    if (!message.isNull()) {
        // Swaps an undefined number for Regular or TextPlain and sets the matching flag;
        // afterwards the flag is the sole sign that the sender wrote something else.
        client_server_protocol_impl::checkTextMessageKinds(&message.m_textMessageType,
            &message.m_isTextMessageTypeUndefined, &message.m_textMarkupType, &message.m_isTextMarkupTypeUndefined);
        QByteArray recipientBytes;
        // Item 0 is the request id, so the first table entry is item 1. The table's own decoder
        // threw these bytes away.
        args.getByteArray(1, &recipientBytes);
        message.m_recipients = TextMessageBroadcastRecipients::fromByteArray(recipientBytes);
    }
    return message;
}

PELGAR_NETWORK_MESSAGE_WRITERS(BroadcastTextMessageRequest)

} // namespace client_server_protocol
