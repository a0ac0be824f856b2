/*
 * Builds the answer to a password reset and describes its two fields, the user and the new
 * temporary password, in a table shared by all instances.
 */
#include "ForceUserToChangeItsPasswordResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

ForceUserToChangeItsPasswordResponse::ForceUserToChangeItsPasswordResponse()
    : Response(kType)
{
}

ForceUserToChangeItsPasswordResponse::ForceUserToChangeItsPasswordResponse(
    qint32 requestId, const ResponseError& error, qint64 userId, const QString& newTemporaryPassword)
    : Response(kType, requestId, error)
    , m_userId(userId)
    , m_newTemporaryPassword(newTemporaryPassword)
{
}

const MessageFields<ForceUserToChangeItsPasswordResponse>& ForceUserToChangeItsPasswordResponse::fields()
{
    using R = ForceUserToChangeItsPasswordResponse;
    // The size option shortens the printed text only: the String item carries the whole password,
    // so a change of this entry must keep the password out of the text.
    static const MessageFields<R> fields({
        { &R::m_userId, arg_item::Int64, "m_userId" },
        { &R::m_newTemporaryPassword, arg_item::String, "m_newTemporaryPassword.length()", field_text::size },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(ForceUserToChangeItsPasswordResponse)

} // namespace client_server_protocol
