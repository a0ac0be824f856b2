/*
 * Reads and writes a request whose last item, the page size, may be missing. The three conversions
 * go through one field table, and fromArgs also supplies the default.
 */
#include "AttachmentPagesRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentPagesRequest::AttachmentPagesRequest()
    : Request(kType)
{
}

AttachmentPagesRequest::AttachmentPagesRequest(qint32 requestId, qint64 roomId, qint32 attachmentsPerPage)
    : Request(kType, requestId)
    , m_roomId(roomId)
    , m_attachmentsPerPage(attachmentsPerPage)
{
}

const MessageFields<AttachmentPagesRequest>& AttachmentPagesRequest::fields()
{
    using R = AttachmentPagesRequest;
    // Three items are the request id, the room id and the page size: 7, 42, 25 reads a page size
    // of 25, while 7, 42 leaves the starting value.
    static const MessageFields<R> fields({
        { &R::m_roomId, arg_item::Int64, "m_roomId" },
        { &R::m_attachmentsPerPage, arg_item::Int32, "m_attachmentsPerPage", field::optionalWithExactly(3) },
    });
    return fields;
}

AttachmentPagesRequest AttachmentPagesRequest::fromArgs(const ArgList& args)
{
    // Without its page size a request gets the server's.
    AttachmentPagesRequest start;
    // The member itself starts at 0, so without this line a list lacking the item would yield
    // pages of 0.
    start.m_attachmentsPerPage = kDefaultAttachmentsPerPage;
    return fields().read(args, start);
}

ArgList AttachmentPagesRequest::toArgs() const
{
    return fields().toArgs(*this);
}

QString AttachmentPagesRequest::toString() const
{
    return fields().toString(*this);
}

} // namespace client_server_protocol
