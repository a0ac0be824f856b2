#pragma once

#include "Response.h"

namespace client_server_protocol {

// The outcome of archiving a room for its sender, or taking it out of the archive.
class SetRoomArchivedResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetRoomArchivedResponse)

    SetRoomArchivedResponse();
    SetRoomArchivedResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
