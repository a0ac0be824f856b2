#pragma once

#include <QByteArray>

class TcpConnectionList;
class UserSessionInfo;

// The three events that tell a user's clients about the user's sessions, each sent to the
// connections of the list that have completed their handshake.
namespace user_session_event_sender {

void sendUserSessionCreated(const TcpConnectionList& connections, const UserSessionInfo& info);
void sendUserSessionInfoUpdated(const TcpConnectionList& connections, const UserSessionInfo& info);
void sendUserSessionDeleted(const TcpConnectionList& connections, const QByteArray& userSessionIdHash);

} // namespace user_session_event_sender
