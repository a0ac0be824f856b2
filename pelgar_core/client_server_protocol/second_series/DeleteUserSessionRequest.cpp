/*
 * Defines a request that picks a session by the hash of its id.
 */
#include "DeleteUserSessionRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

DeleteUserSessionRequest::DeleteUserSessionRequest()
    : Request(kType)
{
}

const MessageFields<DeleteUserSessionRequest>& DeleteUserSessionRequest::fields()
{
    using R = DeleteUserSessionRequest;
    // The hash is shown as hex, and this table sets its own log option instead of taking the
    // default.
    static const MessageFields<R> fields(
        {
            { &R::m_userSessionIdHash, arg_item::ByteArray, "userSessionIdHash", field_text::hex },
        },
        { .log = FieldLog::ReaderError });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(DeleteUserSessionRequest)

} // namespace client_server_protocol
