#pragma once

#include "Response.h"

#include <QByteArray>

namespace client_server_protocol {

// Checksums over the pictures of the users who share a room with the requester and over
// those of all users, by which a client sees that pictures changed. Travels without its
// error item; the second checksum is empty when absent.
class UserPicturesChecksumResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserPicturesChecksumResponse)

    UserPicturesChecksumResponse();
    UserPicturesChecksumResponse(qint32 requestId, const QByteArray& byMutualRoomsUserPicturesChecksum,
        const QByteArray& allUserPicturesChecksum);

    QByteArray byMutualRoomsUserPicturesChecksum() const { return m_byMutualRoomsUserPicturesChecksum; }
    QByteArray allUserPicturesChecksum() const { return m_allUserPicturesChecksum; }

private:
    QByteArray m_byMutualRoomsUserPicturesChecksum;
    QByteArray m_allUserPicturesChecksum;
};

} // namespace client_server_protocol
