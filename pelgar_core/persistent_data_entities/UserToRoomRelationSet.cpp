/*
 * Draws the user ids, the room ids and the grouping by room out of the relations, each in one
 * pass. The methods lean on the set's order by user id and then room id.
 */
#include "UserToRoomRelationSet.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

FlatSet<qint64> UserToRoomRelationSet::userIds() const
{
    // User ids come ascending, so every new one appends.
    FlatSet<qint64> ids;
    for (const UserToRoomRelation& relation : m_records) {
        ids.insert(relation.userId());
    }
    return ids;
}

FlatSet<qint64> UserToRoomRelationSet::roomIds() const
{
    // Room ids ascend only within one user, so they are collected first and made a set in one go.
    // The relations 3:10, 3:20 and 5:10 give 10, 20, 10 and end as 10 and 20.
    QList<qint64> ids;
    ids.reserve(m_records.size());
    for (const UserToRoomRelation& relation : m_records) {
        ids.append(relation.roomId());
    }
    return FlatSet<qint64>(ids);
}

QMap<qint64, FlatSet<qint64>> UserToRoomRelationSet::userIdsByRoomId() const
{
    QMap<qint64, FlatSet<qint64>> result;
    for (const UserToRoomRelation& relation : m_records) {
        // The first relation of a room creates its empty set. Users still come ascending within
        // each room: 3:10, 3:20 and 5:10 give 10 with 3 and 5, and 20 with 3.
        result[relation.roomId()].insert(relation.userId());
    }
    return result;
}

QString UserToRoomRelationSet::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME(UserToRoomRelationSet));
    for (const UserToRoomRelation& relation : m_records) {
        builder.add(QString(),
            QString::number(relation.userId()) + QLatin1Char(':') + QString::number(relation.roomId())
                + QLatin1Char(':') + relation.properties().toString());
    }
    return builder.toString();
}
