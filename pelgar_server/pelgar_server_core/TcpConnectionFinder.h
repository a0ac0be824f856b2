#pragma once

#include "TcpConnectionList.h"

#include <QByteArray>
#include <QList>

class PelgarServer;
class UserSession;

// Which connections to send to: each live session contributes the connection bound to it
// last. Keeps nothing but the server; every answer is a new list, each connection once.
class TcpConnectionFinder {
public:
    explicit TcpConnectionFinder(PelgarServer* server);

    // Empty when the session pool does not know the session or it has no connection.
    TcpConnectionList byUserSessionId(const QByteArray& userSessionId) const;
    TcpConnectionList byUserId(qint64 userId) const;
    TcpConnectionList byUserIds(const QList<qint64>& userIds) const;
    TcpConnectionList byRoomId(qint64 roomId) const;
    TcpConnectionList ofRoommates(qint64 userId) const;
    // Every administrator and the user's roommates.
    TcpConnectionList forPresenceOf(qint64 userId) const;
    // Their user ids, ascending.
    static QList<qint64> presenceAudienceOf(PelgarServer* server, qint64 userId);
    TcpConnectionList all() const;

private:
    TcpConnection* lastBoundConnection(const UserSession* session) const;
    void appendByUserId(qint64 userId, TcpConnectionList* connections) const;

    PelgarServer* m_server;
};
