#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of a report of read text messages.
class SetTextMessagesReadTimestampsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetTextMessagesReadTimestampsResponse)

    SetTextMessagesReadTimestampsResponse();
    SetTextMessagesReadTimestampsResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
