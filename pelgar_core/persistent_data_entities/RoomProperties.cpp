#include "RoomProperties.h"

#include "ArgMap.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace {

enum Key : qint16 {
    SpecificRoomPermissions = 1,
    AutoAddNewUsersToThisRoom = 2,
    CanUserSelfAddToThisRoom = 3,
    CanUserSelfRemoveFromThisRoom = 4,
};

} // namespace

RoomProperties::RoomProperties(const RoomPermissions& specificRoomPermissions, bool autoAddNewUsersToThisRoom,
    bool canUserSelfAddToThisRoom, bool canUserSelfRemoveFromThisRoom)
    : m_specificRoomPermissions(specificRoomPermissions)
    , m_autoAddNewUsersToThisRoom(autoAddNewUsersToThisRoom)
    , m_canUserSelfAddToThisRoom(canUserSelfAddToThisRoom)
    , m_canUserSelfRemoveFromThisRoom(canUserSelfRemoveFromThisRoom)
{
}

QByteArray RoomProperties::toByteArray() const
{
    ArgMap map;
    map.setByteArray(SpecificRoomPermissions, m_specificRoomPermissions.toByteArray());
    map.setBool(AutoAddNewUsersToThisRoom, m_autoAddNewUsersToThisRoom);
    map.setBool(CanUserSelfAddToThisRoom, m_canUserSelfAddToThisRoom);
    map.setBool(CanUserSelfRemoveFromThisRoom, m_canUserSelfRemoveFromThisRoom);
    return map.toByteArray();
}

RoomProperties RoomProperties::fromByteArray(const QByteArray& bytes)
{
    RoomProperties result;
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return result;
    }
    result.m_specificRoomPermissions
        = RoomPermissions::fromByteArray(map.getByteArray(SpecificRoomPermissions, QByteArray()));
    result.m_autoAddNewUsersToThisRoom = map.getBool(AutoAddNewUsersToThisRoom, false);
    result.m_canUserSelfAddToThisRoom = map.getBool(CanUserSelfAddToThisRoom, false);
    result.m_canUserSelfRemoveFromThisRoom = map.getBool(CanUserSelfRemoveFromThisRoom, true);
    return result;
}

QString RoomProperties::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_specificRoomPermissions.toString()"), m_specificRoomPermissions.toString())
        .add(QStringLiteral("m_autoAddNewUsersToThisRoom"), m_autoAddNewUsersToThisRoom)
        .add(QStringLiteral("m_canUserSelfAddToThisRoom"), m_canUserSelfAddToThisRoom)
        .add(QStringLiteral("m_canUserSelfRemoveFromThisRoom"), m_canUserSelfRemoveFromThisRoom)
        .toString();
}
