#pragma once

#include "Request.h"
#include "Response.h"

#include <QByteArray>

namespace client_server_protocol {

// A mobile client hands its session the key that its push payloads are encrypted with;
// printed by its size only.
class SetPushNotificationEncryptionKeyRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetPushNotificationEncryptionKeyRequest)

    SetPushNotificationEncryptionKeyRequest();

    QByteArray encryptionKey() const { return m_encryptionKey; }

private:
    QByteArray m_encryptionKey;
};

// The outcome of setting the push encryption key.
class SetPushNotificationEncryptionKeyResponse : public Response {
    PELGAR_NETWORK_MESSAGE(SetPushNotificationEncryptionKeyResponse)

    SetPushNotificationEncryptionKeyResponse();
    SetPushNotificationEncryptionKeyResponse(qint32 requestId, const ResponseError& error);
};

} // namespace client_server_protocol
