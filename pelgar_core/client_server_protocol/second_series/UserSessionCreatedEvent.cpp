/*
 * Builds an event around one UserSessionInfo and names the codec for it, so the record's layout is
 * left to UserSessionInfoSerializer.
 */
#include "UserSessionCreatedEvent.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserSessionInfoSerializer.h"

namespace client_server_protocol {

UserSessionCreatedEvent::UserSessionCreatedEvent()
    : NetworkMessage(kType, true)
{
}

// Passes false to the base where the default constructor passes true; a new constructor that fills
// in the record has to keep this difference.
UserSessionCreatedEvent::UserSessionCreatedEvent(const UserSessionInfo& userSessionInfo)
    : NetworkMessage(kType, false)
    , m_userSessionInfo(userSessionInfo)
{
}

const MessageFields<UserSessionCreatedEvent>& UserSessionCreatedEvent::fields()
{
    using R = UserSessionCreatedEvent;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserSessionInfoSerializer;
    // One table for all instances, holding a pointer to the member and not a session's data.
    static const MessageFields<R> fields({
        { &R::m_userSessionInfo, codecItem<UserSessionInfoSerializer, UserSessionInfo>, "m_userSessionInfo" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSessionCreatedEvent)

} // namespace client_server_protocol
