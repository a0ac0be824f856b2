#pragma once

#include "Response.h"

#include <QByteArray>

namespace client_server_protocol {

// The new web API access token of a user (empty when the user does not exist); it is a
// credential and prints by its size. Travels without its error item.
class RenewWebApiAccessTokenResponse : public Response {
    PELGAR_NETWORK_MESSAGE(RenewWebApiAccessTokenResponse)

    RenewWebApiAccessTokenResponse();
    RenewWebApiAccessTokenResponse(qint32 requestId, const QByteArray& webApiAccessToken);

    QByteArray webApiAccessToken() const { return m_webApiAccessToken; }

private:
    QByteArray m_webApiAccessToken;
};

} // namespace client_server_protocol
