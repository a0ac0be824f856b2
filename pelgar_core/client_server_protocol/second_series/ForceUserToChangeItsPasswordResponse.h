#pragma once

#include "Response.h"

#include <QString>

namespace client_server_protocol {

// The temporary password set for the user; printed by its length only.
class ForceUserToChangeItsPasswordResponse : public Response {
    PELGAR_NETWORK_MESSAGE(ForceUserToChangeItsPasswordResponse)

    ForceUserToChangeItsPasswordResponse();
    ForceUserToChangeItsPasswordResponse(
        qint32 requestId, const ResponseError& error, qint64 userId, const QString& newTemporaryPassword);

    qint64 userId() const { return m_userId; }
    QString newTemporaryPassword() const { return m_newTemporaryPassword; }

private:
    qint64 m_userId = 0;
    QString m_newTemporaryPassword;
};

} // namespace client_server_protocol
