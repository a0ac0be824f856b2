/*
 * Declares an event that keeps its own UserSessionInfo, filled through the constructor and read by
 * reference.
 */
#pragma once

#include "NetworkMessage.h"
#include "UserSessionInfo.h"

namespace client_server_protocol {

// A session of the user was created.
class UserSessionCreatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UserSessionCreatedEvent)

    UserSessionCreatedEvent();
    explicit UserSessionCreatedEvent(const UserSessionInfo& userSessionInfo);

    // The reference is valid as long as this event lives.
    const UserSessionInfo& userSessionInfo() const { return m_userSessionInfo; }

private:
    UserSessionInfo m_userSessionInfo;
};

} // namespace client_server_protocol
