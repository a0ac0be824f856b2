#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for the checksums over the users' pictures, with which a client checks its copies.
class UserPicturesChecksumRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserPicturesChecksumRequest)

    UserPicturesChecksumRequest();
    explicit UserPicturesChecksumRequest(qint32 requestId);
};

} // namespace client_server_protocol
