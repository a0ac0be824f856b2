#pragma once

#include "Response.h"

#include <QByteArray>
#include <QMap>

namespace client_server_protocol {

// Small picture thumbnails by user id; printed by their count. Travels without its error
// item.
class UserThumbnailsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UserThumbnailsResponse)

    UserThumbnailsResponse();
    UserThumbnailsResponse(qint32 requestId, const QMap<qint64, QByteArray>& userThumbnails);

    const QMap<qint64, QByteArray>& userThumbnails() const { return m_userThumbnails; }

private:
    QMap<qint64, QByteArray> m_userThumbnails;
};

} // namespace client_server_protocol
