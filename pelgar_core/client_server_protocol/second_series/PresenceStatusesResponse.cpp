/*
 * Answers a request with a map of users' presence, sent as one field of packed records. Reading
 * takes two steps: the field table decodes the map, then fromArgs() scans the same bytes for
 * status numbers that the map no longer shows.
 */
#include "PresenceStatusesResponse.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "NetworkMessageUtil.h"
#include "PresenceAndIntercomItems.h"

namespace client_server_protocol {

PresenceStatusesResponse::PresenceStatusesResponse()
    : Response(kType)
{
}

PresenceStatusesResponse::PresenceStatusesResponse(
    qint32 requestId, const QMap<qint64, PresenceStatus>& presenceStatuses)
    : Response(kType, requestId, ResponseError())
    , m_presenceStatuses(presenceStatuses)
{
}

const MessageFields<PresenceStatusesResponse>& PresenceStatusesResponse::fields()
{
    using R = PresenceStatusesResponse;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::NetworkMessageUtil;
    using client_server_protocol_impl::presenceStatusesText;
    static const MessageFields<R> fields(
        {
            { &R::m_presenceStatuses, codecItem<NetworkMessageUtil, QMap<qint64, PresenceStatus>>, "m_presenceStatuses",
                field_text::by([](const QMap<qint64, PresenceStatus>& map) { return presenceStatusesText(map); }) },
        },
        { .hasErrorItem = false });
    return fields;
}

PresenceStatusesResponse PresenceStatusesResponse::fromArgs(const ArgList& args)
{
    PresenceStatusesResponse response = fields().read(args);
    QByteArray records;
    // The records are item 1 here, not item 0 as in PresenceStatusChangedEvent, because the
    // request id comes before them. Adding an error item or another field ahead of them would
    // require a new index.
    if (!response.isNull() && args.getByteArray(1, &records)) {
        response.m_hasUndefinedPresenceStatus = client_server_protocol_impl::hasUndefinedPresenceStatus(records);
    }
    return response;
}

PELGAR_NETWORK_MESSAGE_WRITERS(PresenceStatusesResponse)

} // namespace client_server_protocol
