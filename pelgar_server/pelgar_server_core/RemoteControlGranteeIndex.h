#pragma once

#include "FlatSet.h"

#include <QHash>
#include <QList>

#include <map>

class RemoteControlAccessKeeper;

// Which keepers grant remote control to which user, so that a login of a user reaches the
// keepers that grant to that user and no other. The keepers keep it up to date; main thread only.
class RemoteControlGranteeIndex {
public:
    // The keeper has granted (or withdrawn) one room's control to these users.
    void add(quint64 keeperSerial, RemoteControlAccessKeeper* keeper, const FlatSet<qint64>& userIds);
    void remove(quint64 keeperSerial, const FlatSet<qint64>& userIds);

    // In the order the keepers were made.
    QList<RemoteControlAccessKeeper*> keepersGrantingTo(qint64 userId) const;
    bool isEmpty() const { return m_byUserId.isEmpty(); }

private:
    struct Grants {
        RemoteControlAccessKeeper* keeper = nullptr;
        // The keeper's rooms that grant to the user.
        int roomCount = 0;
    };
    QHash<qint64, std::map<quint64, Grants>> m_byUserId;
};
