#pragma once

#include "Request.h"
#include "UserToImport.h"

#include <QList>

namespace client_server_protocol {

// Creates many user accounts in one step. Prints only how many, so that no password shows.
class ImportUsersRequest : public Request {
    PELGAR_NETWORK_MESSAGE(ImportUsersRequest)

    ImportUsersRequest();
    ImportUsersRequest(qint32 requestId, const QList<UserToImport>& usersToImport);

    QList<UserToImport> usersToImport() const { return m_usersToImport; }

private:
    QList<UserToImport> m_usersToImport;
};

} // namespace client_server_protocol
