/*
 * Carries the settings of the sender's session as one byte-array item.
 */
#include "SetUserSessionSettingsRequest.h"

#include "MessageFields.h"

namespace client_server_protocol {

SetUserSessionSettingsRequest::SetUserSessionSettingsRequest()
    : Request(kType)
{
}

SetUserSessionSettingsRequest::SetUserSessionSettingsRequest(
    qint32 requestId, const UserSessionSettings& userSessionSettings)
    : Request(kType, requestId)
    , m_userSessionSettings(userSessionSettings)
{
}

const MessageFields<SetUserSessionSettingsRequest>& SetUserSessionSettingsRequest::fields()
{
    using R = SetUserSessionSettingsRequest;
    // The plain ByteArray item, unlike OptionRecordItem, does not fail the message on bytes that
    // do not decode, so a handler has to expect null settings in a valid request.
    static const MessageFields<R> fields({
        { &R::m_userSessionSettings, arg_item::ByteArray, "m_userSessionSettings.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetUserSessionSettingsRequest)

} // namespace client_server_protocol
