/*
 * Reads and writes a request whose sole field, the page size, may be missing. One field table
 * serves reading, writing and printing, and fromArgs puts the default in place before it reads.
 */
#include "AttachmentSummaryChecksumsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentSummaryChecksumsRequest::AttachmentSummaryChecksumsRequest()
    : Request(kType)
{
}

AttachmentSummaryChecksumsRequest::AttachmentSummaryChecksumsRequest(qint32 requestId, qint32 attachmentsPerPage)
    : Request(kType, requestId)
    , m_attachmentsPerPage(attachmentsPerPage)
{
}

const MessageFields<AttachmentSummaryChecksumsRequest>& AttachmentSummaryChecksumsRequest::fields()
{
    using R = AttachmentSummaryChecksumsRequest;
    // Two items are the request id and the page size: 7, 25 reads 25, but both 7 alone and 7, 25,
    // 9 leave the starting value of 10.
    static const MessageFields<R> fields({
        { &R::m_attachmentsPerPage, arg_item::Int32, "m_attachmentsPerPage", field::optionalWithExactly(2) },
    });
    return fields;
}

AttachmentSummaryChecksumsRequest AttachmentSummaryChecksumsRequest::fromArgs(const ArgList& args)
{
    // Without its page size a request gets the server's.
    AttachmentSummaryChecksumsRequest start;
    // Must come before the read, which keeps this value when the item does not count; the member's
    // own 0 would remain otherwise.
    start.m_attachmentsPerPage = kDefaultAttachmentsPerPage;
    return fields().read(args, start);
}

ArgList AttachmentSummaryChecksumsRequest::toArgs() const
{
    return fields().toArgs(*this);
}

QString AttachmentSummaryChecksumsRequest::toString() const
{
    return fields().toString(*this);
}

} // namespace client_server_protocol
