#pragma once

#include "Response.h"
#include "UserSelfRegistrationError.h"

namespace client_server_protocol {

// How a self-registration ended. Travels without its error item; an undefined outcome reads
// as UnspecifiedError, and the response tells that it was undefined.
class UserSelfRegistrationResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationResponse)

    UserSelfRegistrationResponse();
    UserSelfRegistrationResponse(qint32 requestId, UserSelfRegistrationError userSelfRegistrationError);

    UserSelfRegistrationError userSelfRegistrationError() const { return m_userSelfRegistrationError; }
    // Whether the number read was undefined: userSelfRegistrationError() is then the fallback.
    bool isUserSelfRegistrationErrorUndefined() const { return m_isUserSelfRegistrationErrorUndefined; }

private:
    UserSelfRegistrationError m_userSelfRegistrationError = UserSelfRegistrationError::NoError;
    bool m_isUserSelfRegistrationErrorUndefined = false;
};

} // namespace client_server_protocol
