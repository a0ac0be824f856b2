#pragma once

#include "Request.h"

#include <QString>

namespace client_server_protocol {

// Finds the users that match a phrase.
class SearchUserRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SearchUserRequest)

    SearchUserRequest();

    QString searchPhrase() const { return m_searchPhrase; }

private:
    QString m_searchPhrase;
};

} // namespace client_server_protocol
