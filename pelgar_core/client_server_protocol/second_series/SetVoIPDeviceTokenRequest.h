#pragma once

#include "Request.h"
#include "Response.h"

#include <QString>

namespace client_server_protocol {

// A mobile client hands its session the device token for incoming-call pushes.
class SetVoIPDeviceTokenRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetVoIPDeviceTokenRequest)

    SetVoIPDeviceTokenRequest();

    QString voIPDeviceToken() const { return m_voIPDeviceToken; }

private:
    QString m_voIPDeviceToken;
};

// The outcome of setting the device token.
class SetVoIPDeviceTokenResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetVoIPDeviceTokenResponse)

    SetVoIPDeviceTokenResponse();
    SetVoIPDeviceTokenResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
