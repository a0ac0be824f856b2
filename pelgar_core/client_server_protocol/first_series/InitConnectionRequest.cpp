/*
 * Presents an existing session's id as raw bytes, which the server can match to a session it
 * knows.
 */
#include "InitConnectionRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

InitConnectionRequest::InitConnectionRequest()
    : Request(kType)
{
}

InitConnectionRequest::InitConnectionRequest(qint32 requestId, const QByteArray& userSessionId)
    : Request(kType, requestId)
    , m_userSessionId(userSessionId)
{
}

const MessageFields<InitConnectionRequest>& InitConnectionRequest::fields()
{
    using R = InitConnectionRequest;
    // The size option shortens the text only; the ByteArray item still carries the full id.
    static const MessageFields<R> fields({
        { &R::m_userSessionId, arg_item::ByteArray, "m_userSessionId.size()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(InitConnectionRequest)

} // namespace client_server_protocol
