#pragma once

#include "FlatSet.h"

#include <QHash>
#include <QList>
#include <QObject>

class UserToRoomRelationSet;

namespace udp_datagram_processor_impl {

class UdpConnection;
class UdpConnectionPool;

// Decides who hears an audio frame: the sessions of the members of the rooms the sender
// speaks to that listen to one of those rooms.
class UdpDatagramDispatcher : public QObject {
public:
    UdpDatagramDispatcher(UdpConnectionPool* pool, QObject* parent);

    // Replaces the room membership with the one of the set.
    void setUserToRoomRelations(const UserToRoomRelationSet& relations);
    // Each user named is now a member of these rooms and no other (none: of no room).
    void setRoomsOfUsers(const QHash<qint64, FlatSet<qint64>>& roomIdsByUserId);
    // Each recipient once; the sender only with voice echo on.
    QList<UdpConnection*> recipients(const UdpConnection* sender) const;

private:
    UdpConnectionPool* m_pool;
    QHash<qint64, FlatSet<qint64>> m_userIdsByRoomId;
    // The same membership by user, which a user's changed rooms are compared with.
    QHash<qint64, FlatSet<qint64>> m_roomIdsByUserId;
};

} // namespace udp_datagram_processor_impl
