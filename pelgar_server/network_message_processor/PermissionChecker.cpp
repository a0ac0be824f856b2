#include "PermissionChecker.h"

#include "AllNetworkMessages.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "ReadRoomContentPermissionWatcher.h"
#include "RequestPermissionWatchers.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "User.h"
#include "UserEngine.h"

#include <QDateTime>
#include <QDebug>

using client_server_protocol::NetworkMessage;
using client_server_protocol::NetworkMessageType;

namespace network_message_processor_impl {

namespace {

template <typename M> const M& permissionCheckedMessageAs(const NetworkMessage& message)
{
    return static_cast<const M&>(message);
}

} // namespace

PermissionChecker::PermissionChecker(qint64 requesterUserId, Engine* engine)
    : m_requesterUserId(requesterUserId)
    , m_engine(engine)
{
}

bool PermissionChecker::isAllowedWithoutAsking(NetworkMessageType type)
{
    switch (type.value()) {
    case NetworkMessageType::SetUserSessionSettingsRequest:
    case NetworkMessageType::PresenceStatusesRequest:
    case NetworkMessageType::UserPicturesChecksumRequest:
    case NetworkMessageType::UserPictureRequest:
    case NetworkMessageType::AttachmentChecksumCalculationProgressBroadcast:
    case NetworkMessageType::CameraSnapshotBroadcast:
    case NetworkMessageType::TextMessageSummaryChecksumsRequest:
    case NetworkMessageType::TextMessagePagesRequest:
    case NetworkMessageType::TextMessageIdToLastModifiedRequest:
    case NetworkMessageType::AttachmentSummaryChecksumsRequest:
    case NetworkMessageType::AttachmentIdToLastModifiedRequest:
    case NetworkMessageType::AttachmentFileInfoRequest:
    case NetworkMessageType::UsersToRoomsChartRequest:
    case NetworkMessageType::RoomsByRoomIdsRequest:
    case NetworkMessageType::UsersByUserIdsRequest:
    case NetworkMessageType::TextMessagesRequest:
    case NetworkMessageType::NotifyScreenSharingFinishedCommand:
    case NetworkMessageType::SetAttachmentThumbnailRequest:
    case NetworkMessageType::UserIntercomSummariesRequest:
    case NetworkMessageType::PingScoresRequest:
    case NetworkMessageType::PingTimesRequest:
    case NetworkMessageType::LogoutRequest:
    case NetworkMessageType::TransmitSvcVideoFrameRequest:
    case NetworkMessageType::SvcVideoFrameEventConfirmationCommand:
    case NetworkMessageType::RemoteUserInputEvent:
    case NetworkMessageType::UserThumbnailsRequest:
    case NetworkMessageType::IsUserNameAvailableRequest:
    case NetworkMessageType::EndCallRequest:
    case NetworkMessageType::AcceptCallRequest:
    case NetworkMessageType::SetVoIPDeviceTokenRequest:
    case NetworkMessageType::SetTextMessagesReadTimestampsRequest:
    case NetworkMessageType::SetPushNotificationEncryptionKeyRequest:
    case NetworkMessageType::BasicGlobalPermissionsRequest:
    case NetworkMessageType::SendInviteRequest:
    case NetworkMessageType::AcceptInviteRequest:
    case NetworkMessageType::DeclineInviteRequest:
    case NetworkMessageType::SetRemoteControlEnabledRequest:
    case NetworkMessageType::SetIdleStateRequest:
    case NetworkMessageType::SetPresenceStatusRequest:
    case NetworkMessageType::SetUserIntercomSummaryRequest:
    case NetworkMessageType::DeleteUserSessionRequest:
    case NetworkMessageType::BasicPublicRoomPermissionsRequest:
    case NetworkMessageType::BasicPrivateRoomPermissionsRequest:
    case NetworkMessageType::KeyFrameForScreenSharingRequiredRequest:
    case NetworkMessageType::TransmitVideoFrameRequest:
        return true;
    default:
        return false;
    }
}

RequestPermissionTargets PermissionChecker::targetsOf(const NetworkMessage& message)
{
    using namespace client_server_protocol;
    RequestPermissionTargets t;
    t.type = message.type();
    switch (message.type().value()) {
    // Attachments.
    case NetworkMessageType::AppendAttachmentChunkRequest:
        t.attachmentId = permissionCheckedMessageAs<AppendAttachmentChunkRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::AttachmentChunkRequest:
        t.attachmentId = permissionCheckedMessageAs<AttachmentChunkRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::UpdateAttachmentStateRequest:
        t.attachmentId = permissionCheckedMessageAs<UpdateAttachmentStateRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::AttachmentThumbnailRequest:
        t.attachmentId = permissionCheckedMessageAs<AttachmentThumbnailRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::SetAttachmentFileChecksumRequest:
        t.attachmentId = permissionCheckedMessageAs<SetAttachmentFileChecksumRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::RenameAttachmentRequest:
        t.attachmentId = permissionCheckedMessageAs<RenameAttachmentRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::DeleteAttachmentRequest:
        t.attachmentId = permissionCheckedMessageAs<DeleteAttachmentRequest>(message).attachmentId();
        return t;
    case NetworkMessageType::AttachmentsRequest:
        t.attachmentIds = permissionCheckedMessageAs<AttachmentsRequest>(message).attachmentIds();
        return t;
    case NetworkMessageType::MoveAttachmentToAnotherTextMessageRequest: {
        const auto& request = permissionCheckedMessageAs<MoveAttachmentToAnotherTextMessageRequest>(message);
        t.attachmentId = request.attachmentIdToBeMoved();
        t.textMessageId = request.textMessageIdToMoveInto();
        return t;
    }
    case NetworkMessageType::AttachmentPagesRequest:
        t.roomId = permissionCheckedMessageAs<AttachmentPagesRequest>(message).roomId();
        return t;
    case NetworkMessageType::StartCallRequest:
        t.roomId = permissionCheckedMessageAs<StartCallRequest>(message).roomId();
        return t;
    case NetworkMessageType::SendScreenVideoFrameRequest:
        t.roomId = permissionCheckedMessageAs<SendScreenVideoFrameRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetSpecificRoomPermissionsRequest:
        t.roomId = permissionCheckedMessageAs<SetSpecificRoomPermissionsRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetPersonalRoomPermissionsRequest:
        // Judged on its room, whichever user it names.
        t.roomId = permissionCheckedMessageAs<SetPersonalRoomPermissionsRequest>(message).roomId();
        return t;

    // Rooms.
    case NetworkMessageType::TypingStateBroadcast:
        t.roomId = permissionCheckedMessageAs<TypingStateBroadcast>(message).roomId();
        return t;
    case NetworkMessageType::LatestTextMessagesInRoomRequest:
        t.roomId = permissionCheckedMessageAs<LatestTextMessagesInRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::TextMessagesInRoomRequest:
        t.roomId = permissionCheckedMessageAs<TextMessagesInRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::DeleteRoomRequest:
        t.roomId = permissionCheckedMessageAs<DeleteRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::ClearChatHistoryRequest:
        t.roomId = permissionCheckedMessageAs<ClearChatHistoryRequest>(message).roomId();
        return t;
    case NetworkMessageType::RenamePublicRoomRequest:
        t.roomId = permissionCheckedMessageAs<RenamePublicRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetRoomArchivedRequest:
        t.roomId = permissionCheckedMessageAs<SetRoomArchivedRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetRoomPinnedRequest:
        t.roomId = permissionCheckedMessageAs<SetRoomPinnedRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetRoomNotificationsMutedRequest:
        t.roomId = permissionCheckedMessageAs<SetRoomNotificationsMutedRequest>(message).roomId();
        return t;
    case NetworkMessageType::SendNudgeRequest:
        t.roomId = permissionCheckedMessageAs<SendNudgeRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetAutoAddNewUsersToRoomRequest:
        t.roomId = permissionCheckedMessageAs<SetAutoAddNewUsersToRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetCanUsersSelfAddToRoomRequest:
        t.roomId = permissionCheckedMessageAs<SetCanUsersSelfAddToRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::SetCanUsersSelfRemoveFromRoomRequest:
        t.roomId = permissionCheckedMessageAs<SetCanUsersSelfRemoveFromRoomRequest>(message).roomId();
        return t;
    case NetworkMessageType::ClonePublicRoomRequest:
        t.roomId = permissionCheckedMessageAs<ClonePublicRoomRequest>(message).roomIdToBeCloned();
        return t;
    case NetworkMessageType::CreatePrivateRoomRequest:
        t.userId = permissionCheckedMessageAs<CreatePrivateRoomRequest>(message).userId();
        return t;
    case NetworkMessageType::SetPublicRoomModeratorRequest: {
        const auto& request = permissionCheckedMessageAs<SetPublicRoomModeratorRequest>(message);
        t.roomId = request.roomId();
        t.userId = request.targetUserId();
        t.flag = request.isModerator();
        return t;
    }
    case NetworkMessageType::AddUserToPublicRoomRequest: {
        const auto& request = permissionCheckedMessageAs<AddUserToPublicRoomRequest>(message);
        t.userId = request.userId();
        t.roomId = request.roomId();
        return t;
    }
    case NetworkMessageType::RemoveUserFromPublicRoomRequest: {
        const auto& request = permissionCheckedMessageAs<RemoveUserFromPublicRoomRequest>(message);
        t.userId = request.userId();
        t.roomId = request.roomId();
        return t;
    }
    case NetworkMessageType::AddUserToPublicRoomsRequest: {
        const auto& request = permissionCheckedMessageAs<AddUserToPublicRoomsRequest>(message);
        t.userId = request.userId();
        t.roomIds = QList<qint64>(request.roomIds().begin(), request.roomIds().end());
        return t;
    }

    // Text messages and issues.
    case NetworkMessageType::CreateTextMessageRequest: {
        const auto& request = permissionCheckedMessageAs<CreateTextMessageRequest>(message);
        t.roomId = request.roomId();
        t.isInDiscussion = request.parentTextMessageId() > 0;
        t.textMessageType = request.textMessageType();
        // A message without text exists to carry attachments.
        t.carriesAttachments = request.text().isEmpty();
        return t;
    }
    case NetworkMessageType::DeleteTextMessageRequest:
        t.textMessageId = permissionCheckedMessageAs<DeleteTextMessageRequest>(message).textMessageId();
        return t;
    case NetworkMessageType::SetIssueAssigneesRequest:
        t.textMessageId = permissionCheckedMessageAs<SetIssueAssigneesRequest>(message).textMessageId();
        return t;
    case NetworkMessageType::SetTextMessagePriorityRequest:
        t.textMessageId = permissionCheckedMessageAs<SetTextMessagePriorityRequest>(message).textMessageId();
        return t;
    case NetworkMessageType::SetIssueTypeRequest:
        t.textMessageId = permissionCheckedMessageAs<SetIssueTypeRequest>(message).textMessageId();
        return t;
    case NetworkMessageType::SetIssueStatusRequest:
        t.textMessageId = permissionCheckedMessageAs<SetIssueStatusRequest>(message).textMessageId();
        return t;
    case NetworkMessageType::SetMeetingDateTimeDurationRequest:
        t.textMessageId = permissionCheckedMessageAs<SetMeetingDateTimeDurationRequest>(message).textMessageId();
        return t;
    case NetworkMessageType::SetTextMessageTypeRequest: {
        const auto& request = permissionCheckedMessageAs<SetTextMessageTypeRequest>(message);
        t.textMessageId = request.textMessageId();
        t.textMessageType = request.textMessageType();
        return t;
    }

    // Users.
    case NetworkMessageType::SetUserPasswordRequest:
        t.userId = permissionCheckedMessageAs<SetUserPasswordRequest>(message).userId();
        return t;
    case NetworkMessageType::SetUserProfileFieldsRequest:
        t.userId = permissionCheckedMessageAs<SetUserProfileFieldsRequest>(message).userId();
        return t;
    case NetworkMessageType::SetUserPictureRequest:
        t.userId = permissionCheckedMessageAs<SetUserPictureRequest>(message).userId();
        return t;
    case NetworkMessageType::SetUserAdminRoleRequest: {
        const auto& request = permissionCheckedMessageAs<SetUserAdminRoleRequest>(message);
        t.userId = request.userId();
        t.flag = request.isAdmin();
        return t;
    }
    case NetworkMessageType::SetUserStatusRequest: {
        const auto& request = permissionCheckedMessageAs<SetUserStatusRequest>(message);
        t.userId = request.userId();
        t.userStatus = request.userStatus();
        return t;
    }
    case NetworkMessageType::RenewWebApiAccessTokenRequest:
        t.userId = permissionCheckedMessageAs<RenewWebApiAccessTokenRequest>(message).targetUserId();
        return t;

    default:
        // Judged without a target (administrators only, rights of the requester alone), or
        // by no watcher at all.
        return t;
    }
}

Permission PermissionChecker::checkPermission(const NetworkMessage& message) const
{
    if (isAllowedWithoutAsking(message.type())) {
        return Permission::granted();
    }
    if (message.type() == NetworkMessageType::UpdateTextMessageRequest) {
        return updateTextMessagePermission(message);
    }
    if (message.type() == NetworkMessageType::CreateAttachmentRequest) {
        return createAttachmentPermission(message);
    }
    if (message.type() == NetworkMessageType::UserSessionInfosRequest) {
        return userSessionInfosPermission(message);
    }
    if (message.type() == NetworkMessageType::SetTextMessageUserReactionRequest) {
        return userReactionPermission(message);
    }
    const std::optional<Permission> permission = requestPermission(targetsOf(message), m_requesterUserId, m_engine);
    if (!permission.has_value()) {
        return unexpected(message);
    }
    return *permission;
}

Permission PermissionChecker::updateTextMessagePermission(const NetworkMessage& message) const
{
    const auto& request = permissionCheckedMessageAs<client_server_protocol::UpdateTextMessageRequest>(message);
    const TextMessage stored = m_engine->textMessageEngine()->textMessageByTextMessageId(request.textMessageId());
    if (stored.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(request.textMessageId()));
    }
    RequestPermissionTargets targets;
    targets.type = message.type();
    targets.textMessageId = request.textMessageId();
    // Only a change of type is judged as one.
    if (!(request.textMessageType() == stored.textMessageType())) {
        targets.textMessageType = request.textMessageType();
    }
    return requestPermission(targets, m_requesterUserId, m_engine).value_or(Permission::denied());
}

Permission PermissionChecker::createAttachmentPermission(const NetworkMessage& message) const
{
    const auto& request = permissionCheckedMessageAs<client_server_protocol::CreateAttachmentRequest>(message);
    TextMessageEngine* textMessages = m_engine->textMessageEngine();
    // The message the attachment will join: without an id, the requester's newest in the room.
    const TextMessage textMessage = request.textMessageId() == -1
        ? textMessages->lastTextMessageByUserIdAndRoomId(m_requesterUserId, request.roomId())
        : textMessages->textMessageByTextMessageId(request.textMessageId());
    if (textMessage.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(request.textMessageId()));
    }
    RequestPermissionTargets targets;
    targets.type = message.type();
    // Files for a message its author has just sent (to carry them) are judged as part of a new
    // message; adding files to any other message needs the right to change that message.
    const bool isJustSentByRequester = textMessage.userId() == m_requesterUserId
        && textMessage.createdUtcMillis() > QDateTime::currentMSecsSinceEpoch() - kJustSentMessageAgeMs;
    if (isJustSentByRequester) {
        targets.roomId = textMessage.roomId();
        targets.isInDiscussion = textMessage.hasParentTextMessage();
    } else {
        targets.textMessageId = textMessage.textMessageId();
    }
    return requestPermission(targets, m_requesterUserId, m_engine).value_or(Permission::denied());
}

Permission PermissionChecker::userSessionInfosPermission(const NetworkMessage& message) const
{
    // One's own sessions, or anybody's for an administrator, whatever the account's status.
    const qint64 userId = permissionCheckedMessageAs<client_server_protocol::UserSessionInfosRequest>(message).userId();
    if (userId == m_requesterUserId || m_engine->userEngine()->userByUserId(m_requesterUserId).isAdmin()) {
        return Permission::granted();
    }
    return Permission::denied();
}

Permission PermissionChecker::userReactionPermission(const NetworkMessage& message) const
{
    const qint64 textMessageId
        = permissionCheckedMessageAs<client_server_protocol::SetTextMessageUserReactionRequest>(message)
              .textMessageId();
    const TextMessage textMessage = m_engine->textMessageEngine()->textMessageByTextMessageId(textMessageId);
    // A missing message is the handler's to answer, in its own words.
    if (textMessage.isNull()) {
        return Permission::granted();
    }
    // Whoever may read a message may react to it.
    return ReadRoomContentPermissionWatcher(textMessage.roomId(), m_requesterUserId, m_engine, nullptr).permission();
}

Permission PermissionChecker::unexpected(const NetworkMessage& message) const
{
    const QString text = QStringLiteral("Unexpected NetworkMessage: ") + message.toString();
    qWarning().noquote() << text;
    return Permission::denied(QStringLiteral("PermissionManager: ") + text);
}

} // namespace network_message_processor_impl
