#pragma once

#include "NetworkMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// A session of the user ended; named by its session id hash.
class UserSessionDeletedEvent : public NetworkMessage {
    PELGAR_NETWORK_MESSAGE(UserSessionDeletedEvent)

    UserSessionDeletedEvent();
    explicit UserSessionDeletedEvent(const QByteArray& userSessionIdHash);

    QByteArray userSessionIdHash() const { return m_userSessionIdHash; }

private:
    QByteArray m_userSessionIdHash;
};

} // namespace client_server_protocol
