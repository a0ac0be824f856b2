/*
 * Builds the settings of a room and turns them to and from bytes and text through one table of
 * keyed rows. The permission layer is nested as a byte array inside the record's own bytes.
 */
#include "RoomProperties.h"

#include "FieldTable.h"

// Takes three bools in a row, so a swapped pair compiles unnoticed.
RoomProperties::RoomProperties(const RoomPermissions& specificRoomPermissions, bool autoAddNewUsersToThisRoom,
    bool canUserSelfAddToThisRoom, bool canUserSelfRemoveFromThisRoom)
    : m_specificRoomPermissions(specificRoomPermissions)
    , m_autoAddNewUsersToThisRoom(autoAddNewUsersToThisRoom)
    , m_canUserSelfAddToThisRoom(canUserSelfAddToThisRoom)
    , m_canUserSelfRemoveFromThisRoom(canUserSelfRemoveFromThisRoom)
{
}

const FieldTable<RoomProperties>& RoomProperties::fields()
{
    using R = RoomProperties;
    // Keys 1 to 4 tie stored bytes to the members. A new setting takes a fresh key; bytes written
    // before it existed then still read and give the setting its default.
    static const FieldTable<R> table("RoomProperties",
        {
            { 1, &R::m_specificRoomPermissions, arg_item::ByteArray, "m_specificRoomPermissions.toString()" },
            { 2, &R::m_autoAddNewUsersToThisRoom, arg_item::Bool, "m_autoAddNewUsersToThisRoom" },
            { 3, &R::m_canUserSelfAddToThisRoom, arg_item::Bool, "m_canUserSelfAddToThisRoom" },
            { 4, &R::m_canUserSelfRemoveFromThisRoom, arg_item::Bool, "m_canUserSelfRemoveFromThisRoom" },
        });
    return table;
}

QByteArray RoomProperties::toByteArray() const
{
    return fields().toByteArray(*this);
}

RoomProperties RoomProperties::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString RoomProperties::toString() const
{
    return fields().toString(*this);
}
