#pragma once

#include "NetworkMessage.h"
#include "PresenceStatus.h"

#include <QMap>

namespace client_server_protocol {

// The presence of users that changed, by user id.
// A status number that is not defined reads as Undefined, and the message tells that one was.
class PresenceStatusChangedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(PresenceStatusChangedEvent)

    PresenceStatusChangedEvent();
    explicit PresenceStatusChangedEvent(const QMap<qint64, PresenceStatus>& presenceStatuses);

    const QMap<qint64, PresenceStatus>& presenceStatuses() const { return m_presenceStatuses; }
    // Whether a status number read was undefined.
    bool hasUndefinedPresenceStatus() const { return m_hasUndefinedPresenceStatus; }

private:
    QMap<qint64, PresenceStatus> m_presenceStatuses;
    bool m_hasUndefinedPresenceStatus = false;
};

} // namespace client_server_protocol
