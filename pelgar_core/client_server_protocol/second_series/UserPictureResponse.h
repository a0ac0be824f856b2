#pragma once

#include "Response.h"
#include "UserPicture.h"

namespace client_server_protocol {

// Whether a user's picture changed since the client's copy, with the picture when it did.
// Travels without its error item. An undefined status number reads as StatusNotModified,
// and the response tells that it was undefined.
class UserPictureResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserPictureResponse)

    enum Status : qint8 {
        StatusNotFound = 0, // no stored picture; the picture is null
        StatusNotModified = 1, // the client's copy is current; the picture is null
        CreatedOrUpdated = 2, // the picture is included
    };

    UserPictureResponse();
    UserPictureResponse(qint32 requestId, Status status, qint64 userId, const UserPicture& userPicture);

    Status status() const { return m_status; }
    // Whether the number read was undefined: status() is then the fallback.
    bool isStatusUndefined() const { return m_isStatusUndefined; }
    qint64 userId() const { return m_userId; }
    const UserPicture& userPicture() const { return m_userPicture; }

    // A defined number as its status; any other, logged, as StatusNotModified.
    static Status castToStatus(signed char value);
    // The status's name; an undefined one, logged, as its number.
    static QString displayName(Status status);

private:
    Status m_status = StatusNotModified;
    bool m_isStatusUndefined = false;
    qint64 m_userId = 0;
    UserPicture m_userPicture;
};

} // namespace client_server_protocol
