/*
 * Records for each user the keepers that grant to it, with a count of rooms, so that a keeper
 * stays listed until its last such room is withdrawn.
 */
#include "RemoteControlGranteeIndex.h"

void RemoteControlGranteeIndex::add(
    quint64 keeperSerial, RemoteControlAccessKeeper* keeper, const FlatSet<qint64>& userIds)
{
    for (const qint64 userId : userIds) {
        // Missing entries are created here with a count of 0.
        Grants& grants = m_byUserId[userId][keeperSerial];
        grants.keeper = keeper;
        ++grants.roomCount;
    }
}

void RemoteControlGranteeIndex::remove(quint64 keeperSerial, const FlatSet<qint64>& userIds)
{
    for (const qint64 userId : userIds) {
        const auto user = m_byUserId.find(userId);
        if (user == m_byUserId.end()) {
            continue;
        }
        const auto grants = user->find(keeperSerial);
        // With two rooms granted, the first removal leaves 1 and the second erases the entry.
        if (grants != user->end() && --grants->second.roomCount <= 0) {
            user->erase(grants);
        }
        // Users without keepers must go, or isEmpty() would stay false.
        if (user->empty()) {
            m_byUserId.erase(user);
        }
    }
}

QList<RemoteControlAccessKeeper*> RemoteControlGranteeIndex::keepersGrantingTo(qint64 userId) const
{
    QList<RemoteControlAccessKeeper*> keepers;
    const auto user = m_byUserId.constFind(userId);
    if (user != m_byUserId.constEnd()) {
        keepers.reserve(qsizetype(user->size()));
        for (const auto& entry : *user) {
            keepers.append(entry.second.keeper);
        }
    }
    return keepers;
}
