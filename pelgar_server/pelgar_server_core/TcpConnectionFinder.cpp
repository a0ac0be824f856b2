#include "TcpConnectionFinder.h"

#include "Engine.h"
#include "FlatSet.h"
#include "PelgarServer.h"
#include "UserEngine.h"
#include "UserSession.h"
#include "UserSessionPool.h"
#include "UserToRoomRelationEngine.h"

#include <QSet>

#include <algorithm>
#include <functional>

TcpConnectionFinder::TcpConnectionFinder(PelgarServer* server)
    : m_server(server)
{
}

TcpConnection* TcpConnectionFinder::lastBoundConnection(const UserSession* session) const
{
    return session->lastBoundConnection();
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
    appendByUserId(userId, &connections);
    return connections;
}

void TcpConnectionFinder::appendByUserId(qint64 userId, TcpConnectionList* connections) const
{
    // Sessions no connection is bound to add nothing, and an account may have many of them.
    m_server->userSessionPool()->forEachConnectedUserSession(userId, [this, connections](const UserSession* session) {
        if (TcpConnection* connection = lastBoundConnection(session)) {
            connections->append(connection);
        }
    });
}

TcpConnectionList TcpConnectionFinder::byUserIds(const QList<qint64>& userIds) const
{
    TcpConnectionList connections;
    // A connection belongs to one session of one user, so skipping repeated users keeps
    // every connection once. Ascending ids (a room's members, say) have no repeats to skip.
    if (std::adjacent_find(userIds.cbegin(), userIds.cend(), std::greater_equal<qint64>()) == userIds.cend()) {
        for (const qint64 userId : userIds) {
            appendByUserId(userId, &connections);
        }
        return connections;
    }
    QSet<qint64> seenUserIds;
    seenUserIds.reserve(userIds.size());
    for (const qint64 userId : userIds) {
        if (seenUserIds.contains(userId)) {
            continue;
        }
        seenUserIds.insert(userId);
        appendByUserId(userId, &connections);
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
    return byUserIds(presenceAudienceOf(m_server, userId));
}

QList<qint64> TcpConnectionFinder::presenceAudienceOf(PelgarServer* server, qint64 userId)
{
    // The administrators and the roommates, ascending and each once; the administrators come
    // from the set the user cache keeps, not from a walk over every user at every change.
    return server->engine()->userEngine()->relatedUserIds(userId);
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
