#pragma once

#include "Response.h"
#include "UserSet.h"

namespace client_server_protocol {

// The users asked for by id, in id order. Travels without its error item.
class UsersByUserIdsResponse : public Response {
    PELGAR_NETWORK_MESSAGE(UsersByUserIdsResponse)

    UsersByUserIdsResponse();
    UsersByUserIdsResponse(qint32 requestId, const UserSet& users);

    const UserSet& users() const { return m_users; }

private:
    UserSet m_users;
};

} // namespace client_server_protocol
