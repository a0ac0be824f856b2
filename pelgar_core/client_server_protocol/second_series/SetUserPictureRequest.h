#pragma once

#include "Request.h"
#include "Response.h"
#include "UserPictureProperties.h"

#include <QByteArray>

namespace client_server_protocol {

// Stores a new picture for a user; the image prints by its size. The properties item must be
// there, but its bytes are not read.
class SetUserPictureRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserPictureRequest)

    SetUserPictureRequest();

    qint64 userId() const { return m_userId; }
    QByteArray userPictureData() const { return m_userPictureData; }
    UserPictureProperties userPictureProperties() const { return m_userPictureProperties; }

private:
    qint64 m_userId = 0;
    QByteArray m_userPictureData;
    UserPictureProperties m_userPictureProperties;
};

// The outcome of storing a user's picture.
class SetUserPictureResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetUserPictureResponse)

    SetUserPictureResponse();
    SetUserPictureResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
