/*
 * Answers a token renewal with the new token as a single byte-array field.
 */
#include "RenewWebApiAccessTokenResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

RenewWebApiAccessTokenResponse::RenewWebApiAccessTokenResponse()
    : Response(kType)
{
}

RenewWebApiAccessTokenResponse::RenewWebApiAccessTokenResponse(qint32 requestId, const QByteArray& webApiAccessToken)
    : Response(kType, requestId, ResponseError())
    , m_webApiAccessToken(webApiAccessToken)
{
}

const MessageFields<RenewWebApiAccessTokenResponse>& RenewWebApiAccessTokenResponse::fields()
{
    using R = RenewWebApiAccessTokenResponse;
    // The size text keeps the credential out of printed messages; a plain text for this field
    // would expose it. As the error item is off, an error set on this response would not reach the
    // peer.
    static const MessageFields<R> fields(
        {
            { &R::m_webApiAccessToken, arg_item::ByteArray, "m_webApiAccessToken.size()", field_text::size },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(RenewWebApiAccessTokenResponse)

} // namespace client_server_protocol
