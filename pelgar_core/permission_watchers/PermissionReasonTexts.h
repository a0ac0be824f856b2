#pragma once

#include <QString>

// Reason texts that several watchers give; clients compare them, so they stay as they are.
namespace permission_reason_texts {

inline QString userStatusMustBeActive()
{
    return QStringLiteral("UserStatus must be active.");
}

inline QString deniedByPermissionSettings()
{
    return QStringLiteral("Denied by permission settings.");
}

inline QString requesterIsNotTheOwnerOfThisTextMessage()
{
    return QStringLiteral("Requester is not the owner of this text message");
}

inline QString onlyPublicRoomTypeIsAllowed()
{
    return QStringLiteral("Only RoomType::Public is allowed");
}

inline QString moderatorOrAdminRightsRequired()
{
    return QStringLiteral("Moderator or admin rights required");
}

} // namespace permission_reason_texts
