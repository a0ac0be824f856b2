/*
 * Stores the settings of a membership as bytes, reads them back and prints them, all through one
 * static field table. Writing takes a shortcut for settings that equal the defaults, which must
 * give the same bytes as the table would.
 */
#include "UserToRoomRelationProperties.h"

#include "FieldTable.h"

UserToRoomRelationProperties::UserToRoomRelationProperties(bool isModerator, bool isArchived, bool isPinned,
    bool isNotificationsMuted, const RoomPermissions& personalRoomPermissions)
    : m_isModerator(isModerator)
    , m_isArchived(isArchived)
    , m_isPinned(isPinned)
    , m_isNotificationsMuted(isNotificationsMuted)
    , m_personalRoomPermissions(personalRoomPermissions)
{
}

const FieldTable<UserToRoomRelationProperties>& UserToRoomRelationProperties::fields()
{
    using R = UserToRoomRelationProperties;
    // Stored bytes are read by these keys, so a key keeps its member and type, and a new member
    // takes an unused key. The permissions are one byte array item inside the outer bytes.
    static const FieldTable<R> table("UserToRoomRelationProperties",
        {
            { 1, &R::m_isModerator, arg_item::Bool, "m_isModerator" },
            { 2, &R::m_isArchived, arg_item::Bool, "m_isArchived" },
            { 3, &R::m_isPinned, arg_item::Bool, "m_isPinned" },
            { 4, &R::m_isNotificationsMuted, arg_item::Bool, "m_isNotificationsMuted" },
            { 5, &R::m_personalRoomPermissions, arg_item::ByteArray, "m_personalRoomPermissions.toString()" },
        });
    return table;
}

QByteArray UserToRoomRelationProperties::toByteArray() const
{
    // Nearly every membership is written with the defaults, thousands at a time when a request
    // names thousands of rooms: their bytes are made once.
    static const QByteArray defaults = fields().toByteArray(UserToRoomRelationProperties());
    // The comparison covers every member, so a single changed flag, such as isPinned, takes the
    // path through the table. The shared bytes are built on the first call.
    return *this == UserToRoomRelationProperties() ? defaults : fields().toByteArray(*this);
}

UserToRoomRelationProperties UserToRoomRelationProperties::fromByteArray(const QByteArray& bytes)
{
    return fields().fromByteArray(bytes);
}

QString UserToRoomRelationProperties::toString() const
{
    return fields().toString(*this);
}
