/*
 * Converts text messages, singly or as a set, to bytes and back. One message becomes ten
 * positional items, read back in the order they were written; a set wraps the bytes of its
 * messages as items of an outer list. Writing a set is bounded by a byte limit, so it may keep
 * only the leading messages, while reading a set takes what the bytes hold.
 */
#include "TextMessageSerializer.h"

#include "RecordCodec.h"

namespace client_server_protocol {

namespace record_codec = client_server_protocol_impl::record_codec;

bool TextMessageSerializer::fromByteArray(const QByteArray& bytes, TextMessage* textMessage)
{
    return record_codec::readRecord(bytes, textMessage, [](ArgReader& reader) -> std::optional<TextMessage> {
        const qint64 textMessageId = reader.readInt64();
        const qint64 userId = reader.readInt64();
        const qint64 roomId = reader.readInt64();
        const qint64 parentTextMessageId = reader.readInt64();
        const qint16 textMessageType = reader.readInt16();
        const qint8 textMarkupType = reader.readInt8();
        const QString text = reader.readString();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        // One check after the reads covers all ten items, so the values must not be used before
        // it; an empty optional is how the lambda reports the failure to readRecord.
        if (reader.hasError()) {
            return std::nullopt;
        }
        return TextMessage(textMessageId, userId, roomId, parentTextMessageId,
            TextMessageType::fromInt(textMessageType), TextMarkupType::fromInt(textMarkupType), text,
            TextMessageProperties::fromByteArray(properties), createdUtcMillis, lastModifiedUtcMillis);
    });
}

bool TextMessageSerializer::fromByteArray(const QByteArray& bytes, TextMessageSet* textMessages)
{
    return record_codec::readRecordList<TextMessage>(bytes, textMessages, &fromByteArray);
}

QByteArray TextMessageSerializer::toByteArray(const TextMessage& textMessage)
{
    if (textMessage.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(textMessage.textMessageId());
    list.appendInt64(textMessage.userId());
    list.appendInt64(textMessage.roomId());
    list.appendInt64(textMessage.parentTextMessageId());
    list.appendInt16(qint16(textMessage.textMessageType().value()));
    list.appendInt8(qint8(textMessage.textMarkupType().value()));
    list.appendString(textMessage.text());
    // The properties travel as their own nested byte form, one item here whatever they hold.
    list.appendByteArray(textMessage.properties().toByteArray());
    list.appendInt64(textMessage.createdUtcMillis());
    list.appendInt64(textMessage.lastModifiedUtcMillis());
    return list.toByteArray();
}

QByteArray TextMessageSerializer::toByteArray(
    const TextMessageSet& textMessages, int maxByteCount, int* serializedCount)
{
    // Assumes that all messages fit; the loop corrects the number only when it stops early.
    if (serializedCount) {
        *serializedCount = int(textMessages.size());
    }
    ArgList list;
    int count = 0;
    for (const TextMessage& textMessage : textMessages) {
        list.appendByteArray(toByteArray(textMessage));
        // Checked after each message, so that the answer needs no second pass.
        if (list.toByteArray().size() > maxByteCount) {
            // The message that crossed the limit is taken out again and the loop ends, so a later,
            // smaller one is not tried. With a limit of 1000 and list sizes of 400, 800 and 1200
            // after three messages, two are kept and the count is 2; if the first is already too
            // large, the count is 0.
            list.removeLast();
            if (serializedCount) {
                *serializedCount = count;
            }
            break;
        }
        ++count;
    }
    return list.toByteArray();
}

} // namespace client_server_protocol
