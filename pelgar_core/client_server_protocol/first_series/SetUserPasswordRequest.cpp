/*
 * Carries an account id with its current and new passwords, and keeps the passwords themselves out
 * of the text form.
 */
#include "SetUserPasswordRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserPasswordRequest::SetUserPasswordRequest()
    : Request(kType)
{
}

SetUserPasswordRequest::SetUserPasswordRequest(
    qint32 requestId, qint64 userId, const QString& currentPassword, const QString& newPassword)
    : Request(kType, requestId)
    , m_userId(userId)
    , m_currentPassword(currentPassword)
    , m_newPassword(newPassword)
{
}

const MessageFields<SetUserPasswordRequest>& SetUserPasswordRequest::fields()
{
    using R = SetUserPasswordRequest;
    // The items hold the whole passwords, while field_text::size puts only a length in the text:
    // an eight-letter password shows as 8. Keep that formatter on both entries, as the text may
    // end up in logs.
    static const MessageFields<R> fields(
        {
            { &R::m_userId, arg_item::Int64, "m_userId" },
            { &R::m_currentPassword, arg_item::String, "m_currentPassword.length()", field_text::size },
            { &R::m_newPassword, arg_item::String, "m_newPassword.length()", field_text::size },
        },
        { .printsRequestId = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserPasswordRequest)

} // namespace client_server_protocol
