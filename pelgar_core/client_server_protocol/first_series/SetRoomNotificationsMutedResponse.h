#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of muting or unmuting a room's notifications for its sender.
class SetRoomNotificationsMutedResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetRoomNotificationsMutedResponse)

    SetRoomNotificationsMutedResponse();
    SetRoomNotificationsMutedResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
