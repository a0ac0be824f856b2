#pragma once

#include "NetworkMessageTypeList.h"

// Every request type of the protocol, once, ascending, with whether the server answers it and who
// may send it. The factories, the pre-login test, the permission checker (what it grants at once,
// the targets it reads, the types it judges itself) and the rule the engine's permission watchers
// apply to each type are all generated from this list; the compile-time check that no request type
// is forgotten is in RequestHandlerFactory.cpp.
//
// X(value, name, state, permission)
//   state:  Handled   the class network_message_processor_impl::<name>Handler exists and its
//                     source registers it with PELGAR_REGISTER_REQUEST_HANDLER(<name>)
//           Awaiting  its handler is still to be written; answered "Unhandled case: N"
//           NoHandler the server never answers it with a handler (the invitations)
//   permission, who may send it:
//           PreLogin()   anybody, on any connection, without a session; a session's request of
//                        the type is refused as unexpected
//           Anyone()     anybody, with or without a session
//           AnySession() every logged-in user; the handler checks whatever else it needs
//           Admins()     active administrators
//           Watched(rule, targets)
//                        the watchers of the RequestPermissionRule `rule` decide (room members
//                        with a right, moderators, owners: see the rule), built for the targets
//                        read from the request `r`: T(field of RequestPermissionTargets, value)
//           Judged(rule) PermissionChecker::judge(const <name>&) decides, which may ask `rule`
// A type goes from Awaiting to Handled in the change that adds its handler; a row without its
// permission does not compile. A new message without text exists to carry attachments, so it is
// judged for files too (carriesAttachments); a room's personal permissions are judged on the room,
// whichever user they name.
// clang-format off
#define PELGAR_REQUEST_HANDLERS(X) \
    X(1, HandshakeRequest, Handled, PreLogin()) \
    X(3, PingRequest, Handled, PreLogin()) \
    X(7, LoginRequest, Handled, PreLogin()) \
    X(9, SetUserSessionSettingsRequest, Handled, AnySession()) \
    X(14, PresenceStatusesRequest, Handled, AnySession()) \
    X(17, UserPicturesChecksumRequest, Handled, AnySession()) \
    X(19, UserPictureRequest, Handled, AnySession()) \
    X(39, AppendAttachmentChunkRequest, Handled, Watched(UploadAttachment, T(attachmentId, r.attachmentId()))) \
    X(42, AttachmentChunkRequest, Handled, Watched(DownloadAttachment, T(attachmentId, r.attachmentId()))) \
    X(55, TextMessageSummaryChecksumsRequest, Handled, AnySession()) \
    X(57, TextMessagePagesRequest, Handled, AnySession()) \
    X(59, TextMessageIdToLastModifiedRequest, Handled, AnySession()) \
    X(61, AttachmentSummaryChecksumsRequest, Handled, AnySession()) \
    X(63, AttachmentPagesRequest, Handled, Watched(ReadRoomContent, T(roomId, r.roomId()))) \
    X(65, AttachmentIdToLastModifiedRequest, Handled, AnySession()) \
    X(74, UpdateAttachmentStateRequest, Handled, Watched(UploadAttachment, T(attachmentId, r.attachmentId()))) \
    X(76, AttachmentFileInfoRequest, Handled, AnySession()) \
    X(78, InitConnectionRequest, Handled, PreLogin()) \
    X(90, CreateUserRequest, Handled, Admins()) \
    X(92, UsersToRoomsChartRequest, Handled, AnySession()) \
    X(96, RoomsByRoomIdsRequest, Handled, AnySession()) \
    X(99, UsersByUserIdsRequest, Handled, AnySession()) \
    X(105, SetUserNameRequest, Handled, Admins()) \
    X(107, SetUserPasswordRequest, Handled, Watched(SetUserPassword, T(userId, r.userId()))) \
    X(110, AttachmentThumbnailRequest, Handled, Watched(DownloadAttachment, T(attachmentId, r.attachmentId()))) \
    X(112, CreateAttachmentRequest, Handled, Judged(CreateAttachment)) \
    X(114, AttachmentsRequest, Handled, Watched(DownloadAttachments, T(attachmentIds, r.attachmentIds()))) \
    X(120, TextMessagesRequest, Handled, AnySession()) \
    X(137, SetAttachmentThumbnailRequest, Handled, Judged(NoRule)) \
    X(143, ServerHealthRequest, Handled, Admins()) \
    X(147, UserIntercomSummariesRequest, Handled, AnySession()) \
    X(149, PingScoresRequest, Handled, AnySession()) \
    X(151, PingTimesRequest, Handled, AnySession()) \
    X(157, SimulateServerCrashRequest, Handled, Admins()) \
    X(159, LogoutRequest, Handled, AnySession()) \
    X(163, TransmitSvcVideoFrameRequest, Handled, AnySession()) \
    X(167, LatestTextMessagesInRoomRequest, Handled, Watched(ReadRoomContent, T(roomId, r.roomId()))) \
    X(172, SetUserProfileFieldsRequest, Handled, Watched(UpdateUserProfile, T(userId, r.userId()))) \
    X(174, SetUserAdminRoleRequest, Handled, Watched(SetUserAdminRole, T(userId, r.userId()) T(flag, r.isAdmin()))) \
    X(176, SetUserPictureRequest, Handled, Watched(UpdateUserProfile, T(userId, r.userId()))) \
    X(178, SetUserStatusRequest, Handled, Watched(SetUserStatus, T(userId, r.userId()) T(userStatus, r.userStatus()))) \
    X(180, CreatePublicRoomRequest, Handled, Watched(CreatePublicRoom)) \
    X(182, DeleteRoomRequest, Handled, Watched(DeleteRoom, T(roomId, r.roomId()))) \
    X(184, RenamePublicRoomRequest, Handled, Watched(ModeratePublicRoom, T(roomId, r.roomId()))) \
    X(186, CreatePrivateRoomRequest, Handled, Watched(CreatePrivateRoom, T(userId, r.userId()))) \
    X(188, SetRoomArchivedRequest, Handled, Watched(SetRoomPinnedOrArchivedOrMuted, T(roomId, r.roomId()))) \
    X(190, RenameAttachmentRequest, Handled, Watched(RenameOrDeleteAttachment, T(attachmentId, r.attachmentId()))) \
    X(192, DeleteAttachmentRequest, Handled, Watched(RenameOrDeleteAttachment, T(attachmentId, r.attachmentId()))) \
    X(194, SetPublicRoomModeratorRequest, Handled, Watched(SetPublicRoomModerator, T(roomId, r.roomId()) T(userId, r.targetUserId()) T(flag, r.isModerator()))) \
    X(198, CreateTextMessageRequest, Handled, Watched(CreateTextMessage, T(roomId, r.roomId()) T(isInDiscussion, r.parentTextMessageId() > 0) T(textMessageType, r.textMessageType()) T(carriesAttachments, r.text().isEmpty()))) \
    X(200, UpdateTextMessageRequest, Handled, Judged(UpdateTextMessage)) \
    X(202, DeleteTextMessageRequest, Handled, Watched(DeleteTextMessage, T(textMessageId, r.textMessageId()))) \
    X(206, SearchUserRequest, Handled, Watched(SearchUser)) \
    X(208, UserThumbnailsRequest, Handled, AnySession()) \
    X(210, SetRoomPinnedRequest, Handled, Watched(SetRoomPinnedOrArchivedOrMuted, T(roomId, r.roomId()))) \
    X(212, IsUserNameAvailableRequest, Handled, Anyone()) \
    X(214, StartCallRequest, Handled, Watched(Call, T(roomId, r.roomId()))) \
    X(216, EndCallRequest, Handled, AnySession()) \
    X(218, AcceptCallRequest, Handled, AnySession()) \
    X(223, SetVoIPDeviceTokenRequest, Handled, AnySession()) \
    X(225, AddUserToPublicRoomRequest, Handled, Watched(AddUserToPublicRoom, T(userId, r.userId()) T(roomId, r.roomId()))) \
    X(227, RemoveUserFromPublicRoomRequest, Handled, Watched(RemoveUserFromPublicRoom, T(userId, r.userId()) T(roomId, r.roomId()))) \
    X(229, SendNudgeRequest, Handled, Watched(SendNudge, T(roomId, r.roomId()))) \
    X(232, SetTextMessagesReadTimestampsRequest, Handled, AnySession()) \
    X(234, SetPushNotificationEncryptionKeyRequest, Handled, AnySession()) \
    X(236, BasicGlobalPermissionsRequest, Handled, AnySession()) \
    X(238, SetBasicGlobalPermissionsRequest, Handled, Admins()) \
    X(241, SetRoomNotificationsMutedRequest, Handled, Watched(SetRoomPinnedOrArchivedOrMuted, T(roomId, r.roomId()))) \
    X(243, RenewWebApiAccessTokenRequest, Handled, Watched(RenewWebApiAccessToken, T(userId, r.targetUserId()))) \
    X(245, SendScreenVideoFrameRequest, Handled, Watched(ShareScreen, T(roomId, r.roomId()))) \
    X(248, SendInviteRequest, NoHandler, AnySession()) \
    X(251, AcceptInviteRequest, NoHandler, AnySession()) \
    X(254, DeclineInviteRequest, NoHandler, AnySession()) \
    X(257, ServerCrashReportsRequest, Handled, Admins()) \
    X(259, DeleteServerCrashReportsRequest, Handled, Admins()) \
    X(261, SetRemoteControlEnabledRequest, Handled, Judged(NoRule)) \
    X(264, SetIssueAssigneesRequest, Handled, Watched(SetIssueProperty, T(textMessageId, r.textMessageId()))) \
    X(266, SetAttachmentFileChecksumRequest, Handled, Watched(UploadAttachment, T(attachmentId, r.attachmentId()))) \
    X(268, SetIdleStateRequest, Handled, AnySession()) \
    X(270, SetPresenceStatusRequest, Handled, AnySession()) \
    X(272, SetUserIntercomSummaryRequest, Handled, AnySession()) \
    X(274, SetTextMessageUserReactionRequest, Handled, Judged(NoRule)) \
    X(276, SetTextMessageTypeRequest, Handled, Watched(ChangeTextMessageType, T(textMessageId, r.textMessageId()) T(textMessageType, r.textMessageType()))) \
    X(278, SetTextMessagePriorityRequest, Handled, Watched(SetIssueProperty, T(textMessageId, r.textMessageId()))) \
    X(280, SetIssueTypeRequest, Handled, Watched(SetIssueProperty, T(textMessageId, r.textMessageId()))) \
    X(282, SetIssueStatusRequest, Handled, Watched(SetIssueProperty, T(textMessageId, r.textMessageId()))) \
    X(284, SetMeetingDateTimeDurationRequest, Handled, Watched(UpdateTextMessage, T(textMessageId, r.textMessageId()))) \
    X(286, UserSessionInfosRequest, Handled, Judged(NoRule)) \
    X(288, DeleteUserSessionRequest, Handled, AnySession()) \
    X(293, BasicPublicRoomPermissionsRequest, Handled, AnySession()) \
    X(295, SetBasicPublicRoomPermissionsRequest, Handled, Admins()) \
    X(298, SetSpecificRoomPermissionsRequest, Handled, Watched(ModeratePublicRoom, T(roomId, r.roomId()))) \
    X(300, SetPersonalGlobalPermissionsRequest, Handled, Admins()) \
    X(302, SetPersonalRoomPermissionsRequest, Handled, Watched(ModeratePublicRoom, T(roomId, r.roomId()))) \
    X(304, ForceUserToChangeItsPasswordRequest, Handled, Admins()) \
    X(306, BasicPrivateRoomPermissionsRequest, Handled, AnySession()) \
    X(308, SetBasicPrivateRoomPermissionsRequest, Handled, Admins()) \
    X(311, KeyFrameForScreenSharingRequiredRequest, Handled, AnySession()) \
    X(319, DirectoryServerOptionsRequest, Handled, Admins()) \
    X(321, SetDirectoryServerOptionsRequest, Handled, Admins()) \
    X(324, ServerSslOptionsRequest, Handled, Admins()) \
    X(326, SetServerSslOptionsRequest, Handled, Admins()) \
    X(329, PushNotificationOptionsRequest, Handled, Admins()) \
    X(331, SetPushNotificationOptionsRequest, Handled, Admins()) \
    X(334, TestPushNotificationRequest, Handled, Admins()) \
    X(336, SmtpServerOptionsRequest, Handled, Admins()) \
    X(338, SetSmtpServerOptionsRequest, Handled, Admins()) \
    X(341, SendTestEmailRequest, Handled, Admins()) \
    X(343, UserSelfRegistrationOptionsRequest, Handled, Admins()) \
    X(345, SetUserSelfRegistrationOptionsRequest, Handled, Admins()) \
    X(348, UserSelfRegistrationRequirementsRequest, Handled, PreLogin()) \
    X(350, UserSelfRegistrationRequest, Handled, PreLogin()) \
    X(352, SendEmailAddressVerificationCodeRequest, Handled, PreLogin()) \
    X(354, CheckEmailAddressVerificationCodeRequest, Handled, PreLogin()) \
    X(356, BroadcastTextMessageRequest, Handled, Admins()) \
    X(360, ClearChatHistoryRequest, Handled, Watched(DeleteRoom, T(roomId, r.roomId()))) \
    X(362, ImportUsersRequest, Handled, Admins()) \
    X(364, SetAutoAddNewUsersToRoomRequest, Handled, Watched(ModeratePublicRoom, T(roomId, r.roomId()))) \
    X(366, SetCanUsersSelfAddToRoomRequest, Handled, Watched(ModeratePublicRoom, T(roomId, r.roomId()))) \
    X(368, SetCanUsersSelfRemoveFromRoomRequest, Handled, Watched(ModeratePublicRoom, T(roomId, r.roomId()))) \
    X(370, ClonePublicRoomRequest, Handled, Watched(ClonePublicRoom, T(roomId, r.roomIdToBeCloned()))) \
    X(372, AddUserToPublicRoomsRequest, Handled, Watched(AddUserToPublicRooms, T(userId, r.userId()) T(roomIds, QList<qint64>(r.roomIds().begin(), r.roomIds().end())))) \
    X(374, MoveAttachmentToAnotherTextMessageRequest, Handled, Watched(MoveAttachment, T(attachmentId, r.attachmentIdToBeMoved()) T(textMessageId, r.textMessageIdToMoveInto()))) \
    X(376, TextMessagesInRoomRequest, Handled, Watched(ReadRoomContent, T(roomId, r.roomId()))) \
    X(378, TransmitVideoFrameRequest, Handled, AnySession())

// The messages that are no requests and are passed on to other clients as they come, with who
// may send them (as above; they all need a session).
// X(value, name, permission)
#define PELGAR_RELAYED_MESSAGES(X) \
    X(46, AttachmentChecksumCalculationProgressBroadcast, AnySession()) \
    X(51, CameraSnapshotBroadcast, AnySession()) \
    X(52, TypingStateBroadcast, Watched(TypeInRoom, T(roomId, r.roomId()))) \
    X(135, NotifyScreenSharingFinishedCommand, AnySession()) \
    X(166, SvcVideoFrameEventConfirmationCommand, AnySession()) \
    X(171, RemoteUserInputEvent, AnySession())

// The parts of a permission, for the lists' readers: PELGAR_PERMISSION_KIND_##permission gives
// its kind (the word before the parentheses), ..._ACCESS_ PreLogin or Session, ..._RULE_ the
// RequestPermissionRule it names (NoRule, Administrators for Admins()), ..._TARGETS_ its T(...).
#define PELGAR_PERMISSION_KIND_PreLogin() PreLogin
#define PELGAR_PERMISSION_KIND_Anyone() Anyone
#define PELGAR_PERMISSION_KIND_AnySession() AnySession
#define PELGAR_PERMISSION_KIND_Admins() Admins
#define PELGAR_PERMISSION_KIND_Watched(rule, ...) Watched
#define PELGAR_PERMISSION_KIND_Judged(rule) Judged
#define PELGAR_PERMISSION_ACCESS_PreLogin() PreLogin
#define PELGAR_PERMISSION_ACCESS_Anyone() PreLogin
#define PELGAR_PERMISSION_ACCESS_AnySession() Session
#define PELGAR_PERMISSION_ACCESS_Admins() Session
#define PELGAR_PERMISSION_ACCESS_Watched(rule, ...) Session
#define PELGAR_PERMISSION_ACCESS_Judged(rule) Session
#define PELGAR_PERMISSION_RULE_PreLogin() NoRule
#define PELGAR_PERMISSION_RULE_Anyone() NoRule
#define PELGAR_PERMISSION_RULE_AnySession() NoRule
#define PELGAR_PERMISSION_RULE_Admins() Administrators
#define PELGAR_PERMISSION_RULE_Watched(rule, ...) rule
#define PELGAR_PERMISSION_RULE_Judged(rule) rule
#define PELGAR_PERMISSION_TARGETS_PreLogin()
#define PELGAR_PERMISSION_TARGETS_Anyone()
#define PELGAR_PERMISSION_TARGETS_AnySession()
#define PELGAR_PERMISSION_TARGETS_Admins()
#define PELGAR_PERMISSION_TARGETS_Watched(rule, ...) __VA_ARGS__
#define PELGAR_PERMISSION_TARGETS_Judged(rule)
// A name pasted to a part, the part expanded first.
#define PELGAR_PERMISSION_PASTE(prefix, part) PELGAR_PERMISSION_PASTE_EXPANDED(prefix, part)
#define PELGAR_PERMISSION_PASTE_EXPANDED(prefix, part) prefix##part
// clang-format on
