#include "TcpConnectionFinder.h"

#include "Engine.h"
#include "FlatSet.h"
#include "PelgarServer.h"
#include "TcpConnectionPool.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserSet.h"
#include "UserToRoomRelationEngine.h"

#include <QSet>

#include <algorithm>
#include <iterator>

TcpConnectionFinder::TcpConnectionFinder(PelgarServer* server)
    : m_server(server)
{
}

TcpConnection* TcpConnectionFinder::lastBoundConnection(const UserSession* session) const
{
    return m_server->tcpConnectionPool()->lastBoundConnectionByUserSessionId(session->userSessionId());
}

TcpConnectionList TcpConnectionFinder::byUserSessionId(const QByteArray& userSessionId) const
{
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    if (session == nullptr) {
        return {};
    }
    TcpConnection* connection = lastBoundConnection(session);
    return connection == nullptr ? TcpConnectionList() : TcpConnectionList { connection };
}

TcpConnectionList TcpConnectionFinder::byUserId(qint64 userId) const
{
    TcpConnectionList connections;
    for (const UserSession* session : m_server->userSessionPool()->userSessionsByUserId(userId)) {
        if (TcpConnection* connection = lastBoundConnection(session)) {
            connections.append(connection);
        }
    }
    return connections;
}

TcpConnectionList TcpConnectionFinder::byUserIds(const QList<qint64>& userIds) const
{
    TcpConnectionList connections;
    QSet<qint64> seenUserIds;
    seenUserIds.reserve(userIds.size());
    // A connection belongs to one session of one user, so skipping repeated users keeps
    // every connection once.
    for (const qint64 userId : userIds) {
        if (seenUserIds.contains(userId)) {
            continue;
        }
        seenUserIds.insert(userId);
        connections.append(byUserId(userId));
    }
    return connections;
}

TcpConnectionList TcpConnectionFinder::byRoomId(qint64 roomId) const
{
    return byUserIds(m_server->engine()->userEngine()->userIdsByRoomId(roomId));
}

TcpConnectionList TcpConnectionFinder::ofRoommates(qint64 userId) const
{
    return byUserIds(m_server->engine()->userToRoomRelationEngine()->roommateUserIds(userId).list());
}

TcpConnectionList TcpConnectionFinder::forPresenceOf(qint64 userId) const
{
    const QList<qint64> administratorIds
        = m_server->engine()->userEngine()->allUsers().filteredByIsAdmin(true).userIds();
    const FlatSet<qint64> roommateIds = m_server->engine()->userToRoomRelationEngine()->roommateUserIds(userId);
    QList<qint64> audience;
    audience.reserve(administratorIds.size() + roommateIds.size());
    std::set_union(administratorIds.cbegin(), administratorIds.cend(), roommateIds.begin(), roommateIds.end(),
        std::back_inserter(audience));
    return byUserIds(audience);
}

TcpConnectionList TcpConnectionFinder::all() const
{
    TcpConnectionList connections;
    for (const UserSession* session : m_server->userSessionPool()->allUserSessions()) {
        if (TcpConnection* connection = lastBoundConnection(session)) {
            connections.append(connection);
        }
    }
    return connections;
}
