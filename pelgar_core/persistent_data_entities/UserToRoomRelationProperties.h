/*
 * Carries four flags and the personal permissions of one membership as a value: it is read through
 * getters and changed by making a copy. The member initializers, the equality and the byte form
 * depend on each other, since the defaults fill in for missing keys and are recognised by
 * comparison when writing.
 */
#pragma once

#include "CopyWith.h"
#include "RoomPermissions.h"

// The declaration is enough here because fields() only returns a reference; files that include
// this header need not pull in the table's code.
template <typename R> class FieldTable;

// A member's own view of a room and the member's personal room permissions.
class UserToRoomRelationProperties {
public:
    UserToRoomRelationProperties() = default;
    // Four flags of the same type stand side by side, so swapped arguments still compile; the
    // order is moderator, archived, pinned, muted.
    UserToRoomRelationProperties(bool isModerator, bool isArchived, bool isPinned, bool isNotificationsMuted,
        const RoomPermissions& personalRoomPermissions);

    bool isModerator() const { return m_isModerator; }
    bool isArchived() const { return m_isArchived; }
    bool isPinned() const { return m_isPinned; }
    bool isNotificationsMuted() const { return m_isNotificationsMuted; }
    RoomPermissions personalRoomPermissions() const { return m_personalRoomPermissions; }

    // Copies with one setting replaced.
    UserToRoomRelationProperties withModerator(bool value) const
    {
        return copyWith(*this, &UserToRoomRelationProperties::m_isModerator, value);
    }
    // This object stays unchanged, so the result has to be used. Calls can be chained:
    // withArchived(false).withPinned(true) changes both flags in one copy.
    UserToRoomRelationProperties withArchived(bool value) const
    {
        return copyWith(*this, &UserToRoomRelationProperties::m_isArchived, value);
    }
    UserToRoomRelationProperties withPinned(bool value) const
    {
        return copyWith(*this, &UserToRoomRelationProperties::m_isPinned, value);
    }
    UserToRoomRelationProperties withNotificationsMuted(bool value) const
    {
        return copyWith(*this, &UserToRoomRelationProperties::m_isNotificationsMuted, value);
    }
    UserToRoomRelationProperties withPersonalRoomPermissions(const RoomPermissions& permissions) const
    {
        return copyWith(*this, &UserToRoomRelationProperties::m_personalRoomPermissions, permissions);
    }

    // Compares member by member and takes in a new member by itself. toByteArray() relies on this
    // to tell the defaults from other settings.
    bool operator==(const UserToRoomRelationProperties& other) const = default;

    QByteArray toByteArray() const;
    // The defaults when the bytes are no ArgMap; missing keys give their defaults.
    static UserToRoomRelationProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

private:
    static const FieldTable<UserToRoomRelationProperties>& fields();

    // These initial values are also what a missing key is read as, so changing one changes the
    // meaning of stored bytes without that key.
    bool m_isModerator = false;
    bool m_isArchived = false;
    bool m_isPinned = false;
    bool m_isNotificationsMuted = false;
    RoomPermissions m_personalRoomPermissions;
};
