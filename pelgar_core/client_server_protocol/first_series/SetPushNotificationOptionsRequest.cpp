/*
 * Carries a whole record of push-notification options as one argument of the request.
 */
#include "SetPushNotificationOptionsRequest.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

SetPushNotificationOptionsRequest::SetPushNotificationOptionsRequest()
    : Request(kType)
{
}

// The record replaces the stored one, so pass all the options and not just those that changed.
SetPushNotificationOptionsRequest::SetPushNotificationOptionsRequest(
    qint32 requestId, const PushNotificationOptions& pushNotificationOptions)
    : Request(kType, requestId)
    , m_pushNotificationOptions(pushNotificationOptions)
{
}

const MessageFields<SetPushNotificationOptionsRequest>& SetPushNotificationOptionsRequest::fields()
{
    using R = SetPushNotificationOptionsRequest;
    using client_server_protocol_impl::OptionRecordItem;
    // OptionRecordItem treats the record as a single item, so the table needs one entry however
    // many options the record holds. The text comes from the record's own toString().
    static const MessageFields<R> fields(
        {
            { &R::m_pushNotificationOptions, OptionRecordItem<PushNotificationOptions> {},
                "m_pushNotificationOptions.toString()" },
        },
        { .printsNullFlag = false });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(SetPushNotificationOptionsRequest)

} // namespace client_server_protocol
