#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Asks for the thumbnails of the listed users' pictures; the web API asks for one avatar so.
class UserThumbnailsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UserThumbnailsRequest)

    UserThumbnailsRequest();
    UserThumbnailsRequest(qint32 requestId, const FlatSet<qint64>& userIds);

    const FlatSet<qint64>& userIds() const { return m_userIds; }

private:
    FlatSet<qint64> m_userIds;
};

} // namespace client_server_protocol
