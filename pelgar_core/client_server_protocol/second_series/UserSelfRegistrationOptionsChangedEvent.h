/*
 * Declares an event that holds its own options record by value and gives out read access to it.
 */
#pragma once

#include "NetworkMessage.h"
#include "UserSelfRegistrationOptions.h"

namespace client_server_protocol {

// The stored UserSelfRegistrationOptions record has changed.
class UserSelfRegistrationOptionsChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UserSelfRegistrationOptionsChangedEvent)

    UserSelfRegistrationOptionsChangedEvent();

    // Refers into the event, so the result must not outlive it; copy the record to keep it.
    const UserSelfRegistrationOptions& userSelfRegistrationOptions() const { return m_userSelfRegistrationOptions; }

private:
    UserSelfRegistrationOptions m_userSelfRegistrationOptions;
};

} // namespace client_server_protocol
