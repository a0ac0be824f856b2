#include "UdpDatagramDispatcher.h"

#include "UdpConnection.h"
#include "UdpConnectionPool.h"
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
    QHash<qint64, FlatSet<qint64>> membership;
    membership.reserve(userIdsByRoomId.size());
    for (auto it = userIdsByRoomId.cbegin(); it != userIdsByRoomId.cend(); ++it) {
        membership.insert(it.key(), it.value());
    }
    m_userIdsByRoomId.swap(membership);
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
            roomMembers.append(&*members);
        }
    }
    QList<UdpConnection*> result;
    if (memberRoomIds.isEmpty()) {
        return result;
    }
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
