/*
 * Derives the ids, a filtered set and a text from the sorted rooms that the base class keeps.
 */
#include "RoomSet.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

FlatSet<qint64> RoomSet::roomIds() const
{
    FlatSet<qint64> ids;
    for (const Room& room : m_records) {
        ids.insert(room.roomId());
    }
    return ids;
}

RoomSet RoomSet::filteredByRoomIds(const QList<qint64>& roomIds) const
{
    RoomSet result;
    // Stored without a sort here, so recordsWithKeyIn() has to deliver ascending, unique ids:
    // asking for 9, 5, 5 gives rooms 5 and 9.
    result.m_records = recordsWithKeyIn(roomIds);
    return result;
}

QString RoomSet::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(RoomSet));
    for (const Room& room : m_records) {
        builder.add(QString(), room.toString());
    }
    return builder.toString();
}
