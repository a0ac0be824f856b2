/*
 * Holds its own set of user ids, which comes from the second constructor or from reading the
 * message's fields.
 */
#pragma once

#include "FlatSet.h"
#include "Request.h"

namespace client_server_protocol {

// Asks for user accounts by id.
class UsersByUserIdsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(UsersByUserIdsRequest)

    UsersByUserIdsRequest();
    UsersByUserIdsRequest(qint32 requestId, const FlatSet<qint64>& userIds);

    const FlatSet<qint64>& userIds() const { return m_userIds; }

private:
    FlatSet<qint64> m_userIds;
};

} // namespace client_server_protocol
