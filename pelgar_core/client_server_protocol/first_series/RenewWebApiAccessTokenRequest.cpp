/*
 * Builds the request for a web API token and describes its two members in one table that all
 * instances share.
 */
#include "RenewWebApiAccessTokenRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

RenewWebApiAccessTokenRequest::RenewWebApiAccessTokenRequest()
    : Request(kType)
{
}

// Both values are qint64, so swapped arguments would still compile. The expiry is an instant, not
// a duration: 86400000 means 1970-01-02 00:00 UTC.
RenewWebApiAccessTokenRequest::RenewWebApiAccessTokenRequest(
    qint32 requestId, qint64 targetUserId, qint64 expireUtcInMillis)
    : Request(kType, requestId)
    , m_targetUserId(targetUserId)
    , m_expireUtcInMillis(expireUtcInMillis)
{
}

const MessageFields<RenewWebApiAccessTokenRequest>& RenewWebApiAccessTokenRequest::fields()
{
    using R = RenewWebApiAccessTokenRequest;
    static const MessageFields<R> fields({
        { &R::m_targetUserId, arg_item::Int64, "m_targetUserId" },
        { &R::m_expireUtcInMillis, arg_item::Int64, "m_expireUtcInMillis" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RenewWebApiAccessTokenRequest)

} // namespace client_server_protocol
