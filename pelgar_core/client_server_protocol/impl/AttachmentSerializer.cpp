/*
 * Turns attachments and sets of them into bytes and back. Writing and reading are two lists of the
 * same ten items, matched by position alone, so a change to the order or type of one must be made
 * in the other. The set overloads hand the single-record overloads to the shared list code, which
 * calls them once per item.
 */
#include "AttachmentSerializer.h"

#include "RecordCodec.h"

namespace client_server_protocol {

namespace record_codec = client_server_protocol_impl::record_codec;

bool AttachmentSerializer::fromByteArray(const QByteArray& bytes, Attachment* attachment)
{
    return record_codec::readRecord(bytes, attachment, [](ArgReader& reader) -> std::optional<Attachment> {
        const qint64 attachmentId = reader.readInt64();
        const qint64 textMessageId = reader.readInt64();
        const qint64 roomId = reader.readInt64();
        const qint8 attachmentState = reader.readInt8();
        const QString fileName = reader.readString();
        const qint64 fileSize = reader.readInt64();
        const QByteArray fileChecksum = reader.readByteArray();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        // One check after the last read is enough, since the reader keeps its error; nothing is
        // built from items that failed to read.
        if (reader.hasError()) {
            return std::nullopt;
        }
        return Attachment(attachmentId, textMessageId, roomId, AttachmentState::fromInt(attachmentState), fileName,
            fileSize, fileChecksum, AttachmentProperties::fromByteArray(properties), createdUtcMillis,
            lastModifiedUtcMillis);
    });
}

bool AttachmentSerializer::fromByteArray(const QByteArray& bytes, AttachmentSet* attachments)
{
    // The parameter type in readRecordList picks the single-record overload from the two named
    // here.
    return record_codec::readRecordList<Attachment>(bytes, attachments, &fromByteArray);
}

QByteArray AttachmentSerializer::toByteArray(const Attachment& attachment)
{
    // Empty bytes stand for the null record, which readRecord turns back into a default
    // Attachment.
    if (attachment.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(attachment.attachmentId());
    list.appendInt64(attachment.textMessageId());
    list.appendInt64(attachment.roomId());
    // The state travels as one byte, so its values must stay within qint8, -128 to 127.
    list.appendInt8(qint8(attachment.attachmentState().value()));
    list.appendString(attachment.fileName());
    list.appendInt64(attachment.fileSize());
    list.appendByteArray(attachment.fileChecksum());
    list.appendByteArray(attachment.properties().toByteArray());
    list.appendInt64(attachment.createdUtcMillis());
    list.appendInt64(attachment.lastModifiedUtcMillis());
    return list.toByteArray();
}

QByteArray AttachmentSerializer::toByteArray(const AttachmentSet& attachments)
{
    return record_codec::writeRecordList<Attachment>(attachments, &toByteArray);
}

} // namespace client_server_protocol
