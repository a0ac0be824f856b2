#pragma once

#include "PresenceStatus.h"
#include "Response.h"

#include <QMap>

namespace client_server_protocol {

// The presence of users by user id. Travels without its error item.
// A status number that is not defined reads as Undefined, and the message tells that one was.
class PresenceStatusesResponse : public Response {
    PELGAR_NETWORK_MESSAGE(PresenceStatusesResponse)

    PresenceStatusesResponse();
    PresenceStatusesResponse(qint32 requestId, const QMap<qint64, PresenceStatus>& presenceStatuses);

    const QMap<qint64, PresenceStatus>& presenceStatuses() const { return m_presenceStatuses; }
    // Whether a status number read was undefined.
    bool hasUndefinedPresenceStatus() const { return m_hasUndefinedPresenceStatus; }

private:
    QMap<qint64, PresenceStatus> m_presenceStatuses;
    bool m_hasUndefinedPresenceStatus = false;
};

} // namespace client_server_protocol
