/*
 * Holds seven three-state permissions and reads, writes, fills and merges them through one field
 * table. Reading accepts two byte forms and tries the older one first, while writing goes through
 * the table alone. The shared helpers in permission_members receive the table, so they reach the
 * members without naming them.
 */
#include "GlobalPermissions.h"

#include "PermissionMembers.h"

#include "ArgList.h"

// All seven parameters have the same type, so the compiler will not notice two swapped arguments;
// keep to the declared order.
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

const FieldTable<GlobalPermissions>& GlobalPermissions::fields()
{
    using R = GlobalPermissions;
    // The numbers key the permissions in the byte form. Changing or reusing one would alter how
    // bytes already written are read.
    static const FieldTable<R> table("GlobalPermissions",
        {
            { 1, &R::m_canCreatePrivateRoom, arg_item::Int8, "m_canCreatePrivateRoom.name()" },
            { 2, &R::m_canCreatePublicRoom, arg_item::Int8, "m_canCreatePublicRoom.name()" },
            { 3, &R::m_canSeeOtherUsersPropertiesPersonalDetails, arg_item::Int8,
                "m_canSeeOtherUsersPropertiesPersonalDetails.name()" },
            { 4, &R::m_canChangePassword, arg_item::Int8, "m_canChangePassword.name()" },
            { 5, &R::m_uiCanSeeTaskBoard, arg_item::Int8, "m_uiCanSeeTaskBoard.name()" },
            { 6, &R::m_uiCanSeeMeetingBoard, arg_item::Int8, "m_uiCanSeeMeetingBoard.name()" },
            { 7, &R::m_canRenewWebApiAccessToken, arg_item::Int8, "m_canRenewWebApiAccessToken.name()" },
        });
    return table;
}

const GlobalPermissions& GlobalPermissions::allDenied()
{
    // Built once, on the first call, from the table's rows; a new permission needs a row to be set
    // here as well.
    static const GlobalPermissions record = permission_members::withAll(fields(), PermissionState::Denied);
    return record;
}

const GlobalPermissions& GlobalPermissions::allGranted()
{
    static const GlobalPermissions record = permission_members::withAll(fields(), PermissionState::Granted);
    return record;
}

QByteArray GlobalPermissions::toByteArray() const
{
    return fields().toByteArray(*this);
}

bool GlobalPermissions::fromByteArray(const QByteArray& bytes, GlobalPermissions* result)
{
    // The keyed reader runs only if the legacy reader refuses the bytes, so a legacy match settles
    // the result.
    return fromLegacyByteArray(bytes, result) || permission_members::fromByteArray(bytes, result, fields());
}

GlobalPermissions GlobalPermissions::fromByteArray(const QByteArray& bytes)
{
    GlobalPermissions result;
    // The return value can be ignored because a failed read leaves the default record, all
    // Inherited, in place.
    fromByteArray(bytes, &result);
    return result;
}

bool GlobalPermissions::fromLegacyByteArray(const QByteArray& bytes, GlobalPermissions* result)
{
    ArgList list;
    bool canCreatePrivateRoom = false;
    bool canCreatePublicRoom = false;
    // Only the first two items are examined, and both must read as Bools. The output is not
    // written before this check has passed.
    if (!ArgList::fromByteArray(bytes, &list) || !list.getBool(0, &canCreatePrivateRoom)
        || !list.getBool(1, &canCreatePublicRoom)) {
        return false;
    }
    // The older form says nothing about the other five permissions, so they start as Granted.
    // Stored values false and true give private rooms Denied, public rooms Granted and the rest
    // Granted.
    GlobalPermissions record = allGranted();
    record.m_canCreatePrivateRoom = canCreatePrivateRoom ? PermissionState::Granted : PermissionState::Denied;
    record.m_canCreatePublicRoom = canCreatePublicRoom ? PermissionState::Granted : PermissionState::Denied;
    *result = record;
    return true;
}

GlobalPermissions GlobalPermissions::merged(const QList<GlobalPermissions>& layers)
{
    // Order matters: for one permission, layers Denied, Granted, Inherited give Granted, whereas
    // Granted, Denied, Inherited give Denied.
    return permission_members::merged(layers, QList<bool>(), fields());
}

QString GlobalPermissions::toString() const
{
    return fields().toString(*this);
}
