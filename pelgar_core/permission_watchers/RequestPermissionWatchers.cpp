#include "RequestPermissionWatchers.h"

#include "AddUserToPublicRoomPermissionWatcher.h"
#include "AddUserToPublicRoomsPermissionWatcher.h"
#include "AdminActionPermissionWatcher.h"
#include "CanCallPermissionWatcher.h"
#include "CanRenewWebApiAccessTokenPermissionWatcher.h"
#include "CanSendNudgePermissionWatcher.h"
#include "ClonePublicRoomPermissionWatcher.h"
#include "CreateAttachmentForExistingTextMessagePermissionWatcher.h"
#include "CreateAttachmentWithNewTextMessagePermissionWatcher.h"
#include "CreatePrivateRoomPermissionWatcher.h"
#include "CreatePublicRoomPermissionWatcher.h"
#include "CreateTextMessagePermissionWatcher.h"
#include "DeleteRoomPermissionWatcher.h"
#include "DeleteTextMessagePermissionWatcher.h"
#include "DownloadAttachmentPermissionWatcher.h"
#include "ModeratePublicRoomPermissionWatcher.h"
#include "MoveAttachmentToAnotherTextMessagePermissionWatcher.h"
#include "ReadRoomContentPermissionWatcher.h"
#include "RemoveUserFromPublicRoomPermissionWatcher.h"
#include "RenameOrDeleteAttachmentPermissionWatcher.h"
#include "RequestPermissionTargets.h"
#include "SearchUserPermissionWatcher.h"
#include "SetIssuePropertyPermissionWatcher.h"
#include "SetPublicRoomModeratorPermissionWatcher.h"
#include "SetRoomPinnedOrArchivedOrMutedPermissionWatcher.h"
#include "SetUserAdminRolePermissionWatcher.h"
#include "SetUserPasswordPermissionWatcher.h"
#include "SetUserStatusPermissionWatcher.h"
#include "ShareScreenPermissionWatcher.h"
#include "UpdateTextMessagePermissionWatcher.h"
#include "UpdateUserProfilePermissionWatcher.h"
#include "UploadAttachmentPermissionWatcher.h"

#include <memory>

using client_server_protocol::NetworkMessageType;

QList<PermissionWatcher*> createRequestPermissionWatchers(
    const RequestPermissionTargets& t, qint64 requester, Engine* engine, QObject* parent)
{
    switch (t.type.value()) {
    // Administrators only.
    case NetworkMessageType::CreateUserRequest:
    case NetworkMessageType::SetUserNameRequest:
    case NetworkMessageType::ServerHealthRequest:
    case NetworkMessageType::SimulateServerCrashRequest:
    case NetworkMessageType::SetBasicGlobalPermissionsRequest:
    case NetworkMessageType::SetBasicPublicRoomPermissionsRequest:
    case NetworkMessageType::SetBasicPrivateRoomPermissionsRequest:
    case NetworkMessageType::SetPersonalGlobalPermissionsRequest:
    case NetworkMessageType::ServerCrashReportsRequest:
    case NetworkMessageType::DeleteServerCrashReportsRequest:
    case NetworkMessageType::ForceUserToChangeItsPasswordRequest:
    case NetworkMessageType::DirectoryServerOptionsRequest:
    case NetworkMessageType::SetDirectoryServerOptionsRequest:
    case NetworkMessageType::ServerSslOptionsRequest:
    case NetworkMessageType::SetServerSslOptionsRequest:
    case NetworkMessageType::PushNotificationOptionsRequest:
    case NetworkMessageType::SetPushNotificationOptionsRequest:
    case NetworkMessageType::TestPushNotificationRequest:
    case NetworkMessageType::SmtpServerOptionsRequest:
    case NetworkMessageType::SetSmtpServerOptionsRequest:
    case NetworkMessageType::SendTestEmailRequest:
    case NetworkMessageType::UserSelfRegistrationOptionsRequest:
    case NetworkMessageType::SetUserSelfRegistrationOptionsRequest:
    case NetworkMessageType::BroadcastTextMessageRequest:
    case NetworkMessageType::ImportUsersRequest:
        return { new AdminActionPermissionWatcher(requester, engine, parent) };

    // Rooms and memberships.
    case NetworkMessageType::CreatePrivateRoomRequest:
        return { new CreatePrivateRoomPermissionWatcher(t.userId, requester, engine, parent) };
    case NetworkMessageType::CreatePublicRoomRequest:
        return { new CreatePublicRoomPermissionWatcher(requester, engine, parent) };
    case NetworkMessageType::ClonePublicRoomRequest:
        return { new ClonePublicRoomPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::SearchUserRequest:
        return { new SearchUserPermissionWatcher(requester, engine, parent) };
    case NetworkMessageType::DeleteRoomRequest:
    case NetworkMessageType::ClearChatHistoryRequest:
        return { new DeleteRoomPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::RenamePublicRoomRequest:
    case NetworkMessageType::SetSpecificRoomPermissionsRequest:
    case NetworkMessageType::SetPersonalRoomPermissionsRequest:
    case NetworkMessageType::SetAutoAddNewUsersToRoomRequest:
    case NetworkMessageType::SetCanUsersSelfAddToRoomRequest:
    case NetworkMessageType::SetCanUsersSelfRemoveFromRoomRequest:
        return { new ModeratePublicRoomPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::AttachmentPagesRequest:
    case NetworkMessageType::LatestTextMessagesInRoomRequest:
    case NetworkMessageType::TextMessagesInRoomRequest:
        return { new ReadRoomContentPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::SetPublicRoomModeratorRequest:
        return { new SetPublicRoomModeratorPermissionWatcher(t.roomId, t.userId, t.flag, requester, engine, parent) };
    case NetworkMessageType::SetRoomPinnedRequest:
    case NetworkMessageType::SetRoomArchivedRequest:
    case NetworkMessageType::SetRoomNotificationsMutedRequest:
        return { new SetRoomPinnedOrArchivedOrMutedPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::AddUserToPublicRoomRequest:
        return { new AddUserToPublicRoomPermissionWatcher(t.userId, t.roomId, requester, engine, parent) };
    case NetworkMessageType::AddUserToPublicRoomsRequest:
        return { new AddUserToPublicRoomsPermissionWatcher(t.userId, t.roomIds, requester, engine, parent) };
    case NetworkMessageType::RemoveUserFromPublicRoomRequest:
        return { new RemoveUserFromPublicRoomPermissionWatcher(t.userId, t.roomId, requester, engine, parent) };

    // Text messages, issues and attachments.
    case NetworkMessageType::CreateTextMessageRequest: {
        // Held until both exist, so that a failing read leaks nothing.
        std::unique_ptr<PermissionWatcher> files;
        if (t.carriesAttachments) {
            files = std::make_unique<CreateAttachmentWithNewTextMessagePermissionWatcher>(
                t.roomId, t.isInDiscussion, requester, engine, parent);
        }
        auto* text = new CreateTextMessagePermissionWatcher(t.roomId, t.isInDiscussion,
            t.textMessageType.value_or(TextMessageType::Regular), requester, engine, parent);
        if (files) {
            return { files.release(), text };
        }
        return { text };
    }
    case NetworkMessageType::TypingStateBroadcast:
        return { new CreateTextMessagePermissionWatcher(t.roomId, false, requester, engine, parent) };
    case NetworkMessageType::UpdateTextMessageRequest:
    case NetworkMessageType::SetMeetingDateTimeDurationRequest:
        if (t.textMessageType.has_value()) {
            return { new UpdateTextMessagePermissionWatcher(
                t.textMessageId, *t.textMessageType, requester, engine, parent) };
        }
        return { new UpdateTextMessagePermissionWatcher(t.textMessageId, requester, engine, parent) };
    case NetworkMessageType::SetTextMessageTypeRequest:
        return { new UpdateTextMessagePermissionWatcher(
            t.textMessageId, t.textMessageType.value_or(TextMessageType::Regular), requester, engine, parent) };
    case NetworkMessageType::DeleteTextMessageRequest:
        return { new DeleteTextMessagePermissionWatcher(t.textMessageId, requester, engine, parent) };
    case NetworkMessageType::SetIssueAssigneesRequest:
    case NetworkMessageType::SetTextMessagePriorityRequest:
    case NetworkMessageType::SetIssueTypeRequest:
    case NetworkMessageType::SetIssueStatusRequest:
        return { new SetIssuePropertyPermissionWatcher(t.textMessageId, requester, engine, parent) };
    case NetworkMessageType::CreateAttachmentRequest:
        if (t.textMessageId > 0) {
            return { new CreateAttachmentForExistingTextMessagePermissionWatcher(
                t.textMessageId, requester, engine, parent) };
        }
        return { new CreateAttachmentWithNewTextMessagePermissionWatcher(
            t.roomId, t.isInDiscussion, requester, engine, parent) };
    case NetworkMessageType::AppendAttachmentChunkRequest:
    case NetworkMessageType::UpdateAttachmentStateRequest:
    case NetworkMessageType::SetAttachmentFileChecksumRequest:
        return { new UploadAttachmentPermissionWatcher(t.attachmentId, requester, engine, parent) };
    case NetworkMessageType::AttachmentsRequest:
        return { new DownloadAttachmentPermissionWatcher(t.attachmentIds, requester, engine, parent) };
    case NetworkMessageType::AttachmentChunkRequest:
    case NetworkMessageType::AttachmentThumbnailRequest:
        return { new DownloadAttachmentPermissionWatcher(t.attachmentId, requester, engine, parent) };
    case NetworkMessageType::RenameAttachmentRequest:
    case NetworkMessageType::DeleteAttachmentRequest:
        return { new RenameOrDeleteAttachmentPermissionWatcher(t.attachmentId, requester, engine, parent) };
    case NetworkMessageType::MoveAttachmentToAnotherTextMessageRequest:
        return { new MoveAttachmentToAnotherTextMessagePermissionWatcher(
            t.attachmentId, t.textMessageId, requester, engine, parent) };

    // Users, calls and screen sharing.
    case NetworkMessageType::SetUserStatusRequest:
        return { new SetUserStatusPermissionWatcher(
            t.userId, UserStatus::values(), t.userStatus, requester, engine, parent) };
    case NetworkMessageType::SetUserAdminRoleRequest:
        return { new SetUserAdminRolePermissionWatcher(t.userId, requester, t.flag, engine, parent) };
    case NetworkMessageType::SetUserPasswordRequest:
        return { new SetUserPasswordPermissionWatcher(t.userId, requester, engine, parent) };
    case NetworkMessageType::SetUserProfileFieldsRequest:
    case NetworkMessageType::SetUserPictureRequest:
        return { new UpdateUserProfilePermissionWatcher(t.userId, requester, engine, parent) };
    case NetworkMessageType::RenewWebApiAccessTokenRequest:
        return { new CanRenewWebApiAccessTokenPermissionWatcher(t.userId, requester, engine, parent) };
    case NetworkMessageType::SendScreenVideoFrameRequest:
        return { new ShareScreenPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::StartCallRequest:
        return { new CanCallPermissionWatcher(t.roomId, requester, engine, parent) };
    case NetworkMessageType::SendNudgeRequest:
        return { new CanSendNudgePermissionWatcher(t.roomId, requester, engine, parent) };

    default:
        return {};
    }
}

std::optional<Permission> requestPermission(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine)
{
    const QList<PermissionWatcher*> watchers
        = createRequestPermissionWatchers(targets, requesterUserId, engine, nullptr);
    if (watchers.isEmpty()) {
        return std::nullopt;
    }
    std::optional<Permission> decision;
    for (PermissionWatcher* watcher : watchers) {
        const std::unique_ptr<PermissionWatcher> owned(watcher);
        if (!decision.has_value() && !owned->permission().isGranted()) {
            decision = owned->permission();
        }
    }
    return decision.value_or(Permission::granted());
}
