/*
 * Announces a user's current picture by wrapping a UserPicture and encoding it with
 * UserPictureSerializer.
 */
#include "UserPictureChangedEvent.h"

#include "CodecItems.h"
#include "MessageFields.h"
#include "UserPictureSerializer.h"

namespace client_server_protocol {

UserPictureChangedEvent::UserPictureChangedEvent()
    : NetworkMessage(kType, true)
{
}

// A deletion uses this constructor too, with an imageless picture, so receivers must check the
// picture before showing it.
UserPictureChangedEvent::UserPictureChangedEvent(const UserPicture& userPicture)
    : NetworkMessage(kType, false)
    , m_userPicture(userPicture)
{
}

const MessageFields<UserPictureChangedEvent>& UserPictureChangedEvent::fields()
{
    using R = UserPictureChangedEvent;
    using client_server_protocol_impl::codecItem;
    using client_server_protocol_impl::UserPictureSerializer;
    static const MessageFields<R> fields({
        { &R::m_userPicture, codecItem<UserPictureSerializer, UserPicture>, "m_userPicture" },
    });
    return fields;
}

PELGAR_NETWORK_MESSAGE_METHODS(UserPictureChangedEvent)

} // namespace client_server_protocol
