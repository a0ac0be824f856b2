#pragma once

#include "Response.h"

#include <QList>

namespace client_server_protocol {

// The outcome of adding a user to several public rooms: the rooms the user was added to,
// in the order the server chose, as they travel.
class AddUserToPublicRoomsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(AddUserToPublicRoomsResponse)

    AddUserToPublicRoomsResponse();
    AddUserToPublicRoomsResponse(qint32 requestId, const ResponseError& error, const QList<qint64>& userAddedToRoomIds);
    AddUserToPublicRoomsResponse(qint32 requestId, const ResponseError& error);

    QList<qint64> userAddedToRoomIds() const { return m_userAddedToRoomIds; }

private:
    QList<qint64> m_userAddedToRoomIds;
};

} // namespace client_server_protocol
