#pragma once

#include "Response.h"
#include "User.h"

#include <QList>

namespace client_server_protocol {

// The users a search found, in the order of the match; printed by their count. Travels
// without its error item.
class SearchUserResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SearchUserResponse)

    SearchUserResponse();
    SearchUserResponse(qint32 requestId, const QList<User>& foundUsers);

    const QList<User>& foundUsers() const { return m_foundUsers; }

private:
    QList<User> m_foundUsers;
};

} // namespace client_server_protocol
