/*
 * Wraps session data in the matching protocol event and sends it to the connections the caller has
 * chosen; it keeps no state and does no lookup.
 */
#include "UserSessionEventSender.h"

#include "TcpConnectionList.h"
#include "UserSessionCreatedEvent.h"
#include "UserSessionDeletedEvent.h"
#include "UserSessionInfo.h"
#include "UserSessionInfoUpdatedEvent.h"

namespace user_session_event_sender {

void sendUserSessionCreated(const TcpConnectionList& connections, const UserSessionInfo& info)
{
    connections.sendToClient(client_server_protocol::UserSessionCreatedEvent(info));
}

void sendUserSessionInfoUpdated(const TcpConnectionList& connections, const UserSessionInfo& info)
{
    connections.sendToClient(client_server_protocol::UserSessionInfoUpdatedEvent(info));
}

// Takes the hash alone, because by the time of sending the session may no longer exist to build a
// UserSessionInfo from.
void sendUserSessionDeleted(const TcpConnectionList& connections, const QByteArray& userSessionIdHash)
{
    connections.sendToClient(client_server_protocol::UserSessionDeletedEvent(userSessionIdHash));
}

} // namespace user_session_event_sender
