#include "UserToRoomRelationProperties.h"

#include "ArgMap.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

namespace {

enum Key : qint16 {
    IsModerator = 1,
    IsArchived = 2,
    IsPinned = 3,
    IsNotificationsMuted = 4,
    PersonalRoomPermissions = 5,
};

} // namespace

UserToRoomRelationProperties::UserToRoomRelationProperties(bool isModerator, bool isArchived, bool isPinned,
    bool isNotificationsMuted, const RoomPermissions& personalRoomPermissions)
    : m_isModerator(isModerator)
    , m_isArchived(isArchived)
    , m_isPinned(isPinned)
    , m_isNotificationsMuted(isNotificationsMuted)
    , m_personalRoomPermissions(personalRoomPermissions)
{
}

QByteArray UserToRoomRelationProperties::toByteArray() const
{
    ArgMap map;
    map.setBool(IsModerator, m_isModerator);
    map.setBool(IsArchived, m_isArchived);
    map.setBool(IsPinned, m_isPinned);
    map.setBool(IsNotificationsMuted, m_isNotificationsMuted);
    map.setByteArray(PersonalRoomPermissions, m_personalRoomPermissions.toByteArray());
    return map.toByteArray();
}

UserToRoomRelationProperties UserToRoomRelationProperties::fromByteArray(const QByteArray& bytes)
{
    UserToRoomRelationProperties result;
    ArgMap map;
    if (!ArgMap::fromByteArray(bytes, &map)) {
        return result;
    }
    result.m_isModerator = map.getBool(IsModerator, false);
    result.m_isArchived = map.getBool(IsArchived, false);
    result.m_isPinned = map.getBool(IsPinned, false);
    result.m_isNotificationsMuted = map.getBool(IsNotificationsMuted, false);
    result.m_personalRoomPermissions
        = RoomPermissions::fromByteArray(map.getByteArray(PersonalRoomPermissions, QByteArray()));
    return result;
}

QString UserToRoomRelationProperties::toString() const
{
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME)
        .add(QStringLiteral("m_isModerator"), m_isModerator)
        .add(QStringLiteral("m_isArchived"), m_isArchived)
        .add(QStringLiteral("m_isPinned"), m_isPinned)
        .add(QStringLiteral("m_isNotificationsMuted"), m_isNotificationsMuted)
        .add(QStringLiteral("m_personalRoomPermissions.toString()"), m_personalRoomPermissions.toString())
        .toString();
}
