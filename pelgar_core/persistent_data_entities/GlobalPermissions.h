#pragma once

#include "PermissionState.h"

#include <QByteArray>

template <typename R> class FieldTable;

// The seven permissions a user has everywhere, each Denied, Granted or Inherited.
class GlobalPermissions {
public:
    GlobalPermissions() = default;
    GlobalPermissions(const PermissionState& canCreatePrivateRoom, const PermissionState& canCreatePublicRoom,
        const PermissionState& canSeeOtherUsersPropertiesPersonalDetails, const PermissionState& canChangePassword,
        const PermissionState& uiCanSeeTaskBoard, const PermissionState& uiCanSeeMeetingBoard,
        const PermissionState& canRenewWebApiAccessToken);

    PermissionState canCreatePrivateRoom() const { return m_canCreatePrivateRoom; }
    PermissionState canCreatePublicRoom() const { return m_canCreatePublicRoom; }
    PermissionState canSeeOtherUsersPropertiesPersonalDetails() const
    {
        return m_canSeeOtherUsersPropertiesPersonalDetails;
    }
    PermissionState canChangePassword() const { return m_canChangePassword; }
    PermissionState uiCanSeeTaskBoard() const { return m_uiCanSeeTaskBoard; }
    PermissionState uiCanSeeMeetingBoard() const { return m_uiCanSeeMeetingBoard; }
    PermissionState canRenewWebApiAccessToken() const { return m_canRenewWebApiAccessToken; }

    bool operator==(const GlobalPermissions& other) const = default;

    static const GlobalPermissions& allDenied();
    static const GlobalPermissions& allGranted();

    QByteArray toByteArray() const;
    // The legacy form first, then the keyed form; false, with the result untouched, when
    // the bytes are neither.
    static bool fromByteArray(const QByteArray& bytes, GlobalPermissions* result);
    // All Inherited when the bytes cannot be read.
    static GlobalPermissions fromByteArray(const QByteArray& bytes);
    // The older form: an ArgList starting with two Bools for private and public rooms.
    static bool fromLegacyByteArray(const QByteArray& bytes, GlobalPermissions* result);

    // Layers general first; per permission the last layer that is not Inherited wins.
    static GlobalPermissions merged(const QList<GlobalPermissions>& layers);

    QString toString() const;

private:
    static const FieldTable<GlobalPermissions>& fields();

    PermissionState m_canCreatePrivateRoom = PermissionState::Inherited;
    PermissionState m_canCreatePublicRoom = PermissionState::Inherited;
    PermissionState m_canSeeOtherUsersPropertiesPersonalDetails = PermissionState::Inherited;
    PermissionState m_canChangePassword = PermissionState::Inherited;
    PermissionState m_uiCanSeeTaskBoard = PermissionState::Inherited;
    PermissionState m_uiCanSeeMeetingBoard = PermissionState::Inherited;
    PermissionState m_canRenewWebApiAccessToken = PermissionState::Inherited;
};
