/*
 * Adds a layer to two lists that must stay equally long, since a flag finds its layer by index.
 */
#include "RoomPermissionsChain.h"

void RoomPermissionsChain::append(const RoomPermissions& roomPermissions, bool isRestricting)
{
    m_roomPermissionsList.append(roomPermissions);
    m_isRestrictingList.append(isRestricting);
}
