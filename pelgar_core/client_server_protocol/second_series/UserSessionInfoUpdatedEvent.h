/*
 * Declares an event that holds the session record by value, with no record of its former state.
 */
#pragma once

#include "NetworkMessage.h"
#include "UserSessionInfo.h"

namespace client_server_protocol {

// A session of the user changed.
class UserSessionInfoUpdatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UserSessionInfoUpdatedEvent)

    UserSessionInfoUpdatedEvent();
    explicit UserSessionInfoUpdatedEvent(const UserSessionInfo& userSessionInfo);

    // Gives a view into the event; take a copy if the record must outlast it.
    const UserSessionInfo& userSessionInfo() const { return m_userSessionInfo; }

private:
    UserSessionInfo m_userSessionInfo;
};

} // namespace client_server_protocol
