/*
 * Describes the end-call request by a table with the call id as its one field, built on the first
 * call of fields() and shared afterwards.
 */
#include "EndCallRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

EndCallRequest::EndCallRequest()
    : Request(kType)
{
}

const MessageFields<EndCallRequest>& EndCallRequest::fields()
{
    using R = EndCallRequest;
    // The id is raw bytes, so its text is hexadecimal.
    static const MessageFields<R> fields({
        { &R::m_callId, arg_item::ByteArray, "m_callId", field_text::hex },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(EndCallRequest)

} // namespace client_server_protocol
