#pragma once

#include "Response.h"

namespace client_server_protocol {

// Whether the code matches the one sent for the user name and address. Travels without its
// error item.
class CheckEmailAddressVerificationCodeResponse : public Response {
    PELGAR_NETWORK_MESSAGE(CheckEmailAddressVerificationCodeResponse)

    CheckEmailAddressVerificationCodeResponse();
    CheckEmailAddressVerificationCodeResponse(qint32 requestId, bool isVerificationCodeValid);

    bool isVerificationCodeValid() const { return m_isVerificationCodeValid; }

private:
    bool m_isVerificationCodeValid = false;
};

} // namespace client_server_protocol
