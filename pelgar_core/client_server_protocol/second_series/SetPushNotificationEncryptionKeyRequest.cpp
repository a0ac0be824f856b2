/*
 * Maps a request that carries an encryption key, and the answer to it, to message items. Each
 * class describes its own items in a fields() table, and the macro after it supplies the remaining
 * message methods.
 */
#include "SetPushNotificationEncryptionKeyRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetPushNotificationEncryptionKeyRequest::SetPushNotificationEncryptionKeyRequest()
    : Request(kType)
{
}

const MessageFields<SetPushNotificationEncryptionKeyRequest>& SetPushNotificationEncryptionKeyRequest::fields()
{
    using R = SetPushNotificationEncryptionKeyRequest;
    // The label and field_text::size belong together: a 32-byte key prints as 32, so the key
    // itself stays out of the text form.
    static const MessageFields<R> fields({
        { &R::m_encryptionKey, arg_item::ByteArray, "m_encryptionKey.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPushNotificationEncryptionKeyRequest)

SetPushNotificationEncryptionKeyResponse::SetPushNotificationEncryptionKeyResponse()
    : Response(kType)
{
}

SetPushNotificationEncryptionKeyResponse::SetPushNotificationEncryptionKeyResponse(
    qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetPushNotificationEncryptionKeyResponse>& SetPushNotificationEncryptionKeyResponse::fields()
{
    using R = SetPushNotificationEncryptionKeyResponse;
    // Empty because the answer adds nothing to what Response already holds.
    static const MessageFields<R> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPushNotificationEncryptionKeyResponse)

} // namespace client_server_protocol
