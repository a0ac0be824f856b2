/*
 * Declares an event that keeps an options record by value and hands it out by const reference.
 */
#pragma once

#include "NetworkMessage.h"
#include "PushNotificationOptions.h"

namespace client_server_protocol {

// The stored PushNotificationOptions record has changed.
class PushNotificationOptionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(PushNotificationOptionsChangedEvent)

    PushNotificationOptionsChangedEvent();
    // Not explicit, so a PushNotificationOptions converts silently wherever this event is
    // expected.
    PushNotificationOptionsChangedEvent(const PushNotificationOptions& pushNotificationOptions);

    const PushNotificationOptions& pushNotificationOptions() const { return m_pushNotificationOptions; }

private:
    PushNotificationOptions m_pushNotificationOptions;
};

} // namespace client_server_protocol
