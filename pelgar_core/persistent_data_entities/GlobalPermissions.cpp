#include "GlobalPermissions.h"

#include "PermissionMembers.h"

#include "ArgList.h"
#include "StringUtil.h"
#include "ToStringBuilder.h"

GlobalPermissions::GlobalPermissions(const PermissionState& canCreatePrivateRoom,
    const PermissionState& canCreatePublicRoom, const PermissionState& canSeeOtherUsersPropertiesPersonalDetails,
    const PermissionState& canChangePassword, const PermissionState& uiCanSeeTaskBoard,
    const PermissionState& uiCanSeeMeetingBoard, const PermissionState& canRenewWebApiAccessToken)
    : m_canCreatePrivateRoom(canCreatePrivateRoom)
    , m_canCreatePublicRoom(canCreatePublicRoom)
    , m_canSeeOtherUsersPropertiesPersonalDetails(canSeeOtherUsersPropertiesPersonalDetails)
    , m_canChangePassword(canChangePassword)
    , m_uiCanSeeTaskBoard(uiCanSeeTaskBoard)
    , m_uiCanSeeMeetingBoard(uiCanSeeMeetingBoard)
    , m_canRenewWebApiAccessToken(canRenewWebApiAccessToken)
{
}

const QList<GlobalPermissions::Member>& GlobalPermissions::members()
{
    static const QList<Member> members {
        { &GlobalPermissions::m_canCreatePrivateRoom, "m_canCreatePrivateRoom" },
        { &GlobalPermissions::m_canCreatePublicRoom, "m_canCreatePublicRoom" },
        { &GlobalPermissions::m_canSeeOtherUsersPropertiesPersonalDetails,
            "m_canSeeOtherUsersPropertiesPersonalDetails" },
        { &GlobalPermissions::m_canChangePassword, "m_canChangePassword" },
        { &GlobalPermissions::m_uiCanSeeTaskBoard, "m_uiCanSeeTaskBoard" },
        { &GlobalPermissions::m_uiCanSeeMeetingBoard, "m_uiCanSeeMeetingBoard" },
        { &GlobalPermissions::m_canRenewWebApiAccessToken, "m_canRenewWebApiAccessToken" },
    };
    return members;
}

const GlobalPermissions& GlobalPermissions::allDenied()
{
    static const GlobalPermissions record = permission_members::withAll(members(), PermissionState::Denied);
    return record;
}

const GlobalPermissions& GlobalPermissions::allGranted()
{
    static const GlobalPermissions record = permission_members::withAll(members(), PermissionState::Granted);
    return record;
}

QByteArray GlobalPermissions::toByteArray() const
{
    return permission_members::toByteArray(*this, members());
}

bool GlobalPermissions::fromByteArray(const QByteArray& bytes, GlobalPermissions* result)
{
    return fromLegacyByteArray(bytes, result) || permission_members::fromByteArray(bytes, result, members());
}

GlobalPermissions GlobalPermissions::fromByteArray(const QByteArray& bytes)
{
    GlobalPermissions result;
    fromByteArray(bytes, &result);
    return result;
}

bool GlobalPermissions::fromLegacyByteArray(const QByteArray& bytes, GlobalPermissions* result)
{
    ArgList list;
    bool canCreatePrivateRoom = false;
    bool canCreatePublicRoom = false;
    if (!ArgList::fromByteArray(bytes, &list) || !list.getBool(0, &canCreatePrivateRoom)
        || !list.getBool(1, &canCreatePublicRoom)) {
        return false;
    }
    GlobalPermissions record = allGranted();
    record.m_canCreatePrivateRoom = canCreatePrivateRoom ? PermissionState::Granted : PermissionState::Denied;
    record.m_canCreatePublicRoom = canCreatePublicRoom ? PermissionState::Granted : PermissionState::Denied;
    *result = record;
    return true;
}

GlobalPermissions GlobalPermissions::merged(const QList<GlobalPermissions>& layers)
{
    return permission_members::merged(layers, QList<bool>(), members());
}

QString GlobalPermissions::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME);
    for (const Member& member : members()) {
        builder.add(QLatin1String(member.name) + QLatin1String(".name()"), (this->*member.pointer).name());
    }
    return builder.toString();
}
