#include "AttachmentsRequest.h"

#include "FlatSet.h"
#include "MessageFields.h"

#include <QtEndian>

namespace client_server_protocol {

namespace attachments_request_impl {

constexpr qsizetype kIdSize = sizeof(qint64);

const auto idsToBytes = [](const QList<qint64>& ids) {
    QByteArray bytes(ids.size() * kIdSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        qToLittleEndian<qint64>(ids.at(i), bytes.data() + i * kIdSize);
    }
    return bytes;
};

// Whole 8-byte values only; the list is sized by the bytes that are there.
const auto idsFromBytes = [](const QByteArray& bytes) {
    QList<qint64> ids;
    ids.reserve(bytes.size() / kIdSize);
    for (qsizetype offset = 0; offset + kIdSize <= bytes.size(); offset += kIdSize) {
        ids.append(qFromLittleEndian<qint64>(bytes.constData() + offset));
    }
    return FlatSet<qint64>(ids).list();
};

} // namespace attachments_request_impl

AttachmentsRequest::AttachmentsRequest()
    : Request(kType)
{
}

AttachmentsRequest::AttachmentsRequest(qint32 requestId, const QList<qint64>& attachmentIds)
    : Request(kType, requestId)
    , m_attachmentIds(attachmentIds)
{
}

const MessageFields<AttachmentsRequest>& AttachmentsRequest::fields()
{
    using R = AttachmentsRequest;
    static const MessageFields<R> fields({
        { &R::m_attachmentIds, arg_item::ByteArray, "m_attachmentIds.size()",
            field::encodeBy(attachments_request_impl::idsToBytes),
            field::decodeBy(attachments_request_impl::idsFromBytes), field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AttachmentsRequest)

} // namespace client_server_protocol
