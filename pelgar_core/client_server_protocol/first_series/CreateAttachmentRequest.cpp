/*
 * Announces a file by room, message, name and size; the file's bytes are not among the fields.
 */
#include "CreateAttachmentRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

CreateAttachmentRequest::CreateAttachmentRequest()
    : Request(kType)
{
}

CreateAttachmentRequest::CreateAttachmentRequest(
    qint32 requestId, qint64 roomId, qint64 textMessageId, const QString& fileName, qint64 fileSize)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_textMessageId(textMessageId)
    , m_fileName(fileName)
    , m_fileSize(fileSize)
{
}

// The room id has two rows: the first carries it as an Int64 but hides it from the text, the
// second carries no item and only prints it. The items thus run room, message, name, size, while
// the text runs message, room, name, size.
const MessageFields<CreateAttachmentRequest>& CreateAttachmentRequest::fields()
{
    using R = CreateAttachmentRequest;
    // The text names the message before the room.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId", field_text::hidden },
        { &R::m_textMessageId, arg_item::Int64, "m_textMessageId" },
        { &R::m_roomId, arg_item::None, "m_roomId" },
        { &R::m_fileName, arg_item::String, "m_fileName" },
        { &R::m_fileSize, arg_item::Int64, "m_fileSize" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CreateAttachmentRequest)

} // namespace client_server_protocol
