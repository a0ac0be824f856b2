#pragma once

#include "Request.h"
#include "UserSessionSettings.h"

namespace client_server_protocol {

// Changes the echo settings of the sender's own session. Settings that do not decode are
// logged and held as null settings; the request stays valid.
class SetUserSessionSettingsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserSessionSettingsRequest)

    SetUserSessionSettingsRequest();
    SetUserSessionSettingsRequest(qint32 requestId, const UserSessionSettings& userSessionSettings);

    UserSessionSettings userSessionSettings() const { return m_userSessionSettings; }

private:
    UserSessionSettings m_userSessionSettings;
};

} // namespace client_server_protocol
