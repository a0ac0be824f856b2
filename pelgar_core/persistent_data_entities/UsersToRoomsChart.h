#pragma once

#include "UserToRoomRelationSet.h"

// The memberships one user may see: the visible users and rooms with their last-modified
// times, and the relations among them.
class UsersToRoomsChart {
public:
    UsersToRoomsChart() = default;
    UsersToRoomsChart(qint64 targetUserId, const QMap<qint64, qint64>& userIdToLastModifiedPairs,
        const QMap<qint64, qint64>& roomIdToLastModifiedPairs, const UserToRoomRelationSet& userToRoomRelations);

    bool isNull() const { return m_isNull; }
    qint64 targetUserId() const { return m_targetUserId; }
    QMap<qint64, qint64> userIdToLastModifiedPairs() const { return m_userIdToLastModifiedPairs; }
    QMap<qint64, qint64> roomIdToLastModifiedPairs() const { return m_roomIdToLastModifiedPairs; }
    UserToRoomRelationSet userToRoomRelations() const { return m_userToRoomRelations; }

    // SHA-1 over every member; clients compare it with their own, so the bytes are fixed.
    QByteArray checksum() const;
    // The checksum's input after the null flag and the target user: the same for the charts of
    // everybody who sees the same users, rooms and relations, so it can be written once for them.
    QByteArray checksumBody() const;
    // The checksum of this chart whose checksumBody is given.
    QByteArray checksumWithBody(const QByteArray& body) const;

    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_targetUserId = 0;
    QMap<qint64, qint64> m_userIdToLastModifiedPairs;
    QMap<qint64, qint64> m_roomIdToLastModifiedPairs;
    UserToRoomRelationSet m_userToRoomRelations;
};
