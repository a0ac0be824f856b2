#include "AllNetworkMessages.h"

#include "ArgList.h"
#include "FlatSet.h"

#include "TestPrinters.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

namespace error_responses_test {

using namespace client_server_protocol;

namespace {

// The requests that a refusal answers with their own response type, written out from the
// protocol's table of error responses (not from the type list): request type -> response type.
const QMap<qint16, qint16> kErrorResponseTypes = {
    { 1, 2 }, // HandshakeRequest -> HandshakeResponse
    { 3, 4 }, // PingRequest -> PingResponse
    { 7, 8 }, // LoginRequest -> LoginResponse
    { 9, 10 }, // SetUserSessionSettingsRequest -> SetUserSessionSettingsResponse
    { 74, 75 }, // UpdateAttachmentStateRequest -> UpdateAttachmentStateResponse
    { 78, 6 }, // InitConnectionRequest -> InitConnectionResponse
    { 137, 138 }, // SetAttachmentThumbnailRequest -> SetAttachmentThumbnailResponse
    { 157, 158 }, // SimulateServerCrashRequest -> SimulateServerCrashResponse
    { 159, 160 }, // LogoutRequest -> LogoutResponse
    { 172, 173 }, // SetUserProfileFieldsRequest -> SetUserProfileFieldsResponse
    { 174, 175 }, // SetUserAdminRoleRequest -> SetUserAdminRoleResponse
    { 176, 177 }, // SetUserPictureRequest -> SetUserPictureResponse
    { 178, 179 }, // SetUserStatusRequest -> SetUserStatusResponse
    { 180, 181 }, // CreatePublicRoomRequest -> CreatePublicRoomResponse
    { 182, 183 }, // DeleteRoomRequest -> DeleteRoomResponse
    { 184, 185 }, // RenamePublicRoomRequest -> RenamePublicRoomResponse
    { 186, 187 }, // CreatePrivateRoomRequest -> CreatePrivateRoomResponse
    { 188, 189 }, // SetRoomArchivedRequest -> SetRoomArchivedResponse
    { 190, 191 }, // RenameAttachmentRequest -> RenameAttachmentResponse
    { 192, 193 }, // DeleteAttachmentRequest -> DeleteAttachmentResponse
    { 194, 195 }, // SetPublicRoomModeratorRequest -> SetPublicRoomModeratorResponse
    { 198, 199 }, // CreateTextMessageRequest -> CreateTextMessageResponse
    { 200, 201 }, // UpdateTextMessageRequest -> UpdateTextMessageResponse
    { 202, 203 }, // DeleteTextMessageRequest -> DeleteTextMessageResponse
    { 210, 211 }, // SetRoomPinnedRequest -> SetRoomPinnedResponse
    { 214, 215 }, // StartCallRequest -> StartCallResponse
    { 216, 217 }, // EndCallRequest -> EndCallResponse
    { 218, 219 }, // AcceptCallRequest -> AcceptCallResponse
    { 223, 224 }, // SetVoIPDeviceTokenRequest -> SetVoIPDeviceTokenResponse
    { 225, 226 }, // AddUserToPublicRoomRequest -> AddUserToPublicRoomResponse
    { 227, 228 }, // RemoveUserFromPublicRoomRequest -> RemoveUserFromPublicRoomResponse
    { 229, 230 }, // SendNudgeRequest -> SendNudgeResponse
    { 232, 233 }, // SetTextMessagesReadTimestampsRequest -> SetTextMessagesReadTimestampsResponse
    { 234, 235 }, // SetPushNotificationEncryptionKeyRequest -> SetPushNotificationEncryptionKeyResponse
    { 238, 239 }, // SetBasicGlobalPermissionsRequest -> SetBasicGlobalPermissionsResponse
    { 241, 242 }, // SetRoomNotificationsMutedRequest -> SetRoomNotificationsMutedResponse
    { 245, 246 }, // SendScreenVideoFrameRequest -> SendScreenVideoFrameResponse
    { 248, 249 }, // SendInviteRequest -> SendInviteResponse
    { 251, 252 }, // AcceptInviteRequest -> AcceptInviteResponse
    { 254, 255 }, // DeclineInviteRequest -> DeclineInviteResponse
    { 259, 260 }, // DeleteServerCrashReportsRequest -> DeleteServerCrashReportsResponse
    { 261, 262 }, // SetRemoteControlEnabledRequest -> SetRemoteControlEnabledResponse
    { 264, 265 }, // SetIssueAssigneesRequest -> SetIssueAssigneesResponse
    { 266, 267 }, // SetAttachmentFileChecksumRequest -> SetAttachmentFileChecksumResponse
    { 268, 269 }, // SetIdleStateRequest -> SetIdleStateResponse
    { 270, 271 }, // SetPresenceStatusRequest -> SetPresenceStatusResponse
    { 272, 273 }, // SetUserIntercomSummaryRequest -> SetUserIntercomSummaryResponse
    { 274, 275 }, // SetTextMessageUserReactionRequest -> SetTextMessageUserReactionResponse
    { 276, 277 }, // SetTextMessageTypeRequest -> SetTextMessageTypeResponse
    { 278, 279 }, // SetTextMessagePriorityRequest -> SetTextMessagePriorityResponse
    { 280, 281 }, // SetIssueTypeRequest -> SetIssueTypeResponse
    { 282, 283 }, // SetIssueStatusRequest -> SetIssueStatusResponse
    { 284, 285 }, // SetMeetingDateTimeDurationRequest -> SetMeetingDateTimeDurationResponse
    { 288, 289 }, // DeleteUserSessionRequest -> DeleteUserSessionResponse
    { 295, 296 }, // SetBasicPublicRoomPermissionsRequest -> SetBasicPublicRoomPermissionsResponse
    { 298, 299 }, // SetSpecificRoomPermissionsRequest -> SetSpecificRoomPermissionsResponse
    { 300, 301 }, // SetPersonalGlobalPermissionsRequest -> SetPersonalGlobalPermissionsResponse
    { 302, 303 }, // SetPersonalRoomPermissionsRequest -> SetPersonalRoomPermissionsResponse
    { 308, 309 }, // SetBasicPrivateRoomPermissionsRequest -> SetBasicPrivateRoomPermissionsResponse
    { 372, 373 }, // AddUserToPublicRoomsRequest -> AddUserToPublicRoomsResponse
};

// A request of any type; the error responses read only its type and id.
class AnyRequest : public Request {
public:
    AnyRequest(NetworkMessageType type, qint32 requestId)
        : Request(type, requestId)
    {
    }
    // The null request of that type.
    explicit AnyRequest(NetworkMessageType type)
        : Request(type)
    {
    }
    ArgList toArgs() const override { return ArgList(); }
    QString toString() const override { return QString(); }
};

const ResponseError kDenied(QStringLiteral("Permission denied: only administrators may do this."));

QString typeName(qint16 value)
{
    return NetworkMessageType(value).name();
}

} // namespace

TEST(ErrorResponsesTest, TheTableHasSixtyPairsAndTheTypeListAgrees)
{
    EXPECT_EQ(kErrorResponseTypes.size(), 60);
    for (auto it = kErrorResponseTypes.cbegin(); it != kErrorResponseTypes.cend(); ++it) {
        const NetworkMessageType request(it.key());
        EXPECT_EQ(request.kind(), NetworkMessageType::Kind::Request) << typeName(it.key()).toStdString();
        EXPECT_EQ(NetworkMessageType(it.value()).kind(), NetworkMessageType::Kind::Response);
        EXPECT_EQ(request.errorResponseType(), NetworkMessageType(it.value())) << typeName(it.key()).toStdString();
    }
}

TEST(ErrorResponsesTest, EachListedRequestIsAnsweredByItsOwnResponse)
{
    for (auto it = kErrorResponseTypes.cbegin(); it != kErrorResponseTypes.cend(); ++it) {
        const std::string what = typeName(it.key()).toStdString();
        const QSharedPointer<Response> response
            = NetworkMessage::createErrorResponse(AnyRequest(NetworkMessageType(it.key()), 17), kDenied);
        ASSERT_TRUE(response) << what;
        EXPECT_EQ(response->type(), NetworkMessageType(it.value())) << what;
        EXPECT_TRUE(response->isResponse()) << what;
        EXPECT_FALSE(response->isNull()) << what;
        EXPECT_EQ(response->requestId(), 17) << what;
        EXPECT_EQ(response->error().toString(), kDenied.toString()) << what;
        // It can be sent: a copy of the same class, and a body.
        const std::unique_ptr<NetworkMessage> copy(response->clone());
        ASSERT_TRUE(copy) << what;
        EXPECT_EQ(copy->toString(), response->toString()) << what;
        EXPECT_FALSE(response->toByteArray(false).isEmpty()) << what;
    }
}

TEST(ErrorResponsesTest, EveryOtherTypeIsAnsweredByAnEvent)
{
    for (const qint16 value : NetworkMessageType::sortedValues()) {
        if (kErrorResponseTypes.contains(value)) {
            continue;
        }
        EXPECT_FALSE(NetworkMessage::createErrorResponse(AnyRequest(NetworkMessageType(value), 17), kDenied))
            << typeName(value).toStdString();
    }
    // Among them requests that fetch data, some refusable changes, and requests with a class.
    for (const NetworkMessageType::Value value :
        { NetworkMessageType::CreateUserRequest, NetworkMessageType::ClonePublicRoomRequest,
            NetworkMessageType::TextMessagesRequest, NetworkMessageType::MoveAttachmentToAnotherTextMessageRequest,
            NetworkMessageType::SetSmtpServerOptionsRequest }) {
        EXPECT_EQ(NetworkMessageType(value).errorResponseType(), NetworkMessageType::Unknown);
    }
}

TEST(ErrorResponsesTest, ARefusedHandshakeGetsAnEmptyAnswer)
{
    const QSharedPointer<Response> response = NetworkMessage::createErrorResponse(
        AnyRequest(NetworkMessageType::HandshakeRequest, 3), ResponseError(QStringLiteral("Permission denied.")));
    const auto* handshake = dynamic_cast<const HandshakeResponse*>(response.get());
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->minProtocolVersionSupportedByServer(), 0);
    EXPECT_EQ(handshake->maxProtocolVersionSupportedByServer(), 0);
    EXPECT_TRUE(handshake->redirectHostPort().isNull());
    EXPECT_TRUE(handshake->pelgarServerId().isEmpty());
    EXPECT_EQ(handshake->networkMessageTypesSupportedByServer().size(), 0);
    EXPECT_EQ(handshake->toString(),
        QStringLiteral("HandshakeResponse[m_requestId=3, m_error=ResponseError[m_errorCode.name()=CommonError, "
                       "m_errorText=Permission denied.], m_minProtocolVersionSupportedByServer=0, "
                       "m_maxProtocolVersionSupportedByServer=0, m_redirectHostPort=HostPort[Null], "
                       "QString(m_pelgarServerId.toHex())=, m_networkMessageTypesSupportedByServer={}]"));
}

TEST(ErrorResponsesTest, DataMembersTakeTheirErrorDefaults)
{
    const QSharedPointer<Response> login
        = NetworkMessage::createErrorResponse(AnyRequest(NetworkMessageType::LoginRequest, 4), kDenied);
    const auto* loginResponse = dynamic_cast<const LoginResponse*>(login.get());
    ASSERT_TRUE(loginResponse);
    EXPECT_EQ(loginResponse->status(), LoginResponseStatus::UnknownError);
    const QSharedPointer<Response> room
        = NetworkMessage::createErrorResponse(AnyRequest(NetworkMessageType::CreatePublicRoomRequest, 4), kDenied);
    const auto* roomResponse = dynamic_cast<const CreatePublicRoomResponse*>(room.get());
    ASSERT_TRUE(roomResponse);
    EXPECT_EQ(roomResponse->createdRoomId(), -1);
}

TEST(ErrorResponsesTest, NullRequestsAreAnsweredWithTheirStoredId)
{
    const QSharedPointer<Response> response
        = NetworkMessage::createErrorResponse(AnyRequest(NetworkMessageType::InitConnectionRequest), kDenied);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->type(), NetworkMessageType::InitConnectionResponse);
    EXPECT_EQ(response->requestId(), 0);
    EXPECT_FALSE(response->isNull());
}

} // namespace error_responses_test
