/*
 * Feeds a table of room and membership requests to the permission watchers and checks the decision
 * expected for each one. A row joins a short name, the request with its targets, the requesting
 * user, the expected permission and, where needed, a setup that alters the test world first. Small
 * builders make the targets, named lambdas hold the shared setups, and roomCases puts them into
 * rows. GoogleTest then runs one test per row, while a separate test compares the same table with
 * the list of request types. A new request type therefore needs both an entry in that list and at
 * least one row.
 */
#include "EngineErrors.h"
#include "PermissionWorldFixture.h"

namespace {

using W = PermissionWorldTest;
using T = NetworkMessageType;

// Every request type that the room and membership watchers answer.
const QList<NetworkMessageType> kRoomRequestTypes {
    T::CreatePrivateRoomRequest,
    T::CreatePublicRoomRequest,
    T::ClonePublicRoomRequest,
    T::SearchUserRequest,
    T::DeleteRoomRequest,
    T::ClearChatHistoryRequest,
    T::RenamePublicRoomRequest,
    T::SetSpecificRoomPermissionsRequest,
    T::SetPersonalRoomPermissionsRequest,
    T::SetAutoAddNewUsersToRoomRequest,
    T::SetCanUsersSelfAddToRoomRequest,
    T::SetCanUsersSelfRemoveFromRoomRequest,
    T::AttachmentPagesRequest,
    T::LatestTextMessagesInRoomRequest,
    T::TextMessagesInRoomRequest,
    T::SetPublicRoomModeratorRequest,
    T::SetRoomPinnedRequest,
    T::SetRoomArchivedRequest,
    T::SetRoomNotificationsMutedRequest,
    T::AddUserToPublicRoomRequest,
    T::AddUserToPublicRoomsRequest,
    T::RemoveUserFromPublicRoomRequest,
};

// Creating and cloning public rooms expect the wording "User status must be active." instead, so
// their rows spell it out. Putting this constant there would change what those rows expect.
const QString kNotActive = QStringLiteral("UserStatus must be active.");
// A member gets this reason when the settings forbid public rooms and he creates or clones one, or
// when they forbid both kinds of room and he searches for users. A private room refused by
// settings is expected without a reason.
const QString kBySettings = QStringLiteral("Denied by permission settings.");
// Expected when the requester belongs to the public room but does not moderate it. An outsider
// gets the missing relation as the reason, so these rows need a plain member as requester.
// Changing the moderator role has its own wording for the same situation.
const QString kModeratorRights = QStringLiteral("Moderator or admin rights required");

// For requests judged by the room. The requester is a separate field of the row and is not part of
// the targets.
RequestPermissionTargets roomTarget(NetworkMessageType type, qint64 roomId)
{
    return Targets(type).withRoomId(roomId);
}

// The user id names the person acted on, not the one asking: kMember here with kAdmin as requester
// asks whether the administrator may open a private chat with that member. Equal ids give the
// "Yourself" situation.
RequestPermissionTargets userTarget(NetworkMessageType type, qint64 userId)
{
    return Targets(type).withUserId(userId);
}

// Takes the user before the room, the reverse of moderatorTarget. Both are qint64, so swapped
// arguments compile and quietly ask about a different user and room.
RequestPermissionTargets memberTarget(NetworkMessageType type, qint64 userId, qint64 roomId)
{
    return Targets(type).withRoomId(roomId).withUserId(userId);
}

// The room comes first here, then the user whose role is to change. isModerator is the wanted
// state, not the present one: true for kMember in kPublic asks for a promotion, while false for
// the same user is refused because he is no moderator already.
RequestPermissionTargets moderatorTarget(qint64 roomId, qint64 userId, bool isModerator)
{
    return Targets(T::SetPublicRoomModeratorRequest).withRoomId(roomId).withUserId(userId).withFlag(isModerator);
}

// Carries one user and several rooms, and one refusing room is enough to refuse the whole request.
// For kMember, { kOtherPublic, kPublic } passes the first room and fails at the second, where he
// already belongs. An empty list is expected to be granted.
RequestPermissionTargets roomsTarget(qint64 userId, const QList<qint64>& roomIds)
{
    return Targets(T::AddUserToPublicRoomsRequest).withUserId(userId).withRoomIds(roomIds);
}

// Works on the basic global permissions, so no single user is altered. The states are passed on as
// they come, so the caller must supply Denied for each permission it wants to take away.
void denyGlobal(W& w, const PermissionWorldStates& states)
{
    w.setBasicGlobal(states);
}

// Builds the table afresh on each call, once for the parameterised tests and once for the coverage
// check. Setups are only stored here and run later, so the function itself touches no test world.
// A row without a setup is judged in the world as the fixture provides it.
QList<RequestPermissionCase> roomCases()
{
    // Takes the user id first and the room id second, and a swap would compile. In the
    // TargetNotMember rows the user is the one acted on, kOutsider, not the requester kModerator.
    // Reading texts in a missing room also expects this reason, while renaming, cloning or
    // deleting a missing room expects the room to be reported as not found.
    const auto relationMissing = EngineErrors::userToRoomRelationNotFound;
    // Leaves private rooms allowed. That matters for SearchUserRequest, where a member who may
    // still open private rooms is expected to keep the right to search. Creating a public room is
    // refused to kMember under this setup but still granted to kAdmin.
    const auto noPublicRooms = [](W& w) { denyGlobal(w, { { kCreatePublicRoom, PermissionState::Denied } }); };
    // Takes away both kinds of room, which is what it needs to refuse a member's user search in
    // these rows. The same search by kAdmin stays granted.
    const auto noRooms = [](W& w) {
        denyGlobal(
            w, { { kCreatePublicRoom, PermissionState::Denied }, { kCreatePrivateRoom, PermissionState::Denied } });
    };
    // The moderator row "PrivateRoom" names room 21 as well, so both places must change together.
    // There the setup makes kAdmin a member, so the refusal comes from the room being private and
    // not from a missing relation. For CreatePrivateRoomRequest it gives kAdmin and kMember a
    // common room, yet a grant is expected; kMember asking for kPartner, with whom he already
    // shares one, is refused.
    const auto adminSharesPrivateRoom = [](W& w) { w.putPrivateRoom(21, { W::kAdmin, W::kMember }); };
    // Puts kPublic again with the last two flags on. Without a setup the rows expect a plain
    // member to be refused when he adds somebody but allowed to leave, so what changes here is the
    // adding: kMember adding kOutsider turns from denied to granted.
    const auto selfAddAllowed
        = [](W& w) { w.putRoom(W::kPublic, RoomType::Public, RoomProperties(RoomPermissions(), false, true, true)); };
    // Puts kPublic again with the last two flags off, which turns kMember's own leaving from
    // granted to denied. The row in which a moderator still leaves relies on his membership
    // surviving putRoom.
    const auto selfRemoveForbidden
        = [](W& w) { w.putRoom(W::kPublic, RoomType::Public, RoomProperties(RoomPermissions(), false, false, false)); };
    // Raises kOtherMember, otherwise a plain member of kPublic, to moderator. Taking the role from
    // kModerator is refused while he is the last one and granted once there are two; this setup is
    // the only difference between those two rows.
    const auto secondModerator = [](W& w) { w.putMember(W::kOtherMember, W::kPublic, true); };

    // The rows also pin which check comes first. When kOtherMember adds kMember to { kPublic,
    // kOtherPublic }, the refusal is expected without a reason although kMember is already in
    // kPublic, because the right to add is judged before the target's membership. Being an
    // administrator does not open everything either: kAdmin may delete kOtherPublic without
    // belonging to it, but may neither rename it nor read its attachments.
    return {
        // Private rooms.
        { "Yourself", userTarget(T::CreatePrivateRoomRequest, W::kMember), W::kMember,
            deniedPermission("Private chat with yourself") },
        { "AdminWithHimself", userTarget(T::CreatePrivateRoomRequest, W::kAdmin), W::kAdmin,
            deniedPermission("Private chat with yourself") },
        { "MissingRequester", userTarget(T::CreatePrivateRoomRequest, W::kMember), W::kMissingUser,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "SuspendedAdmin", userTarget(T::CreatePrivateRoomRequest, W::kMember), W::kSuspendedAdmin,
            deniedPermission(kNotActive) },
        { "AdminAlreadySharingOne", userTarget(T::CreatePrivateRoomRequest, W::kMember), W::kAdmin, grantedPermission(),
            adminSharesPrivateRoom },
        { "MemberAlreadySharingOne", userTarget(T::CreatePrivateRoomRequest, W::kPartner), W::kMember,
            deniedPermission() },
        { "NewPartner", userTarget(T::CreatePrivateRoomRequest, W::kOutsider), W::kMember, grantedPermission() },
        { "AnyPartner", userTarget(T::CreatePrivateRoomRequest, -1), W::kMember, grantedPermission() },
        { "GlobalDenied", userTarget(T::CreatePrivateRoomRequest, W::kOutsider), W::kMember, deniedPermission(),
            [](W& w) {
                // Denies through the personal permissions of kMember, not through the basic ones.
                // He stays active and no administrator, so compared with the granted NewPartner
                // row, which sends the same request, only the permission differs.
                w.putUser(W::kMember, UserStatus::Active, false,
                    globalPermissionsWith({ { kCreatePrivateRoom, PermissionState::Denied } }));
            } },

        // Public rooms.
        { "Member", Targets(T::CreatePublicRoomRequest), W::kMember, grantedPermission() },
        { "MissingRequester", Targets(T::CreatePublicRoomRequest), W::kMissingUser,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "SuspendedAdmin", Targets(T::CreatePublicRoomRequest), W::kSuspendedAdmin,
            deniedPermission("User status must be active.") },
        { "AdminDespiteSettings", Targets(T::CreatePublicRoomRequest), W::kAdmin, grantedPermission(), noPublicRooms },
        { "MemberBySettings", Targets(T::CreatePublicRoomRequest), W::kMember, deniedPermission(kBySettings),
            noPublicRooms },

        { "Member", roomTarget(T::ClonePublicRoomRequest, W::kPublic), W::kMember, grantedPermission() },
        { "MissingRoom", roomTarget(T::ClonePublicRoomRequest, W::kMissingRoom), W::kMember,
            deniedPermission(EngineErrors::roomNotFound(W::kMissingRoom)) },
        { "PrivateRoom", roomTarget(T::ClonePublicRoomRequest, W::kPrivate), W::kMember,
            deniedPermission("Only Public room can be cloned") },
        { "NotMember", roomTarget(T::ClonePublicRoomRequest, W::kPublic), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "MemberBySettings", roomTarget(T::ClonePublicRoomRequest, W::kPublic), W::kMember,
            deniedPermission(kBySettings), noPublicRooms },
        { "SuspendedAdmin", roomTarget(T::ClonePublicRoomRequest, W::kPublic), W::kSuspendedAdmin,
            deniedPermission("User status must be active.") },

        // Searching users.
        { "Member", Targets(T::SearchUserRequest), W::kMember, grantedPermission() },
        { "MissingRequester", Targets(T::SearchUserRequest), W::kMissingUser,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "SuspendedAdmin", Targets(T::SearchUserRequest), W::kSuspendedAdmin, deniedPermission(kNotActive) },
        { "PrivateRoomsOnly", Targets(T::SearchUserRequest), W::kMember, grantedPermission(), noPublicRooms },
        { "NoRooms", Targets(T::SearchUserRequest), W::kMember, deniedPermission(kBySettings), noRooms },
        { "AdminNoRooms", Targets(T::SearchUserRequest), W::kAdmin, grantedPermission(), noRooms },

        // Deleting rooms and clearing histories.
        { "SuspendedAdmin", roomTarget(T::DeleteRoomRequest, W::kPublic), W::kSuspendedAdmin,
            deniedPermission(kNotActive) },
        { "MissingRequester", roomTarget(T::DeleteRoomRequest, W::kPublic), W::kMissingUser,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "MissingRoom", roomTarget(T::DeleteRoomRequest, W::kMissingRoom), W::kAdmin,
            deniedPermission(EngineErrors::roomNotFound(W::kMissingRoom)) },
        { "AdminNotMember", roomTarget(T::DeleteRoomRequest, W::kOtherPublic), W::kAdmin, grantedPermission() },
        { "NotMember", roomTarget(T::DeleteRoomRequest, W::kPublic), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "PrivateRoomMember", roomTarget(T::DeleteRoomRequest, W::kPrivate), W::kMember, grantedPermission() },
        { "PublicRoomMember", roomTarget(T::DeleteRoomRequest, W::kPublic), W::kMember,
            deniedPermission(kModeratorRights) },
        { "Moderator", roomTarget(T::DeleteRoomRequest, W::kPublic), W::kModerator, grantedPermission() },
        { "PrivateRoomMember", roomTarget(T::ClearChatHistoryRequest, W::kPrivate), W::kPartner, grantedPermission() },
        { "PublicRoomMember", roomTarget(T::ClearChatHistoryRequest, W::kPublic), W::kMember,
            deniedPermission(kModeratorRights) },

        // Moderating a public room.
        { "Moderator", roomTarget(T::RenamePublicRoomRequest, W::kPublic), W::kModerator, grantedPermission() },
        { "AdminMember", roomTarget(T::RenamePublicRoomRequest, W::kPublic), W::kAdmin, grantedPermission() },
        { "AdminNotMember", roomTarget(T::RenamePublicRoomRequest, W::kOtherPublic), W::kAdmin,
            deniedPermission(relationMissing(W::kAdmin, W::kOtherPublic)) },
        { "Member", roomTarget(T::RenamePublicRoomRequest, W::kPublic), W::kMember,
            deniedPermission(kModeratorRights) },
        { "PrivateRoom", roomTarget(T::RenamePublicRoomRequest, W::kPrivate), W::kMember,
            deniedPermission("The meeting room type expected.") },
        { "SuspendedAdmin", roomTarget(T::RenamePublicRoomRequest, W::kPublic), W::kSuspendedAdmin,
            deniedPermission(kNotActive) },
        { "MissingRoom", roomTarget(T::RenamePublicRoomRequest, W::kMissingRoom), W::kModerator,
            deniedPermission(EngineErrors::roomNotFound(W::kMissingRoom)) },
        { "MissingRequester", roomTarget(T::RenamePublicRoomRequest, W::kPublic), W::kMissingUser,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "Moderator", roomTarget(T::SetSpecificRoomPermissionsRequest, W::kPublic), W::kModerator,
            grantedPermission() },
        { "Member", roomTarget(T::SetSpecificRoomPermissionsRequest, W::kPublic), W::kMember,
            deniedPermission(kModeratorRights) },
        // Judged on the room, whoever the permissions are for.
        { "Moderator", memberTarget(T::SetPersonalRoomPermissionsRequest, W::kMember, W::kPublic), W::kModerator,
            grantedPermission() },
        { "MemberForHimself", memberTarget(T::SetPersonalRoomPermissionsRequest, W::kMember, W::kPublic), W::kMember,
            deniedPermission(kModeratorRights) },
        { "AdminMember", roomTarget(T::SetAutoAddNewUsersToRoomRequest, W::kPublic), W::kAdmin, grantedPermission() },
        { "Member", roomTarget(T::SetAutoAddNewUsersToRoomRequest, W::kPublic), W::kMember,
            deniedPermission(kModeratorRights) },
        { "Moderator", roomTarget(T::SetCanUsersSelfAddToRoomRequest, W::kOtherPublic), W::kModerator,
            grantedPermission() },
        { "Member", roomTarget(T::SetCanUsersSelfAddToRoomRequest, W::kPublic), W::kOtherMember,
            deniedPermission(kModeratorRights) },
        { "Moderator", roomTarget(T::SetCanUsersSelfRemoveFromRoomRequest, W::kPublic), W::kModerator,
            grantedPermission() },
        { "PrivateRoom", roomTarget(T::SetCanUsersSelfRemoveFromRoomRequest, W::kPrivate), W::kPartner,
            deniedPermission("The meeting room type expected.") },

        // Reading a room: membership alone.
        { "Member", roomTarget(T::AttachmentPagesRequest, W::kPrivate), W::kPartner, grantedPermission() },
        { "AdminNotMember", roomTarget(T::AttachmentPagesRequest, W::kOtherPublic), W::kAdmin,
            deniedPermission(relationMissing(W::kAdmin, W::kOtherPublic)) },
        { "SuspendedMember", roomTarget(T::LatestTextMessagesInRoomRequest, W::kPublic), W::kSuspendedAdmin,
            grantedPermission() },
        { "NotMember", roomTarget(T::LatestTextMessagesInRoomRequest, W::kPublic), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "Member", roomTarget(T::TextMessagesInRoomRequest, W::kPublic), W::kMember, grantedPermission() },
        { "MissingRoom", roomTarget(T::TextMessagesInRoomRequest, W::kMissingRoom), W::kMember,
            deniedPermission(relationMissing(W::kMember, W::kMissingRoom)) },

        // Moderators.
        { "NotMember", moderatorTarget(W::kPublic, W::kMember, true), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "Member", moderatorTarget(W::kPublic, W::kOtherMember, true), W::kMember,
            deniedPermission("Room moderator or Admin privilege required") },
        { "AdminPromotes", moderatorTarget(W::kPublic, W::kMember, true), W::kAdmin, grantedPermission() },
        { "ModeratorPromotes", moderatorTarget(W::kPublic, W::kMember, true), W::kModerator, grantedPermission() },
        { "PrivateRoom", moderatorTarget(21, W::kMember, true), W::kAdmin,
            deniedPermission("Cannot set moderator for private room."), adminSharesPrivateRoom },
        { "TargetNotMember", moderatorTarget(W::kPublic, W::kOutsider, true), W::kModerator,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "AlreadyModerator", moderatorTarget(W::kPublic, W::kModerator, true), W::kModerator,
            deniedPermission("The target user is already moderator") },
        { "AlreadyNotModerator", moderatorTarget(W::kPublic, W::kMember, false), W::kModerator,
            deniedPermission("The target user is already not moderator") },
        { "LastModerator", moderatorTarget(W::kPublic, W::kModerator, false), W::kModerator,
            deniedPermission("Cannot disable the last moderator in this room.") },
        { "OneOfTwoModerators", moderatorTarget(W::kPublic, W::kModerator, false), W::kModerator, grantedPermission(),
            secondModerator },

        // Pinning, archiving, muting: membership alone.
        { "Member", roomTarget(T::SetRoomPinnedRequest, W::kPublic), W::kMember, grantedPermission() },
        { "NotMember", roomTarget(T::SetRoomPinnedRequest, W::kPublic), W::kOutsider, deniedPermission() },
        { "Member", roomTarget(T::SetRoomArchivedRequest, W::kPrivate), W::kPartner, grantedPermission() },
        { "MissingRoom", roomTarget(T::SetRoomArchivedRequest, W::kMissingRoom), W::kMember, deniedPermission() },
        { "Member", roomTarget(T::SetRoomNotificationsMutedRequest, W::kPublic), W::kSuspendedAdmin,
            grantedPermission() },
        { "NotMember", roomTarget(T::SetRoomNotificationsMutedRequest, W::kOtherPublic), W::kAdmin,
            deniedPermission() },

        // Adding members.
        { "ModeratorAddsNewUser", memberTarget(T::AddUserToPublicRoomRequest, W::kOutsider, W::kPublic), W::kModerator,
            grantedPermission() },
        { "MemberAddsNewUser", memberTarget(T::AddUserToPublicRoomRequest, W::kOutsider, W::kPublic), W::kMember,
            deniedPermission() },
        { "MemberAddsWhereSelfAddingIsAllowed", memberTarget(T::AddUserToPublicRoomRequest, W::kOutsider, W::kPublic),
            W::kMember, grantedPermission(), selfAddAllowed },
        { "AdminNotMember", memberTarget(T::AddUserToPublicRoomRequest, W::kOutsider, W::kOtherPublic), W::kAdmin,
            grantedPermission() },
        { "MissingUser", memberTarget(T::AddUserToPublicRoomRequest, W::kMissingUser, W::kPublic), W::kModerator,
            deniedPermission("User is not exists") },
        { "AlreadyMember", memberTarget(T::AddUserToPublicRoomRequest, W::kMember, W::kPublic), W::kModerator,
            deniedPermission("User is already in Room") },
        // Neither moderating nor self-adding is possible in a private or a missing room.
        { "PrivateRoom", memberTarget(T::AddUserToPublicRoomRequest, W::kOutsider, W::kPrivate), W::kMember,
            deniedPermission() },
        { "MissingRoom", memberTarget(T::AddUserToPublicRoomRequest, W::kOutsider, W::kMissingRoom), W::kAdmin,
            deniedPermission() },
        { "NoRooms", roomsTarget(W::kOutsider, {}), W::kMember, grantedPermission() },
        { "ModeratorOfBoth", roomsTarget(W::kOutsider, { W::kPublic, W::kOtherPublic }), W::kModerator,
            grantedPermission() },
        { "SecondRefuses", roomsTarget(W::kMember, { W::kOtherPublic, W::kPublic }), W::kModerator,
            deniedPermission("User is already in Room") },
        { "FirstRefuses", roomsTarget(W::kMember, { W::kPublic, W::kOtherPublic }), W::kOtherMember,
            deniedPermission() },
        { "PrivateSecond", roomsTarget(W::kOutsider, { W::kPublic, W::kPrivate }), W::kModerator, deniedPermission() },

        // Removing members.
        { "ModeratorRemovesMember", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kMember, W::kPublic),
            W::kModerator, grantedPermission() },
        { "MemberRemovesOther", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kOtherMember, W::kPublic),
            W::kMember, deniedPermission() },
        { "MemberLeaves", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kMember, W::kPublic), W::kMember,
            grantedPermission() },
        { "MemberMayNotLeave", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kMember, W::kPublic), W::kMember,
            deniedPermission(), selfRemoveForbidden },
        { "ModeratorLeavesWhereMembersMayNot",
            memberTarget(T::RemoveUserFromPublicRoomRequest, W::kModerator, W::kPublic), W::kModerator,
            grantedPermission(),
            [selfRemoveForbidden, secondModerator](W& w) {
                // Both setups are needed. Without this one the row would not show that the ban on
                // leaving spares moderators; without the next one kModerator would be the last
                // moderator and be refused for that reason.
                selfRemoveForbidden(w);
                // Runs after the room is put, so the second moderator is added to the room with
                // its final settings. Both lambdas are captured by value, because they are locals
                // of roomCases and the row runs after that function has returned.
                secondModerator(w);
            } },
        { "LastModeratorLeaves", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kModerator, W::kPublic),
            W::kModerator, deniedPermission("Removing last Moderator from Public Room is forbidden") },
        // An administrator who is no member may not moderate the room.
        { "AdminNotMember", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kModerator, W::kOtherPublic), W::kAdmin,
            deniedPermission() },
        { "TargetNotMember", memberTarget(T::RemoveUserFromPublicRoomRequest, W::kOutsider, W::kPublic), W::kModerator,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "AdminMemberRemovesLastModerator",
            memberTarget(T::RemoveUserFromPublicRoomRequest, W::kModerator, W::kPublic), W::kAdmin,
            deniedPermission("Removing last Moderator from Public Room is forbidden") },
    };
}

// Adds nothing to its base. GoogleTest ties a parameter table to a suite by its class, so a type
// of its own keeps these rows apart from other tables built on the same base.
class RoomPermissionWatchersTest : public RequestPermissionTest { };

// Each row is a test of its own, which can be filtered or shuffled. A row must therefore bring its
// whole setup and never count on an earlier row having run.
TEST_P(RoomPermissionWatchersTest, Decides)
{
    checkRow();
}

// GoogleTest calls roomCases while it registers the tests, before the first one starts, which is
// why rows carry setups to run later. Test names must be unique within a suite, and row names such
// as "Member" recur, so the row name alone cannot serve. Keep names unique within one request
// type, and to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Requests, RoomPermissionWatchersTest, ::testing::ValuesIn(roomCases()), requestPermissionCaseName);

// The parameterised tests run only the rows that exist, so a request type without a row would go
// unnoticed there. This check sets the table against the list of types instead.
TEST(RoomPermissionWatchersCoverageTest, EveryRoomRequestTypeHasSituations)
{
    expectCasesCoverTypes(roomCases(), kRoomRequestTypes);
}

} // namespace
