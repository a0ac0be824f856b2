/*
 * Turns rooms and sets of rooms into bytes and back. A room is six items matched by position
 * alone, so the reading lambda and the appends must keep the same order and types. For a set, the
 * shared list code calls the single-room overloads once per item.
 */
#include "RoomSerializer.h"

#include "RecordCodec.h"

namespace client_server_protocol_impl {

bool RoomSerializer::fromByteArray(const QByteArray& bytes, Room* room)
{
    return record_codec::readRecord(bytes, room, [](ArgReader& reader) -> std::optional<Room> {
        const qint64 roomId = reader.readInt64();
        const qint8 roomType = reader.readInt8();
        const QString roomName = reader.readString();
        const QByteArray properties = reader.readByteArray();
        const qint64 createdUtcMillis = reader.readInt64();
        const qint64 lastModifiedUtcMillis = reader.readInt64();
        // Checked before building, so that a room is made only when all six reads succeeded.
        if (reader.hasError()) {
            return std::nullopt;
        }
        return Room(roomId, RoomType::fromInt(roomType), roomName, RoomProperties::fromByteArray(properties),
            createdUtcMillis, lastModifiedUtcMillis);
    });
}

bool RoomSerializer::fromByteArray(const QByteArray& bytes, RoomSet* rooms)
{
    return record_codec::readRecordList<Room>(bytes, rooms, &fromByteArray);
}

QByteArray RoomSerializer::toByteArray(const Room& room)
{
    // A null room in a set becomes an empty item and is read back as a null room.
    if (room.isNull()) {
        return QByteArray();
    }
    ArgList list;
    list.appendInt64(room.roomId());
    list.appendInt8(qint8(room.roomType().value()));
    list.appendString(room.roomName());
    list.appendByteArray(room.properties().toByteArray());
    list.appendInt64(room.createdUtcMillis());
    list.appendInt64(room.lastModifiedUtcMillis());
    return list.toByteArray();
}

QByteArray RoomSerializer::toByteArray(const RoomSet& rooms)
{
    return record_codec::writeRecordList<Room>(rooms, &toByteArray);
}

} // namespace client_server_protocol_impl
