/*
 * Carries a single yes or no back to the asker, described by a field table from which the macro's
 * reader and writers work.
 */
#include "IsUserNameAvailableResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

IsUserNameAvailableResponse::IsUserNameAvailableResponse()
    : Response(kType)
{
}

// The error is always a default one, since the table below has no item that could carry another.
IsUserNameAvailableResponse::IsUserNameAvailableResponse(qint32 requestId, bool isUserNameAvailable)
    : Response(kType, requestId, ResponseError())
    , m_isUserNameAvailable(isUserNameAvailable)
{
}

const MessageFields<IsUserNameAvailableResponse>& IsUserNameAvailableResponse::fields()
{
    using R = IsUserNameAvailableResponse;
    static const MessageFields<R> fields(
        {
            { &R::m_isUserNameAvailable, arg_item::Bool, "m_isUserNameAvailable" },
        },
        { .hasErrorItem = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(IsUserNameAvailableResponse)

} // namespace client_server_protocol
