/*
 * Carries one string behind the request id, listed in a field table that the reader and writers of
 * the closing macro work from.
 */
#include "IsUserNameAvailableRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

IsUserNameAvailableRequest::IsUserNameAvailableRequest()
    : Request(kType)
{
}

IsUserNameAvailableRequest::IsUserNameAvailableRequest(qint32 requestId, const QString& userName)
    : Request(kType, requestId)
    , m_userName(userName)
{
}

const MessageFields<IsUserNameAvailableRequest>& IsUserNameAvailableRequest::fields()
{
    using R = IsUserNameAvailableRequest;
    // Built on the first call and shared afterwards. The flag keeps the request id out of the
    // printed text.
    static const MessageFields<R> fields(
        {
            { &R::m_userName, arg_item::String, "m_userName" },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(IsUserNameAvailableRequest)

} // namespace client_server_protocol
