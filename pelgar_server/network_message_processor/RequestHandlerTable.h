#pragma once

#include "NetworkMessageTypeList.h"

// Every request type of the protocol, once, ascending, with who may send it and whether the
// server answers it. The factories, the pre-login test and the compile-time check that no
// request type is forgotten are generated from this list (RequestHandlerFactory.cpp).
//
// X(value, name, access, state)
//   access: PreLogin (answered on any connection, before login too) or Session (needs a
//           logged-in session and passes the permission check first)
//   state:  Handled   the class network_message_processor_impl::<name>Handler exists and its
//                     source registers it with PELGAR_REGISTER_REQUEST_HANDLER(<name>)
//           Awaiting  its handler is still to be written; answered "Unhandled case: N"
//           NoHandler the server never answers it with a handler (the invitations)
// A type goes from Awaiting to Handled in the change that adds its handler.
// clang-format off
#define PELGAR_REQUEST_HANDLERS(X) \
    X(1, HandshakeRequest, PreLogin, Handled) \
    X(3, PingRequest, PreLogin, Handled) \
    X(7, LoginRequest, PreLogin, Handled) \
    X(9, SetUserSessionSettingsRequest, Session, Awaiting) \
    X(14, PresenceStatusesRequest, Session, Awaiting) \
    X(17, UserPicturesChecksumRequest, Session, Handled) \
    X(19, UserPictureRequest, Session, Handled) \
    X(39, AppendAttachmentChunkRequest, Session, Awaiting) \
    X(42, AttachmentChunkRequest, Session, Awaiting) \
    X(55, TextMessageSummaryChecksumsRequest, Session, Handled) \
    X(57, TextMessagePagesRequest, Session, Handled) \
    X(59, TextMessageIdToLastModifiedRequest, Session, Handled) \
    X(61, AttachmentSummaryChecksumsRequest, Session, Awaiting) \
    X(63, AttachmentPagesRequest, Session, Awaiting) \
    X(65, AttachmentIdToLastModifiedRequest, Session, Awaiting) \
    X(74, UpdateAttachmentStateRequest, Session, Awaiting) \
    X(76, AttachmentFileInfoRequest, Session, Awaiting) \
    X(78, InitConnectionRequest, PreLogin, Handled) \
    X(90, CreateUserRequest, Session, Handled) \
    X(92, UsersToRoomsChartRequest, Session, Handled) \
    X(96, RoomsByRoomIdsRequest, Session, Handled) \
    X(99, UsersByUserIdsRequest, Session, Handled) \
    X(105, SetUserNameRequest, Session, Handled) \
    X(107, SetUserPasswordRequest, Session, Handled) \
    X(110, AttachmentThumbnailRequest, Session, Awaiting) \
    X(112, CreateAttachmentRequest, Session, Awaiting) \
    X(114, AttachmentsRequest, Session, Awaiting) \
    X(120, TextMessagesRequest, Session, Handled) \
    X(137, SetAttachmentThumbnailRequest, Session, Awaiting) \
    X(143, ServerHealthRequest, Session, Awaiting) \
    X(147, UserIntercomSummariesRequest, Session, Awaiting) \
    X(149, PingScoresRequest, Session, Awaiting) \
    X(151, PingTimesRequest, Session, Awaiting) \
    X(157, SimulateServerCrashRequest, Session, Awaiting) \
    X(159, LogoutRequest, Session, Handled) \
    X(163, TransmitSvcVideoFrameRequest, Session, Awaiting) \
    X(167, LatestTextMessagesInRoomRequest, Session, Handled) \
    X(172, SetUserProfileFieldsRequest, Session, Handled) \
    X(174, SetUserAdminRoleRequest, Session, Handled) \
    X(176, SetUserPictureRequest, Session, Handled) \
    X(178, SetUserStatusRequest, Session, Handled) \
    X(180, CreatePublicRoomRequest, Session, Handled) \
    X(182, DeleteRoomRequest, Session, Handled) \
    X(184, RenamePublicRoomRequest, Session, Handled) \
    X(186, CreatePrivateRoomRequest, Session, Handled) \
    X(188, SetRoomArchivedRequest, Session, Handled) \
    X(190, RenameAttachmentRequest, Session, Awaiting) \
    X(192, DeleteAttachmentRequest, Session, Awaiting) \
    X(194, SetPublicRoomModeratorRequest, Session, Handled) \
    X(198, CreateTextMessageRequest, Session, Handled) \
    X(200, UpdateTextMessageRequest, Session, Handled) \
    X(202, DeleteTextMessageRequest, Session, Handled) \
    X(206, SearchUserRequest, Session, Handled) \
    X(208, UserThumbnailsRequest, Session, Handled) \
    X(210, SetRoomPinnedRequest, Session, Handled) \
    X(212, IsUserNameAvailableRequest, PreLogin, Awaiting) \
    X(214, StartCallRequest, Session, Awaiting) \
    X(216, EndCallRequest, Session, Awaiting) \
    X(218, AcceptCallRequest, Session, Awaiting) \
    X(223, SetVoIPDeviceTokenRequest, Session, Awaiting) \
    X(225, AddUserToPublicRoomRequest, Session, Handled) \
    X(227, RemoveUserFromPublicRoomRequest, Session, Handled) \
    X(229, SendNudgeRequest, Session, Awaiting) \
    X(232, SetTextMessagesReadTimestampsRequest, Session, Handled) \
    X(234, SetPushNotificationEncryptionKeyRequest, Session, Awaiting) \
    X(236, BasicGlobalPermissionsRequest, Session, Awaiting) \
    X(238, SetBasicGlobalPermissionsRequest, Session, Awaiting) \
    X(241, SetRoomNotificationsMutedRequest, Session, Handled) \
    X(243, RenewWebApiAccessTokenRequest, Session, Awaiting) \
    X(245, SendScreenVideoFrameRequest, Session, Awaiting) \
    X(248, SendInviteRequest, Session, NoHandler) \
    X(251, AcceptInviteRequest, Session, NoHandler) \
    X(254, DeclineInviteRequest, Session, NoHandler) \
    X(257, ServerCrashReportsRequest, Session, Awaiting) \
    X(259, DeleteServerCrashReportsRequest, Session, Awaiting) \
    X(261, SetRemoteControlEnabledRequest, Session, Awaiting) \
    X(264, SetIssueAssigneesRequest, Session, Handled) \
    X(266, SetAttachmentFileChecksumRequest, Session, Awaiting) \
    X(268, SetIdleStateRequest, Session, Awaiting) \
    X(270, SetPresenceStatusRequest, Session, Awaiting) \
    X(272, SetUserIntercomSummaryRequest, Session, Awaiting) \
    X(274, SetTextMessageUserReactionRequest, Session, Handled) \
    X(276, SetTextMessageTypeRequest, Session, Handled) \
    X(278, SetTextMessagePriorityRequest, Session, Handled) \
    X(280, SetIssueTypeRequest, Session, Handled) \
    X(282, SetIssueStatusRequest, Session, Handled) \
    X(284, SetMeetingDateTimeDurationRequest, Session, Handled) \
    X(286, UserSessionInfosRequest, Session, Handled) \
    X(288, DeleteUserSessionRequest, Session, Handled) \
    X(293, BasicPublicRoomPermissionsRequest, Session, Awaiting) \
    X(295, SetBasicPublicRoomPermissionsRequest, Session, Awaiting) \
    X(298, SetSpecificRoomPermissionsRequest, Session, Awaiting) \
    X(300, SetPersonalGlobalPermissionsRequest, Session, Awaiting) \
    X(302, SetPersonalRoomPermissionsRequest, Session, Awaiting) \
    X(304, ForceUserToChangeItsPasswordRequest, Session, Awaiting) \
    X(306, BasicPrivateRoomPermissionsRequest, Session, Awaiting) \
    X(308, SetBasicPrivateRoomPermissionsRequest, Session, Awaiting) \
    X(311, KeyFrameForScreenSharingRequiredRequest, Session, Awaiting) \
    X(319, DirectoryServerOptionsRequest, Session, Awaiting) \
    X(321, SetDirectoryServerOptionsRequest, Session, Awaiting) \
    X(324, ServerSslOptionsRequest, Session, Awaiting) \
    X(326, SetServerSslOptionsRequest, Session, Awaiting) \
    X(329, PushNotificationOptionsRequest, Session, Awaiting) \
    X(331, SetPushNotificationOptionsRequest, Session, Awaiting) \
    X(334, TestPushNotificationRequest, Session, Handled) \
    X(336, SmtpServerOptionsRequest, Session, Awaiting) \
    X(338, SetSmtpServerOptionsRequest, Session, Awaiting) \
    X(341, SendTestEmailRequest, Session, Awaiting) \
    X(343, UserSelfRegistrationOptionsRequest, Session, Awaiting) \
    X(345, SetUserSelfRegistrationOptionsRequest, Session, Awaiting) \
    X(348, UserSelfRegistrationRequirementsRequest, PreLogin, Awaiting) \
    X(350, UserSelfRegistrationRequest, PreLogin, Awaiting) \
    X(352, SendEmailAddressVerificationCodeRequest, PreLogin, Awaiting) \
    X(354, CheckEmailAddressVerificationCodeRequest, PreLogin, Awaiting) \
    X(356, BroadcastTextMessageRequest, Session, Handled) \
    X(360, ClearChatHistoryRequest, Session, Handled) \
    X(362, ImportUsersRequest, Session, Handled) \
    X(364, SetAutoAddNewUsersToRoomRequest, Session, Handled) \
    X(366, SetCanUsersSelfAddToRoomRequest, Session, Handled) \
    X(368, SetCanUsersSelfRemoveFromRoomRequest, Session, Handled) \
    X(370, ClonePublicRoomRequest, Session, Handled) \
    X(372, AddUserToPublicRoomsRequest, Session, Handled) \
    X(374, MoveAttachmentToAnotherTextMessageRequest, Session, Awaiting) \
    X(376, TextMessagesInRoomRequest, Session, Handled) \
    X(378, TransmitVideoFrameRequest, Session, Awaiting)
// clang-format on
