/*
 * Sends one options record as the only field of the event, coded by OptionRecordItem. The default
 * constructor makes a null event, the other one a non-null event that holds the record given.
 */
#include "PushNotificationOptionsChangedEvent.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

PushNotificationOptionsChangedEvent::PushNotificationOptionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

PushNotificationOptionsChangedEvent::PushNotificationOptionsChangedEvent(
    const PushNotificationOptions& pushNotificationOptions)
    : NetworkMessage(kType, false)
    , m_pushNotificationOptions(pushNotificationOptions)
{
}

const MessageFields<PushNotificationOptionsChangedEvent>& PushNotificationOptionsChangedEvent::fields()
{
    using R = PushNotificationOptionsChangedEvent;
    // Built on the first call and kept for later ones; C++ makes this initialization safe when
    // several threads arrive at once.
    static const MessageFields<R> fields({
        { &R::m_pushNotificationOptions, client_server_protocol_impl::OptionRecordItem<PushNotificationOptions> {},
            "m_pushNotificationOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(PushNotificationOptionsChangedEvent)

} // namespace client_server_protocol
