/*
 * Builds the answer to a change of session settings from a request id and an error, both held by
 * Response.
 */
#include "SetUserSessionSettingsResponse.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserSessionSettingsResponse::SetUserSessionSettingsResponse()
    : Response(kType)
{
}

SetUserSessionSettingsResponse::SetUserSessionSettingsResponse(qint32 requestId, const ResponseError& error)
    : Response(kType, requestId, error)
{
}

const MessageFields<SetUserSessionSettingsResponse>& SetUserSessionSettingsResponse::fields()
{
    // The settings now in force are not echoed, so there are no entries.
    static const MessageFields<SetUserSessionSettingsResponse> fields({});
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserSessionSettingsResponse)

} // namespace client_server_protocol
