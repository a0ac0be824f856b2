/*
 * Works out what a user may do, globally and within a room, from layers of settings. The layers
 * are merged first, then each state still Inherited becomes Denied, and last a right is denied if
 * one it depends on is denied. That order matters, because the dependency step recognises only
 * Denied. The room function answers missing data and active administrators early, and sends the
 * other cases through resolveRoomPermissions().
 */
#include "PermissionUtil.h"

#include "Engine.h"
#include "Room.h"
#include "RoomEngine.h"
#include "RoomPermissionsChain.h"
#include "ServerPropertyEngine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

namespace {

// For use after the last layer, when nothing is left to inherit from; Granted and Denied pass
// unchanged.
PermissionState permissionUtilDeniedIfInherited(const PermissionState& state)
{
    return state == PermissionState::Inherited ? PermissionState(PermissionState::Denied) : state;
}

// The state, or Denied when the right it depends on is denied.
PermissionState permissionUtilDependent(const PermissionState& state, const PermissionState& prerequisite)
{
    // An Inherited prerequisite would let the state through, so callers resolve both arguments
    // first.
    return prerequisite == PermissionState::Denied ? PermissionState(PermissionState::Denied) : state;
}

} // namespace

namespace PermissionUtil {

GlobalPermissions effectiveGlobalPermissions(qint64 userId, Engine* engine)
{
    const User user = engine->userEngine()->userByUserId(userId);
    if (user.isNull()) {
        return GlobalPermissions::allDenied();
    }
    const GlobalPermissions merged = GlobalPermissions::merged(
        { engine->serverPropertyEngine()->basicGlobalPermissions(), user.properties().personalGlobalPermissions() });
    const auto d = permissionUtilDeniedIfInherited;
    // Kept in a variable because it is both a result and the prerequisite for renewing the web API
    // access token.
    const PermissionState canChangePassword = d(merged.canChangePassword());
    // The arguments are all of one type and matched by position, so a swapped pair would compile
    // and silently exchange two rights.
    return GlobalPermissions(d(merged.canCreatePrivateRoom()), d(merged.canCreatePublicRoom()),
        d(merged.canSeeOtherUsersPropertiesPersonalDetails()), canChangePassword, d(merged.uiCanSeeTaskBoard()),
        d(merged.uiCanSeeMeetingBoard()),
        permissionUtilDependent(d(merged.canRenewWebApiAccessToken()), canChangePassword));
}

RoomPermissions effectiveRoomPermissions(qint64 userId, qint64 roomId, Engine* engine)
{
    // Membership is checked before the administrator shortcut further down, which is why an
    // administrator outside the room gets nothing.
    const UserToRoomRelation relation = engine->userToRoomRelationEngine()->userToRoomRelation(userId, roomId);
    if (relation.isNull()) {
        return RoomPermissions::allDenied();
    }
    const User user = engine->userEngine()->userByUserId(userId);
    if (user.isNull()) {
        return RoomPermissions::allDenied();
    }
    const Room room = engine->roomEngine()->roomByRoomId(roomId);
    if (room.isNull()) {
        return RoomPermissions::allDenied();
    }
    // An administrator who is not active falls through and is treated like other members.
    if (user.isAdmin() && user.status() == UserStatus::Active) {
        return RoomPermissions::allGranted();
    }
    ServerPropertyEngine* serverProperties = engine->serverPropertyEngine();
    // A private room uses the server's basic permissions alone; the room's specific and the
    // member's personal permissions are not read.
    if (room.roomType() == RoomType::Private) {
        return resolveRoomPermissions(serverProperties->basicPrivateRoomPermissions());
    }
    // The layers go in from the general to the personal: server, room, member.
    RoomPermissionsChain chain;
    chain.append(serverProperties->basicPublicRoomPermissions(), false);
    // A moderator is bound by the basic permissions alone.
    if (!relation.properties().isModerator()) {
        chain.append(room.properties().specificRoomPermissions(), true);
        chain.append(relation.properties().personalRoomPermissions(), false);
    }
    // The merged result may still hold Inherited states, so it is resolved before it is returned.
    return resolveRoomPermissions(RoomPermissions::merged(chain));
}

// Works in order of dependency: each prerequisite is resolved into a local before the rights that
// rest on it. Main thread and discussion are separate chains, so denying sending in one leaves the
// other as it was.
RoomPermissions resolveRoomPermissions(const RoomPermissions& p)
{
    const auto d = permissionUtilDeniedIfInherited;
    const auto dep = permissionUtilDependent;

    const PermissionState sendMain = d(p.canSendTextMessagesInMainThread());
    const PermissionState editMain = dep(d(p.canEditOrDeleteOwnTextMessagesInMainThread()), sendMain);
    // Attaching needs both sending and editing. With sending Granted, editing Inherited and
    // attaching Granted, editing becomes Denied and so attaching ends up Denied.
    const PermissionState attachMain
        = dep(dep(d(p.canAttachOrDeleteFilesInOwnTextMessagesInMainThread()), sendMain), editMain);
    const PermissionState filesMain = dep(d(p.canSendFilesIntoRoomInMainThread()), sendMain);

    const PermissionState sendDiscussion = d(p.canSendTextMessagesInDiscussion());
    const PermissionState editDiscussion = dep(d(p.canEditOrDeleteOwnTextMessagesInDiscussion()), sendDiscussion);
    const PermissionState attachDiscussion
        = dep(dep(d(p.canAttachOrDeleteFilesInOwnTextMessagesInDiscussion()), sendDiscussion), editDiscussion);
    const PermissionState filesDiscussion = dep(d(p.canSendFilesIntoRoomInDiscussion()), sendDiscussion);

    // Prerequisite for recording meetings and for listening, talking, watching and streaming on
    // the intercom; screen sharing does not depend on it.
    const PermissionState intercom = d(p.canUseIntercom());

    // Matched by position among arguments of one type, so the order must follow the constructor
    // exactly. Creating issues and meetings depends on sending in the main thread, not in a
    // discussion.
    return RoomPermissions(sendMain, sendDiscussion, editMain, editDiscussion, attachMain, attachDiscussion, filesMain,
        filesDiscussion, d(p.canReactToTextMessagesWithEmojiInMainThread()),
        d(p.canReactToTextMessagesWithEmojiInDiscussion()), d(p.canChangePropertiesOfUnrelatedIssues()),
        dep(d(p.canRecordMeetings()), intercom), intercom, dep(d(p.canIntercomListen()), intercom),
        dep(d(p.canIntercomTalk()), intercom), dep(d(p.canIntercomWatchVideo()), intercom),
        dep(d(p.canIntercomStreamVideo()), intercom), d(p.canShareScreen()), d(p.canSendNudge()),
        d(p.uiCanSeeWhoReadTextMessageInMainThread()), d(p.uiCanSeeWhoReadTextMessageInDiscussion()),
        d(p.uiCanSeeRoomSidebar()), dep(d(p.canCreateIssues()), sendMain), dep(d(p.canCreateMeetings()), sendMain));
}

} // namespace PermissionUtil
