/*
 * Turns a request type into permission watchers and, if asked, into one decision. The type is
 * first mapped to a rule through the rows of the request handler table; the rule and the targets
 * then choose which watchers to build. requestPermission builds them without a parent, asks them
 * in list order and destroys them, while a direct caller of createRequestPermissionWatchers keeps
 * them. An empty list means that no watcher judges the type, which is reported as no decision and
 * not as a grant.
 */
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
#include "RequestHandlerTable.h"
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

// The cases are generated from both tables, so a new row needs no edit here. A type listed twice,
// in one table or across the two, fails to compile as a duplicate case label.
RequestPermissionRule requestPermissionRuleOf(NetworkMessageType type)
{
// The pasted name is no enumerator of RequestPermissionRule, so it has to be a macro itself, which
// the preprocessor expands to the enumerator when it scans the result again. A row whose
// permission has no such macro does not compile.
#define PELGAR_RULE_CASE(name, permission)                                                                             \
    case NetworkMessageType::name:                                                                                     \
        return RequestPermissionRule::PELGAR_PERMISSION_RULE_##permission;
// Rows of the two tables have different shapes, so each table gets an adapter that drops the
// columns the switch does not use.
#define PELGAR_RULE_CASE_OF_REQUEST(value, name, state, permission) PELGAR_RULE_CASE(name, permission)
#define PELGAR_RULE_CASE_OF_RELAYED(value, name, permission) PELGAR_RULE_CASE(name, permission)
    switch (type.value()) {
        PELGAR_REQUEST_HANDLERS(PELGAR_RULE_CASE_OF_REQUEST)
        PELGAR_RELAYED_MESSAGES(PELGAR_RULE_CASE_OF_RELAYED)
    default:
        // Leads to an empty watcher list and so to no decision in requestPermission.
        return RequestPermissionRule::NoRule;
    }
#undef PELGAR_RULE_CASE_OF_RELAYED
#undef PELGAR_RULE_CASE_OF_REQUEST
#undef PELGAR_RULE_CASE
}

namespace {

// Each case passes on only the targets its watchers take. The constructors differ in the order of
// their ids (room before user for the moderator rule, user before room for adding a user), and as
// the ids are all qint64, a swapped pair still compiles.
QList<PermissionWatcher*> createRuleWatchers(
    RequestPermissionRule rule, const RequestPermissionTargets& t, qint64 requester, Engine* engine, QObject* parent)
{
    using R = RequestPermissionRule;
    switch (rule) {
    case R::NoRule:
        return {};
    case R::Administrators:
        return { new AdminActionPermissionWatcher(requester, engine, parent) };

    // Rooms and memberships.
    case R::CreatePrivateRoom:
        return { new CreatePrivateRoomPermissionWatcher(t.userId, requester, engine, parent) };
    case R::CreatePublicRoom:
        return { new CreatePublicRoomPermissionWatcher(requester, engine, parent) };
    case R::ClonePublicRoom:
        return { new ClonePublicRoomPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::SearchUser:
        return { new SearchUserPermissionWatcher(requester, engine, parent) };
    case R::DeleteRoom:
        return { new DeleteRoomPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::ModeratePublicRoom:
        return { new ModeratePublicRoomPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::ReadRoomContent:
        return { new ReadRoomContentPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::SetPublicRoomModerator:
        return { new SetPublicRoomModeratorPermissionWatcher(t.roomId, t.userId, t.flag, requester, engine, parent) };
    case R::SetRoomPinnedOrArchivedOrMuted:
        return { new SetRoomPinnedOrArchivedOrMutedPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::AddUserToPublicRoom:
        return { new AddUserToPublicRoomPermissionWatcher(t.userId, t.roomId, requester, engine, parent) };
    case R::AddUserToPublicRooms:
        return { new AddUserToPublicRoomsPermissionWatcher(t.userId, t.roomIds, requester, engine, parent) };
    case R::RemoveUserFromPublicRoom:
        return { new RemoveUserFromPublicRoomPermissionWatcher(t.userId, t.roomId, requester, engine, parent) };

    // Text messages, issues and attachments.
    case R::CreateTextMessage: {
        // Held until both exist, so that a failing read leaks nothing.
        std::unique_ptr<PermissionWatcher> files;
        // The file watcher comes first in the list, so its denial is the one reported when both
        // deny. Without attachments the text watcher decides alone.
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
    case R::TypeInRoom:
        // Typing is judged like writing a message outside a discussion; the targets' discussion
        // flag is not read.
        return { new CreateTextMessagePermissionWatcher(t.roomId, false, requester, engine, parent) };
    case R::UpdateTextMessage:
        // A type is handed over only if the request names one; otherwise the constructor without a
        // type is used.
        if (t.textMessageType.has_value()) {
            return { new UpdateTextMessagePermissionWatcher(
                t.textMessageId, *t.textMessageType, requester, engine, parent) };
        }
        return { new UpdateTextMessagePermissionWatcher(t.textMessageId, requester, engine, parent) };
    case R::ChangeTextMessageType:
        // Unlike the case above, a type is handed over even if the request names none: it then
        // counts as Regular.
        return { new UpdateTextMessagePermissionWatcher(
            t.textMessageId, t.textMessageType.value_or(TextMessageType::Regular), requester, engine, parent) };
    case R::DeleteTextMessage:
        return { new DeleteTextMessagePermissionWatcher(t.textMessageId, requester, engine, parent) };
    case R::SetIssueProperty:
        return { new SetIssuePropertyPermissionWatcher(t.textMessageId, requester, engine, parent) };
    case R::CreateAttachment:
        // A positive id names an existing message: with textMessageId 12 the room is not passed at
        // all, while with the default 0 the file is judged as part of a new message in the given
        // room.
        if (t.textMessageId > 0) {
            return { new CreateAttachmentForExistingTextMessagePermissionWatcher(
                t.textMessageId, requester, engine, parent) };
        }
        return { new CreateAttachmentWithNewTextMessagePermissionWatcher(
            t.roomId, t.isInDiscussion, requester, engine, parent) };
    case R::UploadAttachment:
        return { new UploadAttachmentPermissionWatcher(t.attachmentId, requester, engine, parent) };
    case R::DownloadAttachments:
        return { new DownloadAttachmentPermissionWatcher(t.attachmentIds, requester, engine, parent) };
    case R::DownloadAttachment:
        return { new DownloadAttachmentPermissionWatcher(t.attachmentId, requester, engine, parent) };
    case R::RenameOrDeleteAttachment:
        return { new RenameOrDeleteAttachmentPermissionWatcher(t.attachmentId, requester, engine, parent) };
    case R::MoveAttachment:
        return { new MoveAttachmentToAnotherTextMessagePermissionWatcher(
            t.attachmentId, t.textMessageId, requester, engine, parent) };

    // Users, calls and screen sharing.
    case R::SetUserStatus:
        return { new SetUserStatusPermissionWatcher(
            t.userId, UserStatus::values(), t.userStatus, requester, engine, parent) };
    case R::SetUserAdminRole:
        // The requester comes second and the flag third here. A bool converts to qint64 without an
        // error, so arguments in the wrong order would go unnoticed.
        return { new SetUserAdminRolePermissionWatcher(t.userId, requester, t.flag, engine, parent) };
    case R::SetUserPassword:
        return { new SetUserPasswordPermissionWatcher(t.userId, requester, engine, parent) };
    case R::UpdateUserProfile:
        return { new UpdateUserProfilePermissionWatcher(t.userId, requester, engine, parent) };
    case R::RenewWebApiAccessToken:
        return { new CanRenewWebApiAccessTokenPermissionWatcher(t.userId, requester, engine, parent) };
    case R::ShareScreen:
        return { new ShareScreenPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::Call:
        return { new CanCallPermissionWatcher(t.roomId, requester, engine, parent) };
    case R::SendNudge:
        return { new CanSendNudgePermissionWatcher(t.roomId, requester, engine, parent) };
    }
    // Reached only by a value that is no enumerator, as each enumerator returns above.
    return {};
}

} // namespace

QList<PermissionWatcher*> createRequestPermissionWatchers(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine, QObject* parent)
{
    return createRuleWatchers(requestPermissionRuleOf(targets.type), targets, requesterUserId, engine, parent);
}

std::optional<Permission> requestPermission(
    const RequestPermissionTargets& targets, qint64 requesterUserId, Engine* engine)
{
    const QList<PermissionWatcher*> watchers
        = createRequestPermissionWatchers(targets, requesterUserId, engine, nullptr);
    // Has to come before the loop, since an empty list would otherwise end as granted.
    if (watchers.isEmpty()) {
        return std::nullopt;
    }
    std::optional<Permission> decision;
    // The loop does not stop at a denial, because the remaining watchers have no parent and must
    // still be deleted. If the first of two denies, its decision is kept and the second is
    // destroyed without being asked.
    for (PermissionWatcher* watcher : watchers) {
        const std::unique_ptr<PermissionWatcher> owned(watcher);
        if (!decision.has_value() && !owned->permission().isGranted()) {
            decision = owned->permission();
        }
    }
    return decision.value_or(Permission::granted());
}
