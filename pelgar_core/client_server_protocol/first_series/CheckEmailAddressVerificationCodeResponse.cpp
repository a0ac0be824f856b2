/*
 * Answers a code check with one flag, and has neither a constructor parameter nor an item for an
 * error.
 */
#include "CheckEmailAddressVerificationCodeResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

CheckEmailAddressVerificationCodeResponse::CheckEmailAddressVerificationCodeResponse()
    : Response(kType)
{
}

// The base still wants an error, so it gets an empty one.
CheckEmailAddressVerificationCodeResponse::CheckEmailAddressVerificationCodeResponse(
    qint32 requestId, bool isVerificationCodeValid)
    : Response(kType, requestId, ResponseError())
    , m_isVerificationCodeValid(isVerificationCodeValid)
{
}

const MessageFields<CheckEmailAddressVerificationCodeResponse>& CheckEmailAddressVerificationCodeResponse::fields()
{
    using R = CheckEmailAddressVerificationCodeResponse;
    // With the error item switched off, the flag directly follows the request id. Both ends have
    // to agree on this, or the flag would be looked for one item too far.
    static const MessageFields<R> fields(
        {
            { &R::m_isVerificationCodeValid, arg_item::Bool, "m_isVerificationCodeValid" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(CheckEmailAddressVerificationCodeResponse)

} // namespace client_server_protocol
