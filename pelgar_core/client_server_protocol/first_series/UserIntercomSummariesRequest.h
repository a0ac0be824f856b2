#pragma once

#include "Request.h"

namespace client_server_protocol {

// Asks for each user's intercom summary: the rooms in which the user receives or streams
// intercom audio and camera video.
class UserIntercomSummariesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserIntercomSummariesRequest)

    UserIntercomSummariesRequest();
    explicit UserIntercomSummariesRequest(qint32 requestId);
};

} // namespace client_server_protocol
