/*
 * Checks who may change accounts, use the administrator functions and take part in the live
 * features of a room. userCases joins rows generated for the administrator requests with rows
 * written by hand, some of which carry a setup that runs before the request is judged. GoogleTest
 * runs each row, and a coverage test compares the table with both lists of types. Four further
 * tests build watchers or call the intercom summary filter directly; some change permissions
 * between checks, so their steps must stay in order.
 */
#include "CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher.h"
#include "EngineErrors.h"
#include "IntercomListenPermissionWatcher.h"
#include "IntercomStreamVideoPermissionWatcher.h"
#include "IntercomTalkPermissionWatcher.h"
#include "IntercomWatchVideoPermissionWatcher.h"
#include "PermissionWorldFixture.h"
#include "SetUserStatusPermissionWatcher.h"
#include "UserIntercomSummaryFilter.h"

#include <memory>

namespace {

using W = PermissionWorldTest;
using T = NetworkMessageType;

// The requests reserved to active administrators.
const QList<NetworkMessageType> kAdminRequestTypes {
    T::CreateUserRequest,
    T::SetUserNameRequest,
    T::ServerHealthRequest,
    T::SimulateServerCrashRequest,
    T::SetBasicGlobalPermissionsRequest,
    T::SetBasicPublicRoomPermissionsRequest,
    T::SetBasicPrivateRoomPermissionsRequest,
    T::SetPersonalGlobalPermissionsRequest,
    T::ServerCrashReportsRequest,
    T::DeleteServerCrashReportsRequest,
    T::ForceUserToChangeItsPasswordRequest,
    T::DirectoryServerOptionsRequest,
    T::SetDirectoryServerOptionsRequest,
    T::ServerSslOptionsRequest,
    T::SetServerSslOptionsRequest,
    T::PushNotificationOptionsRequest,
    T::SetPushNotificationOptionsRequest,
    T::TestPushNotificationRequest,
    T::SmtpServerOptionsRequest,
    T::SetSmtpServerOptionsRequest,
    T::SendTestEmailRequest,
    T::UserSelfRegistrationOptionsRequest,
    T::SetUserSelfRegistrationOptionsRequest,
    T::BroadcastTextMessageRequest,
    T::ImportUsersRequest,
};

// Every other request type that the user, call and screen-sharing watchers answer.
const QList<NetworkMessageType> kUserRequestTypes {
    T::SetUserStatusRequest,
    T::SetUserAdminRoleRequest,
    T::SetUserPasswordRequest,
    T::SetUserProfileFieldsRequest,
    T::SetUserPictureRequest,
    T::RenewWebApiAccessTokenRequest,
    T::SendScreenVideoFrameRequest,
    T::StartCallRequest,
    T::SendNudgeRequest,
};

// The status is the wanted one, while the present one comes from the test world. Asking Active for
// kOutsider, who is active unless a setup suspends him, is thus refused as a change from Active to
// Active.
RequestPermissionTargets statusTarget(qint64 userId, UserStatus status)
{
    return Targets(T::SetUserStatusRequest).withUserId(userId).withUserStatus(status);
}

// The flag is the wanted state. True for kSuspendedAdmin is refused as already given, so
// suspension does not take the role away.
RequestPermissionTargets adminRoleTarget(qint64 userId, bool isAdmin)
{
    return Targets(T::SetUserAdminRoleRequest).withUserId(userId).withFlag(isAdmin);
}

// The id names the account acted on. When it equals the requester of the row, the row tests what
// users may do to their own account.
RequestPermissionTargets userTargetOf(NetworkMessageType type, qint64 userId)
{
    return Targets(type).withUserId(userId);
}

RequestPermissionTargets roomTargetOf(NetworkMessageType type, qint64 roomId)
{
    return Targets(type).withRoomId(roomId);
}

constexpr PermissionState::Value kNo = PermissionState::Denied;

// Makes a setup that gives kMember personal global permissions and, if wanted, the forced mark.
// With kChangePassword denied he may not set his own password, but with isForced true the same
// request is granted.
std::function<void(W&)> personalGlobalOfMember(const PermissionWorldStates& states, bool isForced = false)
{
    // Captures by value because the setup runs long after this function has returned; references
    // to the arguments would be dangling by then.
    return [states, isForced](
               W& w) { w.putUser(W::kMember, UserStatus::Active, false, globalPermissionsWith(states), isForced); };
}

QList<RequestPermissionCase> userCases()
{
    QList<RequestPermissionCase> rows;
    // Gives each administrator request a grant for kAdmin and a refusal for kSuspendedAdmin, so
    // the role without an active account is not enough. The 25 types yield 50 rows, and a type
    // added to the list is tested without further code.
    for (const NetworkMessageType& type : kAdminRequestTypes) {
        // Only the type is set, even for requests that concern a certain user, because the
        // decision expected here rests on the requester.
        rows.append({ "Admin", Targets(type), W::kAdmin, grantedPermission() });
        rows.append({ "SuspendedAdmin", Targets(type), W::kSuspendedAdmin,
            deniedPermission(QStringLiteral("Admin rights required")) });
    }
    // One type stands for all administrator requests here: a plain member is refused with the same
    // reason as a suspended administrator.
    rows.append({ "Member", Targets(T::CreateUserRequest), W::kMember,
        deniedPermission(QStringLiteral("Admin rights required")) });

    // Needed for the step from Suspended to DeletionInProgress, since kOutsider starts out active.
    const auto suspendOutsider = [](W& w) { w.putUser(W::kOutsider, UserStatus::Suspended); };
    // Shows that a call needs somebody who can answer. Settings do not stop kAdmin himself, as the
    // row AdminWhereOthersCannotTalk expects a grant, so the refusal in room 21 comes from
    // kPartner, who has no intercom there.
    const auto adminInPrivateRoomWithoutIntercom = [](W& w) {
        w.putPrivateRoom(21, { W::kAdmin, W::kPartner });
        w.setBasicPrivate({ { kUseIntercom, kNo } });
    };
    // Turns the call of kMember in kPrivate from granted, as in the PrivateRoom row, to denied.
    const auto noPrivateIntercom = [](W& w) { w.setBasicPrivate({ { kUseIntercom, kNo } }); };
    // Used twice with opposite results for the same room: kMember may no longer start a call,
    // while kAdmin still may.
    const auto noPublicIntercomTalk = [](W& w) { w.setBasicPublic({ { kIntercomTalk, kNo } }); };

    // Some rules here are easy to miss. An account whose deletion is in progress keeps its profile
    // and picture unchanged, even for an administrator, whereas a suspended user may still change
    // his own picture. Renewing one's own web API token depends on kChangePassword, just as
    // setting one's own password does.
    rows.append({
        // Account status.
        { "Member", statusTarget(W::kOutsider, UserStatus::Suspended), W::kMember, deniedPermission() },
        { "SuspendedAdmin", statusTarget(W::kOutsider, UserStatus::Suspended), W::kSuspendedAdmin, deniedPermission() },
        { "AdminHimself", statusTarget(W::kAdmin, UserStatus::Suspended), W::kAdmin,
            deniedPermission(QStringLiteral("You can't set user status for yourself.")) },
        { "MissingTarget", statusTarget(W::kMissingUser, UserStatus::Suspended), W::kAdmin,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "Suspend", statusTarget(W::kOutsider, UserStatus::Suspended), W::kAdmin, grantedPermission() },
        { "ActiveToActive", statusTarget(W::kOutsider, UserStatus::Active), W::kAdmin,
            deniedPermission(QStringLiteral("Wrong user status transition for user user5: from Active to Active")) },
        { "SuspendedToDeletion", statusTarget(W::kOutsider, UserStatus::DeletionInProgress), W::kAdmin,
            grantedPermission(), suspendOutsider },
        { "DeletionToActive", statusTarget(W::kDeleting, UserStatus::Active), W::kAdmin,
            deniedPermission(
                QStringLiteral("Wrong user status transition for user user7: from DeletionInProgress to Active")) },

        // Administrator role.
        { "Member", adminRoleTarget(W::kOutsider, true), W::kMember, deniedPermission() },
        { "AdminHimself", adminRoleTarget(W::kAdmin, false), W::kAdmin,
            deniedPermission(QStringLiteral("You can't enable or disable the admin role for yourself.")) },
        { "MissingTarget", adminRoleTarget(W::kMissingUser, true), W::kAdmin,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "AlreadyAdmin", adminRoleTarget(W::kSuspendedAdmin, true), W::kAdmin,
            deniedPermission(QStringLiteral("The user already is  admin")) },
        { "AlreadyNotAdmin", adminRoleTarget(W::kMember, false), W::kAdmin,
            deniedPermission(QStringLiteral("The user already is not admin")) },
        { "Grant", adminRoleTarget(W::kMember, true), W::kAdmin, grantedPermission() },

        // Passwords.
        { "AdminForOther", userTargetOf(T::SetUserPasswordRequest, W::kMember), W::kAdmin, grantedPermission() },
        { "AdminHimself", userTargetOf(T::SetUserPasswordRequest, W::kAdmin), W::kAdmin, grantedPermission() },
        { "Himself", userTargetOf(T::SetUserPasswordRequest, W::kMember), W::kMember, grantedPermission() },
        { "HimselfDenied", userTargetOf(T::SetUserPasswordRequest, W::kMember), W::kMember, deniedPermission(),
            personalGlobalOfMember({ { kChangePassword, kNo } }) },
        { "HimselfForced", userTargetOf(T::SetUserPasswordRequest, W::kMember), W::kMember, grantedPermission(),
            personalGlobalOfMember({ { kChangePassword, kNo } }, true) },
        { "ForOther", userTargetOf(T::SetUserPasswordRequest, W::kOutsider), W::kMember, deniedPermission() },
        { "MissingHimself", userTargetOf(T::SetUserPasswordRequest, W::kMissingUser), W::kMissingUser,
            deniedPermission() },

        // Profiles.
        { "Himself", userTargetOf(T::SetUserProfileFieldsRequest, W::kMember), W::kMember, grantedPermission() },
        { "AdminForOther", userTargetOf(T::SetUserProfileFieldsRequest, W::kMember), W::kAdmin, grantedPermission() },
        { "ForOther", userTargetOf(T::SetUserProfileFieldsRequest, W::kOutsider), W::kMember, deniedPermission() },
        { "DeletionInProgress", userTargetOf(T::SetUserProfileFieldsRequest, W::kDeleting), W::kDeleting,
            deniedPermission(QStringLiteral("User deletion is in progress.")) },
        { "MissingTarget", userTargetOf(T::SetUserPictureRequest, W::kMissingUser), W::kAdmin,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "AdminWhileDeletionInProgress", userTargetOf(T::SetUserPictureRequest, W::kDeleting), W::kAdmin,
            deniedPermission(QStringLiteral("User deletion is in progress.")) },
        { "Himself", userTargetOf(T::SetUserPictureRequest, W::kSuspendedAdmin), W::kSuspendedAdmin,
            grantedPermission() },

        // Web API tokens.
        { "Himself", userTargetOf(T::RenewWebApiAccessTokenRequest, W::kMember), W::kMember, grantedPermission() },
        { "HimselfWithoutPasswordChanges", userTargetOf(T::RenewWebApiAccessTokenRequest, W::kMember), W::kMember,
            deniedPermission(), personalGlobalOfMember({ { kChangePassword, kNo } }) },
        { "AdminForOther", userTargetOf(T::RenewWebApiAccessTokenRequest, W::kMember), W::kAdmin, grantedPermission() },
        { "ForOther", userTargetOf(T::RenewWebApiAccessTokenRequest, W::kOutsider), W::kMember, deniedPermission() },

        // Real-time features of a room.
        { "Member", roomTargetOf(T::SendScreenVideoFrameRequest, W::kPublic), W::kMember, grantedPermission() },
        { "Denied", roomTargetOf(T::SendScreenVideoFrameRequest, W::kPublic), W::kMember, deniedPermission(),
            [](W& w) {
                // Set in the basic permissions for public rooms, since the row asks about kPublic;
                // the private ones would not fit this room type.
                w.setBasicPublic({ { kShareScreen, kNo } });
            } },
        { "NotMember", roomTargetOf(T::SendScreenVideoFrameRequest, W::kPrivate), W::kAdmin, deniedPermission() },
        { "Member", roomTargetOf(T::SendNudgeRequest, W::kPrivate), W::kPartner, grantedPermission() },
        { "Denied", roomTargetOf(T::SendNudgeRequest, W::kPrivate), W::kPartner, deniedPermission(),
            [](W& w) {
                w.setBasicPrivate({ { kSendNudge, kNo } });
            } },
        { "PublicRoom", roomTargetOf(T::StartCallRequest, W::kPublic), W::kMember, grantedPermission() },
        { "PrivateRoom", roomTargetOf(T::StartCallRequest, W::kPrivate), W::kMember, grantedPermission() },
        { "CannotTalk", roomTargetOf(T::StartCallRequest, W::kPublic), W::kMember, deniedPermission(),
            noPublicIntercomTalk },
        { "AdminWhereOthersCannotTalk", roomTargetOf(T::StartCallRequest, W::kPublic), W::kAdmin, grantedPermission(),
            noPublicIntercomTalk },
        { "OtherMemberCannotAnswer", roomTargetOf(T::StartCallRequest, 21), W::kAdmin, deniedPermission(),
            adminInPrivateRoomWithoutIntercom },
        { "NoIntercom", roomTargetOf(T::StartCallRequest, W::kPrivate), W::kMember, deniedPermission(),
            noPrivateIntercom },
        { "MissingRoom", roomTargetOf(T::StartCallRequest, W::kMissingRoom), W::kAdmin, deniedPermission() },
    });
    return rows;
}

// Keeps this table on a suite of its own, apart from the directly written tests below, which take
// no parameter.
class UserPermissionWatchersTest : public RequestPermissionTest { };

TEST_P(UserPermissionWatchersTest, Decides)
{
    checkRow();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UserPermissionWatchersTest, ::testing::ValuesIn(userCases()), requestPermissionCaseName);

// Needed mainly for the rows written by hand: the administrator types get theirs from the loop,
// but a type added to kUserRequestTypes has none until somebody writes it.
TEST(UserPermissionWatchersCoverageTest, EveryUserAndAdministratorRequestTypeHasSituations)
{
    expectCasesCoverTypes(userCases(), kAdminRequestTypes + kUserRequestTypes);
}

// For watchers and a filter that are called directly and not through a request row. The tests use
// the ids and the engine of the fixture without the W prefix.
class UserWatchersTest : public PermissionWorldTest { };

TEST_F(UserWatchersTest, OnlyAcceptedCurrentStatusesMayChange)
{
    // Accepts only Suspended as the present status, but kOutsider is active. The "Suspend" row
    // grants the same change by the same administrator, so the refusal here comes from the
    // accepted list alone.
    const SetUserStatusPermissionWatcher watcher(
        kOutsider, { UserStatus::Suspended }, UserStatus::Suspended, kAdmin, engine(), nullptr);
    EXPECT_EQ(watcher.permission(), deniedPermission(QStringLiteral("Wrong current UserStatus: Active")));
}

TEST_F(UserWatchersTest, PersonalDetailsOfOtherUsers)
{
    // Builds a new watcher on each call, so every answer reflects the permissions at that moment
    // and not those of an earlier check.
    const auto decide = [this](qint64 requester) {
        return CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher(requester, engine(), nullptr).permission();
    };
    EXPECT_EQ(decide(kMember), grantedPermission());
    // From here on the setting denies personal details, which must come after the first check:
    // kMember turns from granted to denied by this line alone.
    setBasicGlobal({ { kSeePersonalDetails, PermissionState::Denied } });
    EXPECT_EQ(decide(kMember), deniedPermission());
    // A suspended administrator falls under the setting like a member; only the active one in the
    // next check is exempt.
    EXPECT_EQ(decide(kSuspendedAdmin), deniedPermission());
    EXPECT_EQ(decide(kAdmin), grantedPermission());
    EXPECT_EQ(decide(kMissingUser), deniedPermission());
}

// Each intercom right by its own flag, and all four by the intercom switch.
TEST_F(UserWatchersTest, IntercomRights)
{
    // Returns the four answers for kMember in a fixed order: listen, talk, watch video, stream
    // video. The expected lists below are read by position, so a changed order here must be
    // followed there.
    const auto rights = [this](qint64 roomId) {
        QList<bool> granted;
        granted << IntercomListenPermissionWatcher(roomId, kMember, engine(), nullptr).permission().isGranted()
                << IntercomTalkPermissionWatcher(roomId, kMember, engine(), nullptr).permission().isGranted()
                << IntercomWatchVideoPermissionWatcher(roomId, kMember, engine(), nullptr).permission().isGranted()
                << IntercomStreamVideoPermissionWatcher(roomId, kMember, engine(), nullptr).permission().isGranted();
        return granted;
    };
    EXPECT_EQ(rights(kPublic), QList<bool>({ true, true, true, true }));
    // All four are refused with no setting changed, because kMember does not belong to this room.
    EXPECT_EQ(rights(kOtherPublic), QList<bool>({ false, false, false, false }));
    // Denies the second and fourth right only, giving true, false, true, false, which shows that
    // the flags do not affect each other.
    setBasicPublic({ { kIntercomTalk, kNo }, { kIntercomStreamVideo, kNo } });
    EXPECT_EQ(rights(kPublic), QList<bool>({ true, false, true, false }));
    // Listening and watching were still granted one step earlier, so their loss shows that this
    // one switch covers them too.
    setBasicPublic({ { kUseIntercom, kNo } });
    EXPECT_EQ(rights(kPublic), QList<bool>({ false, false, false, false }));
}

TEST_F(UserWatchersTest, IntercomSummaryKeepsOnlyPermittedRooms)
{
    // The member may listen in the public room only; he is no member of 11, and 98 is gone.
    setBasicPrivate({ { kIntercomListen, kNo } });
    // The sets are, in order, rooms to hear, to speak to, to see and to send video to. Each mixes
    // rooms that should stay with rooms that should go, except the third, which is empty from the
    // start.
    const UserIntercomSummary summary(kMember, FlatSet<qint64> { kPrivate, kPublic, kMissingRoom },
        FlatSet<qint64> { kOtherPublic, kPrivate }, FlatSet<qint64> {}, FlatSet<qint64> { kPublic, kOtherPublic });
    const UserIntercomSummary filtered = filterUserIntercomSummaryByPermissions(engine(), summary);
    EXPECT_FALSE(filtered.isNull());
    EXPECT_EQ(filtered.userId(), kMember);
    EXPECT_EQ(filtered.roomIdsToReceiveAudioFrom(), FlatSet<qint64> { kPublic });
    // kPrivate stays here although it was dropped from the set above: only listening is denied in
    // private rooms, so each set is filtered by its own right.
    EXPECT_EQ(filtered.roomIdsToStreamAudioTo(), FlatSet<qint64> { kPrivate });
    EXPECT_TRUE(filtered.roomIdsToReceiveCameraFrom().isEmpty());
    EXPECT_EQ(filtered.roomIdsToStreamCameraTo(), FlatSet<qint64> { kPublic });

    // A null summary must come back null and not turn into an empty but valid one.
    EXPECT_TRUE(filterUserIntercomSummaryByPermissions(engine(), UserIntercomSummary()).isNull());
}

} // namespace
