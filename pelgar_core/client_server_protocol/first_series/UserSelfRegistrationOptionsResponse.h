#pragma once

#include "Response.h"
#include "UserSelfRegistrationOptions.h"

namespace client_server_protocol {

// The self-registration options in force. Record bytes that do not decode fail the response; empty ones
// read as the null record.
class UserSelfRegistrationOptionsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationOptionsResponse)

    UserSelfRegistrationOptionsResponse();
    UserSelfRegistrationOptionsResponse(
        qint32 requestId, const ResponseError& error, const UserSelfRegistrationOptions& userSelfRegistrationOptions);

    const UserSelfRegistrationOptions& userSelfRegistrationOptions() const { return m_userSelfRegistrationOptions; }

private:
    UserSelfRegistrationOptions m_userSelfRegistrationOptions;
};

} // namespace client_server_protocol
