/*
 * Describes an event that carries a whole UserSelfRegistrationOptions record as its one field. Its
 * sole constructor takes no record, so a new event starts with default-constructed options.
 */
#include "UserSelfRegistrationOptionsChangedEvent.h"

#include "MessageFields.h"
#include "ServerAdministrationItems.h"

namespace client_server_protocol {

UserSelfRegistrationOptionsChangedEvent::UserSelfRegistrationOptionsChangedEvent()
    : NetworkMessage(kType, true)
{
}

const MessageFields<UserSelfRegistrationOptionsChangedEvent>& UserSelfRegistrationOptionsChangedEvent::fields()
{
    using R = UserSelfRegistrationOptionsChangedEvent;
    // A function-local static, made once on first use. As fields() is a member, it may take the
    // address of the private record; the label shows that toString() supplies the printed text.
    static const MessageFields<R> fields({
        { &R::m_userSelfRegistrationOptions,
            client_server_protocol_impl::OptionRecordItem<UserSelfRegistrationOptions> {},
            "m_userSelfRegistrationOptions.toString()" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSelfRegistrationOptionsChangedEvent)

} // namespace client_server_protocol
