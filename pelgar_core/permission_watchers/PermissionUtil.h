#pragma once

#include "GlobalPermissions.h"
#include "RoomPermissions.h"

class Engine;

// A user's permissions with every layer applied and nothing left Inherited.
namespace PermissionUtil {

// Basic global permissions overridden by the user's personal ones; all Denied for a
// missing user. Administrators get no special treatment here.
GlobalPermissions effectiveGlobalPermissions(qint64 userId, Engine* engine);

// All Denied for a non-member (administrators included), all Granted for an active
// administrator who is a member; otherwise the layers of the room's type, resolved.
RoomPermissions effectiveRoomPermissions(qint64 userId, qint64 roomId, Engine* engine);

// Inherited read as Denied, then the rights that depend on a denied one denied too.
RoomPermissions resolveRoomPermissions(const RoomPermissions& roomPermissions);

} // namespace PermissionUtil
