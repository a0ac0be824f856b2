/*
 * Sends the request id, the outcome and one option record, which a dedicated item type turns to
 * and from bytes.
 */
#include "PushNotificationOptionsResponse.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

PushNotificationOptionsResponse::PushNotificationOptionsResponse()
    : Response(kType)
{
}

// The record is stored whatever the error says, so a caller reporting a failure must still supply
// one.
PushNotificationOptionsResponse::PushNotificationOptionsResponse(
    qint32 requestId, const ResponseError& error, const PushNotificationOptions& pushNotificationOptions)
    : Response(kType, requestId, error)
    , m_pushNotificationOptions(pushNotificationOptions)
{
}

const MessageFields<PushNotificationOptionsResponse>& PushNotificationOptionsResponse::fields()
{
    using R = PushNotificationOptionsResponse;
    using client_server_protocol_impl::OptionRecordItem;
    // The options keep their default here, so the error item travels along with the record.
    static const MessageFields<R> fields({
        { &R::m_pushNotificationOptions, OptionRecordItem<PushNotificationOptions> {},
            "m_pushNotificationOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PushNotificationOptionsResponse)

} // namespace client_server_protocol
