#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Asks for the presence of the users the requester may see, narrowed to the listed ones
// when the list is not empty. The ids read back ascending and without repeats.
class PresenceStatusesRequest : public Request {
    PELGAR_NETWORK_MESSAGE(PresenceStatusesRequest)

    PresenceStatusesRequest();

    const QList<qint64>& userIds() const { return m_userIds.list(); }

private:
    FlatSet<qint64> m_userIds;
};

} // namespace client_server_protocol
