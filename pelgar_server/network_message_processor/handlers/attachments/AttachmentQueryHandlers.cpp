// The requests through which a client keeps its copy of the rooms' attachments in step:
// summary checksums, the pages of a room, the entries of one page, and records by id.
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentIdToLastModifiedRequest.h"
#include "AttachmentIdToLastModifiedResponse.h"
#include "AttachmentPagesRequest.h"
#include "AttachmentPagesResponse.h"
#include "AttachmentSerializer.h"
#include "AttachmentSet.h"
#include "AttachmentSummaryChecksumsRequest.h"
#include "AttachmentSummaryChecksumsResponse.h"
#include "AttachmentsRequest.h"
#include "AttachmentsResponse.h"
#include "Engine.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "EntityPageList.h"
#include "FlatSet.h"
#include "RequestHandlerOf.h"
#include "TextMessageFetchItems.h"
#include "UserToRoomRelationEngine.h"
#include "handlers/SyncAnswerBounds.h"

#include <QMap>

namespace network_message_processor_impl {

using namespace client_server_protocol;

namespace attachment_queries {

// The bytes of attachment records one answer by id carries, as for text messages: the answer
// fits a frame with room to spare, and the client asks again for the rest.
constexpr qint64 kMaxAttachmentsResponseBytes = client_server_protocol_impl::kMaxTextMessagesResponseBytes;
// Allowance per record for its item header on the wire.
constexpr qint64 kAttachmentItemBytes = 16;
// Records by id are read this many at a time, so that reading stops soon after the answer is
// full.
constexpr qsizetype kAttachmentIdsPerRead = 64;

} // namespace attachment_queries

// The summary checksum of each of the requester's rooms over pages of the size asked for.
class AttachmentSummaryChecksumsRequestHandler
    : public RequestHandlerOf<AttachmentSummaryChecksumsRequest, AttachmentSummaryChecksumsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        AttachmentEngine* attachments = engine()->attachmentEngine();
        QMap<qint64, QByteArray> checksums;
        for (const qint64 roomId : engine()->userToRoomRelationEngine()->roomIdsByUserId(userId())) {
            checksums.insert(roomId, attachments->attachmentPagesChecksum(roomId, request().attachmentsPerPage()));
        }
        return reply(checksums);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentSummaryChecksumsRequest)

// The checksummed pages of one room's attachments; a room has few of them next to its
// messages, so they are hashed here. Pages are cut as for messages: the client's size, raised
// where the room would take more pages than one answer carries.
class AttachmentPagesRequestHandler : public RequestHandlerOf<AttachmentPagesRequest, AttachmentPagesResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        const EntityIdToLastModifiedMap map
            = engine()->attachmentEngine()->attachmentIdToLastModifiedByRoomId(request().roomId());
        return reply(request().roomId(),
            map.toEntityPageList(boundedTextMessagesPerPage(request().attachmentsPerPage(), map.size())));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentPagesRequest)

// The id-to-last-modified entries of one range of a room, bounded and only for its readers.
class AttachmentIdToLastModifiedRequestHandler
    : public RequestHandlerOf<AttachmentIdToLastModifiedRequest, AttachmentIdToLastModifiedResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        AttachmentEngine* attachments = engine()->attachmentEngine();
        const SyncEntries answer = readableSyncEntries(engine(), userId(), request().roomId(),
            request().attachmentIdRange(), [attachments](qint64 roomId, const EntityIdRange& range) {
                return attachments->attachmentIdToLastModifiedByRoomIdAndRange(roomId, range);
            });
        return reply(request().roomId(), answer.range, answer.entries);
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentIdToLastModifiedRequest)

// The records asked for by id, ascending; ids without one are left out. A frame can name a
// million ids: the answer stops, before its highest ids, where it would outgrow a frame.
class AttachmentsRequestHandler : public RequestHandlerOf<AttachmentsRequest, AttachmentsResponse> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    Response* handle() override
    {
        using namespace attachment_queries;
        const QList<qint64> ids = FlatSet<qint64>(request().attachmentIds()).list();
        AttachmentEngine* attachments = engine()->attachmentEngine();
        QList<Attachment> found;
        qint64 bytes = 0;
        for (qsizetype first = 0; first < ids.size(); first += kAttachmentIdsPerRead) {
            for (const Attachment& attachment :
                attachments->attachmentsByAttachmentIds(FlatSet<qint64>(ids.mid(first, kAttachmentIdsPerRead)))) {
                bytes += AttachmentSerializer::toByteArray(attachment).size() + kAttachmentItemBytes;
                if (bytes > kMaxAttachmentsResponseBytes) {
                    return reply(AttachmentSet(found));
                }
                found.append(attachment);
            }
        }
        return reply(AttachmentSet(found));
    }
};
PELGAR_REGISTER_REQUEST_HANDLER(AttachmentsRequest)

} // namespace network_message_processor_impl
