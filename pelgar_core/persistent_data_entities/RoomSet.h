#pragma once

#include "FlatSet.h"
#include "Room.h"
#include "SortedRecordSet.h"

// Rooms in ascending id order, one per id.
class RoomSet : public SortedRecordSet<Room, &Room::roomId> {
public:
    using SortedRecordSet::SortedRecordSet;

    FlatSet<qint64> roomIds() const;
    // Ids in any order, repeats allowed; ids without a room are skipped.
    RoomSet filteredByRoomIds(const QList<qint64>& roomIds) const;

    // Every room's full text: RoomSet[Room[...], Room[...]].
    QString toString() const;
};
