#pragma once

#include "RoomPermissions.h"

#include <QList>

// The layers of one room-permission merge, general first, each with its restricting flag.
class RoomPermissionsChain {
public:
    void append(const RoomPermissions& roomPermissions, bool isRestricting);

    const QList<RoomPermissions>& roomPermissionsList() const { return m_roomPermissionsList; }
    const QList<bool>& isRestrictingList() const { return m_isRestrictingList; }

private:
    QList<RoomPermissions> m_roomPermissionsList;
    QList<bool> m_isRestrictingList;
};
