/*
 * Builds the self-registration answer and supplies the table by which its two flags are written,
 * read and printed. The rows point straight at the members, so a new flag needs its own row to
 * travel.
 */
#include "UserSelfRegistrationRequirementsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserSelfRegistrationRequirementsResponse::UserSelfRegistrationRequirementsResponse()
    : Response(kType)
{
}

UserSelfRegistrationRequirementsResponse::UserSelfRegistrationRequirementsResponse(
    qint32 requestId, bool isUserSelfRegistrationEnabled, bool isEmailVerificationRequired)
    : Response(kType, requestId, ResponseError())
    , m_isUserSelfRegistrationEnabled(isUserSelfRegistrationEnabled)
    , m_isEmailVerificationRequired(isEmailVerificationRequired)
{
}

const MessageFields<UserSelfRegistrationRequirementsResponse>& UserSelfRegistrationRequirementsResponse::fields()
{
    using R = UserSelfRegistrationRequirementsResponse;
    // Built on the first call and kept for the program's life, so callers can be given the same
    // reference each time.
    static const MessageFields<R> fields(
        {
            { &R::m_isUserSelfRegistrationEnabled, arg_item::Bool, "m_isUserSelfRegistrationEnabled" },
            { &R::m_isEmailVerificationRequired, arg_item::Bool, "m_isEmailVerificationRequired" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSelfRegistrationRequirementsResponse)

} // namespace client_server_protocol
