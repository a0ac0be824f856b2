#pragma once

#include "Request.h"
#include "UserSelfRegistrationOptions.h"

namespace client_server_protocol {

// Replaces the stored self-registration options by the record it carries. Record bytes that do not decode
// fail the request; empty ones read as the null record. Its text has no null flag.
class SetUserSelfRegistrationOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserSelfRegistrationOptionsRequest)

    SetUserSelfRegistrationOptionsRequest();
    SetUserSelfRegistrationOptionsRequest(
        qint32 requestId, const UserSelfRegistrationOptions& userSelfRegistrationOptions);

    const UserSelfRegistrationOptions& userSelfRegistrationOptions() const { return m_userSelfRegistrationOptions; }

private:
    UserSelfRegistrationOptions m_userSelfRegistrationOptions;
};

} // namespace client_server_protocol
