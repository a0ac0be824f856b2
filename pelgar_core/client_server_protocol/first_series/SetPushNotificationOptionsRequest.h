#pragma once

#include "PushNotificationOptions.h"
#include "Request.h"

namespace client_server_protocol {

// Replaces the stored push-notification options by the record it carries. Record bytes that do not decode
// fail the request; empty ones read as the null record. Its text has no null flag.
class SetPushNotificationOptionsRequest : public Request {
    PELGAR_NETWORK_MESSAGE(SetPushNotificationOptionsRequest)

    SetPushNotificationOptionsRequest();
    SetPushNotificationOptionsRequest(qint32 requestId, const PushNotificationOptions& pushNotificationOptions);

    const PushNotificationOptions& pushNotificationOptions() const { return m_pushNotificationOptions; }

private:
    PushNotificationOptions m_pushNotificationOptions;
};

} // namespace client_server_protocol
