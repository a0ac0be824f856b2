#pragma once

#include "NetworkMessage.h"
#include "UserPicture.h"

namespace client_server_protocol {

// A user's picture as it now is; after a deletion, one with the user id, no image and zero
// times.
class UserPictureChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UserPictureChangedEvent)

    UserPictureChangedEvent();
    explicit UserPictureChangedEvent(const UserPicture& userPicture);

    const UserPicture& userPicture() const { return m_userPicture; }

private:
    UserPicture m_userPicture;
};

} // namespace client_server_protocol
