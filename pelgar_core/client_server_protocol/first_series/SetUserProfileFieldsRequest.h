#pragma once

#include "Request.h"
#include "UserProperties.h"

namespace client_server_protocol {

// Replaces every profile field of a user account. Empty profile bytes clear them all; bytes
// that are no profile fail the request.
class SetUserProfileFieldsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetUserProfileFieldsRequest)

    SetUserProfileFieldsRequest();
    SetUserProfileFieldsRequest(qint32 requestId, qint64 userId, const UserProperties& userProfileFields);

    qint64 userId() const { return m_userId; }
    const UserProperties& userProfileFields() const { return m_userProfileFields; }

private:
    qint64 m_userId = 0;
    UserProperties m_userProfileFields;
};

} // namespace client_server_protocol
