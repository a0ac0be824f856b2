#include "UserSessionEventSender.h"

#include "TcpConnectionList.h"
#include "UserSessionInfo.h"

namespace user_session_event_sender {

void sendUserSessionCreated(const TcpConnectionList& connections, const UserSessionInfo& info)
{
    Q_UNUSED(connections);
    Q_UNUSED(info);
}

void sendUserSessionInfoUpdated(const TcpConnectionList& connections, const UserSessionInfo& info)
{
    Q_UNUSED(connections);
    Q_UNUSED(info);
}

void sendUserSessionDeleted(const TcpConnectionList& connections, const QByteArray& userSessionIdHash)
{
    Q_UNUSED(connections);
    Q_UNUSED(userSessionIdHash);
}

} // namespace user_session_event_sender
