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
    X(9, SetUserSessionSettingsRequest, Session, Handled) \
    X(14, PresenceStatusesRequest, Session, Handled) \
    X(17, UserPicturesChecksumRequest, Session, Handled) \
    X(19, UserPictureRequest, Session, Handled) \
    X(39, AppendAttachmentChunkRequest, Session, Handled) \
    X(42, AttachmentChunkRequest, Session, Handled) \
    X(55, TextMessageSummaryChecksumsRequest, Session, Handled) \
    X(57, TextMessagePagesRequest, Session, Handled) \
    X(59, TextMessageIdToLastModifiedRequest, Session, Handled) \
    X(61, AttachmentSummaryChecksumsRequest, Session, Handled) \
    X(63, AttachmentPagesRequest, Session, Handled) \
    X(65, AttachmentIdToLastModifiedRequest, Session, Handled) \
    X(74, UpdateAttachmentStateRequest, Session, Handled) \
    X(76, AttachmentFileInfoRequest, Session, Handled) \
    X(78, InitConnectionRequest, PreLogin, Handled) \
    X(90, CreateUserRequest, Session, Handled) \
    X(92, UsersToRoomsChartRequest, Session, Handled) \
    X(96, RoomsByRoomIdsRequest, Session, Handled) \
    X(99, UsersByUserIdsRequest, Session, Handled) \
    X(105, SetUserNameRequest, Session, Handled) \
    X(107, SetUserPasswordRequest, Session, Handled) \
    X(110, AttachmentThumbnailRequest, Session, Handled) \
    X(112, CreateAttachmentRequest, Session, Handled) \
    X(114, AttachmentsRequest, Session, Handled) \
    X(120, TextMessagesRequest, Session, Handled) \
    X(137, SetAttachmentThumbnailRequest, Session, Handled) \
    X(143, ServerHealthRequest, Session, Handled) \
    X(147, UserIntercomSummariesRequest, Session, Handled) \
    X(149, PingScoresRequest, Session, Handled) \
    X(151, PingTimesRequest, Session, Handled) \
    X(157, SimulateServerCrashRequest, Session, Handled) \
    X(159, LogoutRequest, Session, Handled) \
    X(163, TransmitSvcVideoFrameRequest, Session, Handled) \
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
    X(190, RenameAttachmentRequest, Session, Handled) \
    X(192, DeleteAttachmentRequest, Session, Handled) \
    X(194, SetPublicRoomModeratorRequest, Session, Handled) \
    X(198, CreateTextMessageRequest, Session, Handled) \
    X(200, UpdateTextMessageRequest, Session, Handled) \
    X(202, DeleteTextMessageRequest, Session, Handled) \
    X(206, SearchUserRequest, Session, Handled) \
    X(208, UserThumbnailsRequest, Session, Handled) \
    X(210, SetRoomPinnedRequest, Session, Handled) \
    X(212, IsUserNameAvailableRequest, PreLogin, Handled) \
    X(214, StartCallRequest, Session, Handled) \
    X(216, EndCallRequest, Session, Handled) \
    X(218, AcceptCallRequest, Session, Handled) \
    X(223, SetVoIPDeviceTokenRequest, Session, Handled) \
    X(225, AddUserToPublicRoomRequest, Session, Handled) \
    X(227, RemoveUserFromPublicRoomRequest, Session, Handled) \
    X(229, SendNudgeRequest, Session, Handled) \
    X(232, SetTextMessagesReadTimestampsRequest, Session, Handled) \
    X(234, SetPushNotificationEncryptionKeyRequest, Session, Handled) \
    X(236, BasicGlobalPermissionsRequest, Session, Handled) \
    X(238, SetBasicGlobalPermissionsRequest, Session, Handled) \
    X(241, SetRoomNotificationsMutedRequest, Session, Handled) \
    X(243, RenewWebApiAccessTokenRequest, Session, Handled) \
    X(245, SendScreenVideoFrameRequest, Session, Handled) \
    X(248, SendInviteRequest, Session, NoHandler) \
    X(251, AcceptInviteRequest, Session, NoHandler) \
    X(254, DeclineInviteRequest, Session, NoHandler) \
    X(257, ServerCrashReportsRequest, Session, Handled) \
    X(259, DeleteServerCrashReportsRequest, Session, Handled) \
    X(261, SetRemoteControlEnabledRequest, Session, Handled) \
    X(264, SetIssueAssigneesRequest, Session, Handled) \
    X(266, SetAttachmentFileChecksumRequest, Session, Handled) \
    X(268, SetIdleStateRequest, Session, Handled) \
    X(270, SetPresenceStatusRequest, Session, Handled) \
    X(272, SetUserIntercomSummaryRequest, Session, Handled) \
    X(274, SetTextMessageUserReactionRequest, Session, Handled) \
    X(276, SetTextMessageTypeRequest, Session, Handled) \
    X(278, SetTextMessagePriorityRequest, Session, Handled) \
    X(280, SetIssueTypeRequest, Session, Handled) \
    X(282, SetIssueStatusRequest, Session, Handled) \
    X(284, SetMeetingDateTimeDurationRequest, Session, Handled) \
    X(286, UserSessionInfosRequest, Session, Handled) \
    X(288, DeleteUserSessionRequest, Session, Handled) \
    X(293, BasicPublicRoomPermissionsRequest, Session, Handled) \
    X(295, SetBasicPublicRoomPermissionsRequest, Session, Handled) \
    X(298, SetSpecificRoomPermissionsRequest, Session, Handled) \
    X(300, SetPersonalGlobalPermissionsRequest, Session, Handled) \
    X(302, SetPersonalRoomPermissionsRequest, Session, Handled) \
    X(304, ForceUserToChangeItsPasswordRequest, Session, Handled) \
    X(306, BasicPrivateRoomPermissionsRequest, Session, Handled) \
    X(308, SetBasicPrivateRoomPermissionsRequest, Session, Handled) \
    X(311, KeyFrameForScreenSharingRequiredRequest, Session, Handled) \
    X(319, DirectoryServerOptionsRequest, Session, Handled) \
    X(321, SetDirectoryServerOptionsRequest, Session, Handled) \
    X(324, ServerSslOptionsRequest, Session, Handled) \
    X(326, SetServerSslOptionsRequest, Session, Handled) \
    X(329, PushNotificationOptionsRequest, Session, Handled) \
    X(331, SetPushNotificationOptionsRequest, Session, Handled) \
    X(334, TestPushNotificationRequest, Session, Handled) \
    X(336, SmtpServerOptionsRequest, Session, Handled) \
    X(338, SetSmtpServerOptionsRequest, Session, Handled) \
    X(341, SendTestEmailRequest, Session, Handled) \
    X(343, UserSelfRegistrationOptionsRequest, Session, Handled) \
    X(345, SetUserSelfRegistrationOptionsRequest, Session, Handled) \
    X(348, UserSelfRegistrationRequirementsRequest, PreLogin, Handled) \
    X(350, UserSelfRegistrationRequest, PreLogin, Handled) \
    X(352, SendEmailAddressVerificationCodeRequest, PreLogin, Handled) \
    X(354, CheckEmailAddressVerificationCodeRequest, PreLogin, Handled) \
    X(356, BroadcastTextMessageRequest, Session, Handled) \
    X(360, ClearChatHistoryRequest, Session, Handled) \
    X(362, ImportUsersRequest, Session, Handled) \
    X(364, SetAutoAddNewUsersToRoomRequest, Session, Handled) \
    X(366, SetCanUsersSelfAddToRoomRequest, Session, Handled) \
    X(368, SetCanUsersSelfRemoveFromRoomRequest, Session, Handled) \
    X(370, ClonePublicRoomRequest, Session, Handled) \
    X(372, AddUserToPublicRoomsRequest, Session, Handled) \
    X(374, MoveAttachmentToAnotherTextMessageRequest, Session, Handled) \
    X(376, TextMessagesInRoomRequest, Session, Handled) \
    X(378, TransmitVideoFrameRequest, Session, Handled)
// clang-format on
