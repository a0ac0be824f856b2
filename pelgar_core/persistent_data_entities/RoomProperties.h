/*
 * Holds the settings of a room as a value without setters; the with methods return changed copies
 * and can be chained. The permissions kept here are just one layer, so a state in them may be
 * Inherited and is not yet what a user may do in the end.
 */
#pragma once

#include "CopyWith.h"
#include "RoomPermissions.h"

template <typename R> class FieldTable;

// A room's settings: its own layer of room permissions and three membership switches.
class RoomProperties {
public:
    // By default users may leave the room but not add themselves, new users are not added, and the
    // permission layer is all Inherited.
    RoomProperties() = default;
    RoomProperties(const RoomPermissions& specificRoomPermissions, bool autoAddNewUsersToThisRoom,
        bool canUserSelfAddToThisRoom, bool canUserSelfRemoveFromThisRoom);

    RoomPermissions specificRoomPermissions() const { return m_specificRoomPermissions; }
    bool autoAddNewUsersToThisRoom() const { return m_autoAddNewUsersToThisRoom; }
    bool canUserSelfAddToThisRoom() const { return m_canUserSelfAddToThisRoom; }
    bool canUserSelfRemoveFromThisRoom() const { return m_canUserSelfRemoveFromThisRoom; }

    // Copies with one setting replaced.
    RoomProperties withSpecificRoomPermissions(const RoomPermissions& permissions) const
    {
        // Replaces the whole layer and does not mix it with the old one, so permissions left
        // Inherited in the argument lose their former state.
        return copyWith(*this, &RoomProperties::m_specificRoomPermissions, permissions);
    }
    RoomProperties withAutoAddNewUsersToThisRoom(bool value) const
    {
        return copyWith(*this, &RoomProperties::m_autoAddNewUsersToThisRoom, value);
    }
    RoomProperties withCanUserSelfAddToThisRoom(bool value) const
    {
        return copyWith(*this, &RoomProperties::m_canUserSelfAddToThisRoom, value);
    }
    RoomProperties withCanUserSelfRemoveFromThisRoom(bool value) const
    {
        return copyWith(*this, &RoomProperties::m_canUserSelfRemoveFromThisRoom, value);
    }

    QByteArray toByteArray() const;
    // The defaults when the bytes are no ArgMap; missing keys give their defaults.
    static RoomProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<RoomProperties>& fields();

    RoomPermissions m_specificRoomPermissions;
    bool m_autoAddNewUsersToThisRoom = false;
    bool m_canUserSelfAddToThisRoom = false;
    // The one switch that starts as true, so bytes without its key let users remove themselves.
    bool m_canUserSelfRemoveFromThisRoom = true;
};
