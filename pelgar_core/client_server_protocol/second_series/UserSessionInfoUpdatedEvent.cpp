/*
 * Builds an event with one UserSessionInfo, laid out by the same serializer as in
 * UserSessionCreatedEvent, so a change to that codec affects both events.
 */
#include "UserSessionInfoUpdatedEvent.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserSessionInfoSerializer.h"

namespace client_server_protocol {

UserSessionInfoUpdatedEvent::UserSessionInfoUpdatedEvent()
    : NetworkMessage(kType, true)
{
}

// Takes the record as a whole; nothing here tells which of its values changed. The base gets
// false, against true in the default constructor.
UserSessionInfoUpdatedEvent::UserSessionInfoUpdatedEvent(const UserSessionInfo& userSessionInfo)
    : NetworkMessage(kType, false)
    , m_userSessionInfo(userSessionInfo)
{
}

const MessageFields<UserSessionInfoUpdatedEvent>& UserSessionInfoUpdatedEvent::fields()
{
    using R = UserSessionInfoUpdatedEvent;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserSessionInfoSerializer;
    // The returned reference stays valid after the call because the table is static.
    static const MessageFields<R> fields({
        { &R::m_userSessionInfo, codecItem<UserSessionInfoSerializer, UserSessionInfo>, "m_userSessionInfo" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSessionInfoUpdatedEvent)

} // namespace client_server_protocol
