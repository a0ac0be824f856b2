/*
 * Declares an event that owns one intercom summary, given at construction and afterwards only
 * readable through its accessor.
 */
#pragma once

#include "NetworkMessage.h"
#include "UserIntercomSummary.h"

namespace client_server_protocol {

// A user's combined intercom summary after it changed.
class UserIntercomSummaryUpdatedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UserIntercomSummaryUpdatedEvent)

    UserIntercomSummaryUpdatedEvent();
    explicit UserIntercomSummaryUpdatedEvent(const UserIntercomSummary& userIntercomSummary);

    // The reference points into the event and must not outlive it.
    const UserIntercomSummary& userIntercomSummary() const { return m_userIntercomSummary; }

private:
    UserIntercomSummary m_userIntercomSummary;
};

} // namespace client_server_protocol
