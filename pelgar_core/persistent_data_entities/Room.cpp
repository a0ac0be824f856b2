/*
 * Builds a room that counts as non-null and writes a room out as text, with its properties nested
 * in their own text form.
 */
#include "Room.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

// Clears the null flag whatever the values are, so a room with id 0 and an empty name is still not
// null.
Room::Room(qint64 roomId, const RoomType& roomType, const QString& roomName, const RoomProperties& properties,
    qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_roomId(roomId)
    , m_roomType(roomType)
    , m_roomName(roomName)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

QString Room::toString() const
{
    // The labels are typed by hand, so a renamed or added member has to be changed here as well.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(Room))
        .add(QStringLiteral("m_isNull"), m_isNull)
        .add(QStringLiteral("m_roomId"), QString::number(m_roomId))
        .add(QStringLiteral("m_roomType.name()"), m_roomType.name())
        .add(QStringLiteral("m_roomName"), m_roomName)
        .add(QStringLiteral("m_properties.toString()"), m_properties.toString())
        .add(QStringLiteral("m_createdUtcMillis"), QString::number(m_createdUtcMillis))
        .add(QStringLiteral("m_lastModifiedUtcMillis"), QString::number(m_lastModifiedUtcMillis))
        .toString();
}
