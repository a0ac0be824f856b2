/*
 * Declares the command by which a client confirms one video frame event.
 */
#pragma once

#include "NetworkMessage.h"

namespace client_server_protocol {

// Confirms a received SvcVideoFrameEvent, with the client's UTC clock.
class SvcVideoFrameEventConfirmationCommand : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(SvcVideoFrameEventConfirmationCommand)

    SvcVideoFrameEventConfirmationCommand();

    // Matches the id carried by the SvcVideoFrameEvent.
    qint64 svcVideoFrameEventId() const { return m_svcVideoFrameEventId; }
    // Milliseconds by the client's clock, which may differ from the local one.
    qint64 clientUtcTimestampInMillis() const { return m_clientUtcTimestampInMillis; }

private:
    qint64 m_svcVideoFrameEventId = 0;
    qint64 m_clientUtcTimestampInMillis = 0;
};

} // namespace client_server_protocol
