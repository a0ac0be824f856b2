/*
 * Keeps room membership in two indexes, members by room and rooms by user, and picks from them the
 * sessions an audio frame goes to. Both setters must leave the two indexes telling the same story,
 * since setRoomsOfUsers works out what to change in the first by comparing with the second.
 * recipients reads only the first, then asks the pool for each member's sessions and each
 * session's summary for the rooms it listens to.
 */
#include "UdpDatagramDispatcher.h"

#include "UdpConnection.h"
#include "UdpConnectionPool.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationSet.h"

#include <QSet>

namespace udp_datagram_processor_impl {

UdpDatagramDispatcher::UdpDatagramDispatcher(UdpConnectionPool* pool, QObject* parent)
    : QObject(parent)
    , m_pool(pool)
{
}

void UdpDatagramDispatcher::setUserToRoomRelations(const UserToRoomRelationSet& relations)
{
    const QMap<qint64, FlatSet<qint64>> userIdsByRoomId = relations.userIdsByRoomId();
    // Built aside and swapped in, so rooms that are not in the new set disappear instead of
    // keeping their old members.
    QHash<qint64, FlatSet<qint64>> membership;
    membership.reserve(userIdsByRoomId.size());
    for (auto it = userIdsByRoomId.cbegin(); it != userIdsByRoomId.cend(); ++it) {
        membership.insert(it.key(), it.value());
    }
    m_userIdsByRoomId.swap(membership);
    // The set is in user order, each user's rooms ascending.
    QHash<qint64, FlatSet<qint64>> roomIdsByUserId;
    QList<qint64> roomIds;
    for (qsizetype i = 0; i < relations.size(); ++i) {
        const UserToRoomRelation& relation = relations.list().at(i);
        roomIds.append(relation.roomId());
        // The last relation of a user closes that user's run; the size test comes first so that
        // the last index never reads past the end. Relations (1,10), (1,20), (2,10) store {10,20}
        // for user 1 at i = 1 and {10} for user 2 at i = 2. Were a user's relations not adjacent,
        // the later insert would replace the earlier rooms.
        if (i + 1 == relations.size() || relations.list().at(i + 1).userId() != relation.userId()) {
            roomIdsByUserId.insert(relation.userId(), FlatSet<qint64>(roomIds));
            roomIds.clear();
        }
    }
    m_roomIdsByUserId.swap(roomIdsByUserId);
}

void UdpDatagramDispatcher::setRoomsOfUsers(const QHash<qint64, FlatSet<qint64>>& roomIdsByUserId)
{
    // Only the differences touch the room index: a user going from rooms {1,2} to {2,3} is removed
    // from 1 and added to 3, while 2 stays as it is. Users not named are left alone.
    for (auto user = roomIdsByUserId.cbegin(); user != roomIdsByUserId.cend(); ++user) {
        const qint64 userId = user.key();
        const FlatSet<qint64>& now = user.value();
        // A user not known yet yields an empty set, so all of its rooms count as new.
        const FlatSet<qint64> before = m_roomIdsByUserId.value(userId);
        for (const qint64 roomId : before) {
            if (!now.contains(roomId)) {
                const auto members = m_userIdsByRoomId.find(roomId);
                if (members != m_userIdsByRoomId.end()) {
                    members->remove(userId);
                    if (members->isEmpty()) {
                        m_userIdsByRoomId.erase(members);
                    }
                }
            }
        }
        for (const qint64 roomId : now) {
            if (!before.contains(roomId)) {
                // The subscript creates the room's entry when this is its first member.
                m_userIdsByRoomId[roomId].insert(userId);
            }
        }
        // A user without rooms has no entry, just as a room without members has none.
        if (now.isEmpty()) {
            m_roomIdsByUserId.remove(userId);
        } else {
            m_roomIdsByUserId.insert(userId, now);
        }
    }
}

QList<UdpConnection*> UdpDatagramDispatcher::recipients(const UdpConnection* sender) const
{
    // Only rooms the sender is still a member of: its summary may not yet have been cut after
    // it left one.
    QList<qint64> memberRoomIds;
    QList<const FlatSet<qint64>*> roomMembers;
    for (const qint64 roomId : sender->userIntercomSummary().roomIdsToStreamAudioTo()) {
        const auto members = m_userIdsByRoomId.constFind(roomId);
        if (members != m_userIdsByRoomId.cend() && members->contains(sender->userId())) {
            memberRoomIds.append(roomId);
            // The pointers lead into m_userIdsByRoomId, which must not change before this method
            // returns.
            roomMembers.append(&*members);
        }
    }
    QList<UdpConnection*> result;
    if (memberRoomIds.isEmpty()) {
        return result;
    }
    // Built from the checked rooms only. If the sender streams to rooms 1 and 2 but belongs only
    // to 1, this is {1}: a candidate listening to {1,3} matches, one listening to {2} does not.
    const FlatSet<qint64> streamRoomIds(memberRoomIds);
    QSet<const UdpConnection*> seen;
    QSet<qint64> seenUserIds;
    for (const FlatSet<qint64>* members : roomMembers) {
        for (const qint64 userId : *members) {
            // A user in several of the rooms brings the same sessions each time.
            if (seenUserIds.contains(userId)) {
                continue;
            }
            seenUserIds.insert(userId);
            for (UdpConnection* candidate : m_pool->udpConnectionsByUserId(userId)) {
                if (seen.contains(candidate)) {
                    continue;
                }
                seen.insert(candidate);
                // Compares sessions, not users: another session of the sender's own user can still
                // receive the frame with echo off.
                if (candidate == sender && !sender->isVoiceEchoEnabled()) {
                    continue;
                }
                if (candidate->userIntercomSummary().roomIdsToReceiveAudioFrom().intersects(streamRoomIds)) {
                    result.append(candidate);
                }
            }
        }
    }
    return result;
}

} // namespace udp_datagram_processor_impl
