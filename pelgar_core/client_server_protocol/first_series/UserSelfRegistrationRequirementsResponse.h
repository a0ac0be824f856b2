#pragma once

#include "Response.h"

namespace client_server_protocol {

// Whether self-registration is open and whether it needs a verified e-mail address. Travels
// without its error item.
class UserSelfRegistrationRequirementsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationRequirementsResponse)

    UserSelfRegistrationRequirementsResponse();
    UserSelfRegistrationRequirementsResponse(
        qint32 requestId, bool isUserSelfRegistrationEnabled, bool isEmailVerificationRequired);

    bool isUserSelfRegistrationEnabled() const { return m_isUserSelfRegistrationEnabled; }
    bool isEmailVerificationRequired() const { return m_isEmailVerificationRequired; }

private:
    bool m_isUserSelfRegistrationEnabled = false;
    bool m_isEmailVerificationRequired = false;
};

} // namespace client_server_protocol
