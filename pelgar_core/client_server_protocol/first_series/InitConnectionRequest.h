#pragma once

#include "Request.h"

#include <QByteArray>

namespace client_server_protocol {

// Attaches a further connection to a session that the client already holds, before any
// login. Its text form prints the session id as its size only: the id is a credential.
class InitConnectionRequest : public Request {
    PELGAR_NETWORK_MESSAGE(InitConnectionRequest)

    InitConnectionRequest();
    InitConnectionRequest(qint32 requestId, const QByteArray& userSessionId);

    QByteArray userSessionId() const { return m_userSessionId; }

private:
    QByteArray m_userSessionId;
};

} // namespace client_server_protocol
