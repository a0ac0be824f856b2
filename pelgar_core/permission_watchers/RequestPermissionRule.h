#pragma once

// The rules a request type may be judged by, each a fixed set of watchers over the targets the
// request names. A request type names its rule beside its handler (RequestHandlerTable.h); the
// watchers of each rule are built in one place (RequestPermissionWatchers.cpp).
enum class RequestPermissionRule {
    // No watcher judges the type.
    NoRule,
    // Active administrators only.
    Administrators,

    // Rooms and memberships.
    CreatePrivateRoom,
    CreatePublicRoom,
    ClonePublicRoom,
    SearchUser,
    DeleteRoom,
    ModeratePublicRoom,
    ReadRoomContent,
    SetPublicRoomModerator,
    SetRoomPinnedOrArchivedOrMuted,
    AddUserToPublicRoom,
    AddUserToPublicRooms,
    RemoveUserFromPublicRoom,

    // Text messages, issues and attachments.
    CreateTextMessage,
    TypeInRoom,
    UpdateTextMessage,
    ChangeTextMessageType,
    DeleteTextMessage,
    SetIssueProperty,
    CreateAttachment,
    UploadAttachment,
    DownloadAttachment,
    DownloadAttachments,
    RenameOrDeleteAttachment,
    MoveAttachment,

    // Users, calls and screen sharing.
    SetUserStatus,
    SetUserAdminRole,
    SetUserPassword,
    UpdateUserProfile,
    RenewWebApiAccessToken,
    ShareScreen,
    Call,
    SendNudge,
};
