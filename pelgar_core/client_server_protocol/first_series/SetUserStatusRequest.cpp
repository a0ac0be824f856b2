/*
 * Carries an account id and the status it is to get, and remembers whether the status number
 * received was a defined one.
 */
#include "SetUserStatusRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserStatusRequest::SetUserStatusRequest()
    : Request(kType)
{
}

SetUserStatusRequest::SetUserStatusRequest(qint32 requestId, qint64 userId, UserStatus userStatus)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_userStatus(userStatus)
{
}

const MessageFields<SetUserStatusRequest>& SetUserStatusRequest::fields()
{
    using R = SetUserStatusRequest;
    // The status travels as an Int8. The flag is needed because an undefined number reads as
    // Suspended, which looks the same as a real Suspended. It is not an item of its own.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_userStatus, arg_item::Int8, "m_userStatus.name()",
                field::undefinedFlag(&R::m_isUserStatusUndefined) },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserStatusRequest)

} // namespace client_server_protocol
