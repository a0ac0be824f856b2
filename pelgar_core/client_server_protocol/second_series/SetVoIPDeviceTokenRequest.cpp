/*
 * Maps a request with a device token, and the answer to it, to message items. The token is a
 * single string item, and the answer has a table without rows.
 */
#include "SetVoIPDeviceTokenRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetVoIPDeviceTokenRequest::SetVoIPDeviceTokenRequest()
    : Request(kType)
{
}

const MessageFields<SetVoIPDeviceTokenRequest>& SetVoIPDeviceTokenRequest::fields()
{
    using R = SetVoIPDeviceTokenRequest;
    // field_text::size keeps the token out of the text form: a token of 64 characters prints as
    // 64.
    static const MessageFields<R> fields({
        { &R::m_voIPDeviceToken, arg_item::String, "m_voIPDeviceToken.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetVoIPDeviceTokenRequest)

SetVoIPDeviceTokenResponse::SetVoIPDeviceTokenResponse()
    : Response(kType)
{
}

SetVoIPDeviceTokenResponse::SetVoIPDeviceTokenResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetVoIPDeviceTokenResponse>& SetVoIPDeviceTokenResponse::fields()
{
    using R = SetVoIPDeviceTokenResponse;
    // The token is not sent back; the answer has only its request id and error.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetVoIPDeviceTokenResponse)

} // namespace client_server_protocol
