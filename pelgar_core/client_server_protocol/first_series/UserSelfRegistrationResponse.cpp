/*
 * Builds the self-registration outcome with a default base error and supplies the one-row table
 * that carries that outcome as an Int8 number.
 */
#include "UserSelfRegistrationResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserSelfRegistrationResponse::UserSelfRegistrationResponse()
    : Response(kType)
{
}

UserSelfRegistrationResponse::UserSelfRegistrationResponse(
    qint32 requestId, UserSelfRegistrationError userSelfRegistrationError)
    : Response(kType, requestId, ResponseError())
    , m_userSelfRegistrationError(userSelfRegistrationError)
{
}

const MessageFields<UserSelfRegistrationResponse>& UserSelfRegistrationResponse::fields()
{
    using R = UserSelfRegistrationResponse;
    // The flag's pointer goes in with the row so that reading can record an undefined number,
    // which the fallback value alone would not show.
    static const MessageFields<R> fields(
        {
            { &R::m_userSelfRegistrationError, arg_item::Int8, "m_userSelfRegistrationError.name()",
                field::undefinedFlag(&R::m_isUserSelfRegistrationErrorUndefined) },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSelfRegistrationResponse)

} // namespace client_server_protocol
