#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a change of the session's settings.
class SetUserSessionSettingsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserSessionSettingsResponse)

    SetUserSessionSettingsResponse();
    SetUserSessionSettingsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
