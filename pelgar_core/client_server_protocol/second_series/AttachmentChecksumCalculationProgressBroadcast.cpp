/*
 * Carries a progress count for one attachment as two 64-bit fields. The message holds no total, so
 * a receiver needs the file size from elsewhere to turn the count into a fraction.
 */
#include "AttachmentChecksumCalculationProgressBroadcast.h"

#include "MessageFields.h"

namespace client_server_protocol {

AttachmentChecksumCalculationProgressBroadcast::AttachmentChecksumCalculationProgressBroadcast()
    : NetworkMessage(kType, true)
{
}

// Passes false to NetworkMessage where the default constructor passes true; the other messages
// here that derive directly from it do likewise.
AttachmentChecksumCalculationProgressBroadcast::AttachmentChecksumCalculationProgressBroadcast(
    qint64 attachmentId, qint64 numberOfBytesDone)
    : NetworkMessage(kType, false)
    , m_attachmentId(attachmentId)
    , m_numberOfBytesDone(numberOfBytesDone)
{
}

const MessageFields<AttachmentChecksumCalculationProgressBroadcast>&
AttachmentChecksumCalculationProgressBroadcast::fields()
{
    using R = AttachmentChecksumCalculationProgressBroadcast;
    static const MessageFields<R> fields({
        { &R::m_attachmentId, arg_item::Int64, "m_attachmentId" },
        { &R::m_numberOfBytesDone, arg_item::Int64, "m_numberOfBytesDone" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentChecksumCalculationProgressBroadcast)

} // namespace client_server_protocol
