#pragma once

#include "Response.h"

namespace client_server_protocol {

// Whether the user name asked about is free. Travels without its error item.
class IsUserNameAvailableResponse : public Response {
    PELGAR_NETWORK_MESSAGE(IsUserNameAvailableResponse)

    IsUserNameAvailableResponse();
    IsUserNameAvailableResponse(qint32 requestId, bool isUserNameAvailable);

    bool isUserNameAvailable() const { return m_isUserNameAvailable; }

private:
    bool m_isUserNameAvailable = false;
};

} // namespace client_server_protocol
