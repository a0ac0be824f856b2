/*
 * Binds the request's one member to a byte array item in a table built on the first fields() call;
 * the id prints as hex.
 */
#include "AcceptCallRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

AcceptCallRequest::AcceptCallRequest()
    : Request(kType)
{
}

const MessageFields<AcceptCallRequest>& AcceptCallRequest::fields()
{
    using R = AcceptCallRequest;
    static const MessageFields<R> fields({
        { &R::m_callId, arg_item::ByteArray, "m_callId", field_text::hex },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(AcceptCallRequest)

} // namespace client_server_protocol
