/*
 * Builds login outcomes and reads them from item lists. Reading has its own fromArgs, because a
 * list without a user must not look like user 0, so the macro at the end is the writers' one.
 */
#include "LoginResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

LoginResponse::LoginResponse()
    : Response(kType)
{
}

LoginResponse::LoginResponse(qint32 requestId, const LoginResponseStatus& status, const QByteArray& userSessionId,
    qint64 userId, bool isCloudModeEnabled)
    : Response(kType, requestId, ResponseError())
    , m_status(status)
    , m_userSessionId(userSessionId)
    , m_userId(userId)
    , m_isCloudModeEnabled(isCloudModeEnabled)
{
}

// The fields keep their defaults. As the error has no item of its own, the status UnknownError is
// what tells the receiver of the refusal.
LoginResponse::LoginResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<LoginResponse>& LoginResponse::fields()
{
    using R = LoginResponse;
    static const MessageFields<R> fields(
        {
            { &R::m_status, arg_item::Int8, "m_status.name()" },
            { &R::m_userSessionId, arg_item::ByteArray, "m_userSessionId.size()", field_text::size },
            { &R::m_userId, arg_item::Int64, "m_userId", field::optionalFrom(4) },
            { &R::m_isCloudModeEnabled, arg_item::Bool, "m_isCloudModeEnabled", field::optionalFrom(5) },
        },
        { .hasErrorItem = false });
    return fields;
}

LoginResponse LoginResponse::fromArgs(const ArgList& args)
{
    // An older server stops after the session id: no user.
    LoginResponse start;
    // Keeps a missing user apart from the 0 of a refused login.
    start.m_userId = -1;
    return fields().read(args, start);
}

PELGAR_NETWORK_MESSAGE_WRITERS(LoginResponse)

} // namespace client_server_protocol
