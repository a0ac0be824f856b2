/*
 * Holds one room as a value without setters. A change is made by taking a copy through one of the
 * with methods, which leaves the original as it was, so a caller has to keep the returned room.
 */
#pragma once

#include "CopyWith.h"
#include "RoomProperties.h"
#include "RoomType.h"

// A public or private room; its members are the user-to-room relations.
class Room {
public:
    Room() = default;
    Room(qint64 roomId, const RoomType& roomType, const QString& roomName, const RoomProperties& properties,
        qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 roomId() const { return m_roomId; }
    RoomType roomType() const { return m_roomType; }
    QString roomName() const { return m_roomName; }
    RoomProperties properties() const { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    // Copies with one field replaced; the creation time and the rest stay.
    Room withRoomName(const QString& roomName) const { return copyWith(*this, &Room::m_roomName, roomName); }
    Room withProperties(const RoomProperties& properties) const
    {
        return copyWith(*this, &Room::m_properties, properties);
    }
    // The other with methods leave this time alone, so a caller that wants it moved chains the
    // calls: room.withRoomName(name).withLastModifiedUtcMillis(now).
    Room withLastModifiedUtcMillis(qint64 utcMillis) const
    {
        return copyWith(*this, &Room::m_lastModifiedUtcMillis, utcMillis);
    }

    QString toString() const;

private:
    // The with methods copy this flag too: a null room given a name is still null.
    bool m_isNull = true;
    qint64 m_roomId = 0;
    // A null room reads as Private with id 0, so isNull() has to be asked first.
    RoomType m_roomType = RoomType::Private;
    QString m_roomName;
    RoomProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};
