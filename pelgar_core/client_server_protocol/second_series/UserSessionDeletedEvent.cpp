/*
 * Builds an event that names a session by its id hash alone and describes that hash as one byte
 * array field.
 */
#include "UserSessionDeletedEvent.h"

#include "MessageFields.h"

namespace client_server_protocol {

UserSessionDeletedEvent::UserSessionDeletedEvent()
    : NetworkMessage(kType, true)
{
}

UserSessionDeletedEvent::UserSessionDeletedEvent(const QByteArray& userSessionIdHash)
    : NetworkMessage(kType, false)
    , m_userSessionIdHash(userSessionIdHash)
{
}

// The hash is raw bytes, so its printed form is hex. The table is created on the first call and
// reused afterwards.
const MessageFields<UserSessionDeletedEvent>& UserSessionDeletedEvent::fields()
{
    using R = UserSessionDeletedEvent;
    static const MessageFields<R> fields({
        { &R::m_userSessionIdHash, arg_item::ByteArray, "m_userSessionIdHash", field_text::hex },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserSessionDeletedEvent)

} // namespace client_server_protocol
