#pragma once

#include "Response.h"
#include "User.h"

namespace client_server_protocol {

// The outcome of creating an account, with the account created.
class CreateUserResponse : public Response {
    PELGAR_NETWORK_MESSAGE(CreateUserResponse)

    CreateUserResponse();
    CreateUserResponse(qint32 requestId, const ResponseError& error, const User& createdUser);

    const User& createdUser() const { return m_createdUser; }

private:
    User m_createdUser;
};

} // namespace client_server_protocol
