/*
 * A table of situations states who may do what with messages, issues and attachments. Small
 * builders make the request's targets, and each row adds the requester, the expected answer with
 * its reason and, where needed, a step that changes permissions in the prepared world first. One
 * parameterised test checks the rows one by one, and a second test holds the same table against
 * the list of request types. Adding a request type therefore means extending both the list and the
 * table.
 */
#include "EngineErrors.h"
#include "PermissionWorldFixture.h"

namespace {

using W = PermissionWorldTest;
using T = NetworkMessageType;

// Every request type that the text message, issue and attachment watchers answer.
const QList<NetworkMessageType> kMessageRequestTypes {
    T::CreateTextMessageRequest,
    T::TypingStateBroadcast,
    T::UpdateTextMessageRequest,
    T::SetTextMessageTypeRequest,
    T::SetMeetingDateTimeDurationRequest,
    T::DeleteTextMessageRequest,
    T::SetIssueAssigneesRequest,
    T::SetTextMessagePriorityRequest,
    T::SetIssueTypeRequest,
    T::SetIssueStatusRequest,
    T::CreateAttachmentRequest,
    T::AppendAttachmentChunkRequest,
    T::UpdateAttachmentStateRequest,
    T::SetAttachmentFileChecksumRequest,
    T::AttachmentsRequest,
    T::AttachmentChunkRequest,
    T::AttachmentThumbnailRequest,
    T::RenameAttachmentRequest,
    T::DeleteAttachmentRequest,
    T::MoveAttachmentToAnotherTextMessageRequest,
};

// Shared by the rows where the message's author is what counts, uploads included. Renaming an
// attachment is refused with a text of its own, which speaks of the attachment's owner.
const QString kNotOwner = QStringLiteral("Requester is not the owner of this text message");

// The defaults describe a plain message in the main thread without files. An empty type means that
// the request names none, which is different from asking for a regular message.
RequestPermissionTargets newMessage(qint64 roomId, bool isInDiscussion = false,
    std::optional<TextMessageType> type = std::nullopt, bool carriesAttachments = false)
{
    return Targets(T::CreateTextMessageRequest)
        .withRoomId(roomId)
        .withIsInDiscussion(isInDiscussion)
        .withTextMessageType(type)
        .withCarriesAttachments(carriesAttachments);
}

// The room is not given, because an existing message already determines it. The new type is passed
// only by the rows that change a message's type; elsewhere it stays empty. File uploads to an
// existing message use this builder too.
RequestPermissionTargets messageTarget(
    NetworkMessageType type, qint64 textMessageId, std::optional<TextMessageType> newType = std::nullopt)
{
    return Targets(type).withTextMessageId(textMessageId).withTextMessageType(newType);
}

// Just the attachment is named; rows that expect a missing message owner or room relation show
// that both are judged from it.
RequestPermissionTargets attachmentTarget(NetworkMessageType type, qint64 attachmentId)
{
    return Targets(type).withAttachmentId(attachmentId);
}

// The list may be empty, and that request is granted even to an outsider, since there is no
// attachment whose room could be checked.
RequestPermissionTargets attachmentsTarget(const QList<qint64>& attachmentIds)
{
    return Targets(T::AttachmentsRequest).withAttachmentIds(attachmentIds);
}

// For a file uploaded before its message exists: with no message id to look up, the request has to
// carry the room and whether it belongs to a discussion. For an existing message the same request
// type is built with the message id instead.
RequestPermissionTargets newAttachment(qint64 roomId, bool isInDiscussion = false)
{
    return Targets(T::CreateAttachmentRequest).withRoomId(roomId).withIsInDiscussion(isInDiscussion);
}

// The message id is the destination. The attachment's present message is not passed, so keep the
// argument order in mind: attachment first, then the message it goes to.
RequestPermissionTargets moveTarget(qint64 attachmentId, qint64 textMessageId)
{
    return Targets(T::MoveAttachmentToAnotherTextMessageRequest)
        .withTextMessageId(textMessageId)
        .withAttachmentId(attachmentId);
}

std::function<void(W&)> basicPublicDenies(const PermissionWorldStates& flags)
{
    // The flags are captured by value because the returned function runs later, when the row is
    // checked and this call's argument is long gone.
    return [flags](W& w) {
        PermissionWorldStates states;
        for (const auto& [position, state] : flags) {
            states.append({ position, state });
        }
        // The states are handed over in one call, so a step that denies two flags needs both in
        // the same list.
        w.setBasicPublic(states);
    };
}

constexpr PermissionState::Value kDenied = PermissionState::Denied;

// Row fields are name, targets, requester, expected answer and an optional step that prepares the
// world. Names such as "Member" or "Author" return for several request types, but have to stay
// unique within one type, as GoogleTest refuses duplicate test names. The list is built anew for
// each caller.
QList<RequestPermissionCase> messageCases()
{
    // Takes the user and then the room. Outsiders get this reason for files and issues, while
    // writing a plain message is refused to them without one: compare "NotMember" with
    // "WithFilesNotMember".
    const auto relationMissing = EngineErrors::userToRoomRelationNotFound;
    // Stops new messages, typing signals and even the author's later edits in the main thread.
    // Discussions stay open: the member's reply can still be updated under the same restriction.
    const auto noMainThread = basicPublicDenies({ { kSendMain, kDenied } });
    // Takes from authors both updating and deleting their messages. Adding a file to an existing
    // message fails with it, and that refusal has its own long reason.
    const auto noOwnEdits = basicPublicDenies({ { kEditMain, kDenied } });
    // Blocks adding files to one's existing message and deleting one's attachment. Uploading data
    // still works under it, because the room's file permission remains.
    const auto noOwnFiles = basicPublicDenies({ { kAttachMain, kDenied } });
    // Covers both ways to get an issue, writing a new one and turning an existing regular message
    // into one.
    const auto noIssues = basicPublicDenies({ { kCreateIssues, kDenied } });
    // Affects only members with no part in the issue. Its author, its assignee and the moderator
    // are still granted, while the suspended administrator, who is granted by default, is denied.
    const auto noUnrelatedIssues = basicPublicDenies({ { kUnrelatedIssues, kDenied } });
    // Denies files with new messages in the main thread, whether announced by the message or
    // uploaded ahead of it. A new reply in a discussion is still granted.
    const auto noRoomFiles = basicPublicDenies({ { kFilesMain, kDenied } });
    // Both flags are needed to stop an author's upload: with only the first denied,
    // "AuthorWithRoomFilesOnly" is granted.
    const auto noFilesAtAll = basicPublicDenies({ { kAttachMain, kDenied }, { kFilesMain, kDenied } });
    // The restriction sits in the room's own properties here, not in the basic permissions. That
    // lets two rows share one world: the moderator may write in spite of it, the ordinary member
    // may not.
    const auto moderatorRestricted = [](W& w) {
        w.putRoom(W::kPublic, RoomType::Public,
            RoomProperties(roomPermissionsWith({ { kSendMain, kDenied } }), false, false, true));
    };
    // Expected even for the administrator, so asking for the type a message already has is refused
    // whatever the role.
    const QString sameType = QStringLiteral("Text message is already has the same text message type");
    // Role does not help here either: the administrator is refused a new meeting in a discussion,
    // and the moderator the conversion of a reply.
    const QString meetingsInDiscussion = QStringLiteral("Creating meetings in discussion is forbidden");

    // Some rows fix the order of checks. A missing message is reported even to the administrator.
    // A list of attachments fails as a whole: in "OtherRoom" the partner may read the first one,
    // but the second lies in a room he is not in. Moving needs rights on both ends: the member may
    // move his file into his own reply but not into the moderator's message, and the issue's
    // author may not pull in somebody else's file. A suspended administrator counts as an ordinary
    // member.
    return {
        // Writing.
        { "Member", newMessage(W::kPublic), W::kMember, grantedPermission() },
        { "NotMember", newMessage(W::kPublic), W::kOutsider, deniedPermission() },
        { "MainThreadDenied", newMessage(W::kPublic), W::kMember, deniedPermission(), noMainThread },
        { "DiscussionWhereMainThreadDenied", newMessage(W::kPublic, true), W::kMember, grantedPermission(),
            noMainThread },
        { "ModeratorDespiteRoomRestriction", newMessage(W::kPublic), W::kModerator, grantedPermission(),
            moderatorRestricted },
        { "MemberUnderRoomRestriction", newMessage(W::kPublic), W::kMember, deniedPermission(), moderatorRestricted },
        { "Issue", newMessage(W::kPublic, false, TextMessageType::Issue), W::kMember, grantedPermission() },
        { "IssueDenied", newMessage(W::kPublic, false, TextMessageType::Issue), W::kMember, deniedPermission(),
            noIssues },
        { "MeetingInDiscussion", newMessage(W::kPublic, true, TextMessageType::Meeting), W::kAdmin,
            deniedPermission(meetingsInDiscussion) },
        { "WithFiles", newMessage(W::kPublic, false, std::nullopt, true), W::kMember, grantedPermission() },
        { "WithFilesDenied", newMessage(W::kPublic, false, std::nullopt, true), W::kMember, deniedPermission(),
            noRoomFiles },
        { "WithFilesNotMember", newMessage(W::kPublic, false, std::nullopt, true), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "Member", Targets(T::TypingStateBroadcast).withRoomId(W::kPrivate), W::kPartner, grantedPermission() },
        { "MainThreadDenied", Targets(T::TypingStateBroadcast).withRoomId(W::kPublic), W::kMember, deniedPermission(),
            noMainThread },

        // Changing.
        { "Author", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kMember, grantedPermission() },
        { "Missing", messageTarget(T::UpdateTextMessageRequest, W::kMissingMessage), W::kAdmin,
            deniedPermission(EngineErrors::textMessageNotFound(W::kMissingMessage)) },
        { "AuthorWithoutOwnEdits", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kMember,
            deniedPermission(), noOwnEdits },
        { "AuthorWithoutMainThread", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kMember,
            deniedPermission(), noMainThread },
        { "AuthorInDiscussionWithoutMainThread", messageTarget(T::UpdateTextMessageRequest, W::kMemberReply),
            W::kMember, grantedPermission(), noMainThread },
        { "OtherMember", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kOtherMember,
            deniedPermission(kNotOwner) },
        { "Moderator", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kModerator,
            grantedPermission() },
        { "Admin", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kAdmin, grantedPermission() },
        { "SuspendedAdmin", messageTarget(T::UpdateTextMessageRequest, W::kMemberMessage), W::kSuspendedAdmin,
            deniedPermission(kNotOwner) },
        { "SameTypeByAdmin", messageTarget(T::SetTextMessageTypeRequest, W::kMemberMessage, TextMessageType::Regular),
            W::kAdmin, deniedPermission(sameType) },
        { "IssueByAuthor", messageTarget(T::SetTextMessageTypeRequest, W::kMemberMessage, TextMessageType::Issue),
            W::kMember, grantedPermission() },
        { "IssueDenied", messageTarget(T::SetTextMessageTypeRequest, W::kMemberMessage, TextMessageType::Issue),
            W::kMember, deniedPermission(), noIssues },
        { "MeetingInDiscussion", messageTarget(T::SetTextMessageTypeRequest, W::kMemberReply, TextMessageType::Meeting),
            W::kModerator, deniedPermission(meetingsInDiscussion) },
        { "RegularFromIssueByOther", messageTarget(T::SetTextMessageTypeRequest, W::kIssue, TextMessageType::Regular),
            W::kMember, deniedPermission(kNotOwner) },
        { "Author", messageTarget(T::SetMeetingDateTimeDurationRequest, W::kModeratorMessage), W::kModerator,
            grantedPermission() },
        { "OtherMember", messageTarget(T::SetMeetingDateTimeDurationRequest, W::kModeratorMessage), W::kMember,
            deniedPermission(kNotOwner) },

        // Deleting.
        { "Author", messageTarget(T::DeleteTextMessageRequest, W::kMemberReply), W::kMember, grantedPermission() },
        { "Missing", messageTarget(T::DeleteTextMessageRequest, W::kMissingMessage), W::kMember,
            deniedPermission(EngineErrors::textMessageNotFound(W::kMissingMessage)) },
        { "OtherMember", messageTarget(T::DeleteTextMessageRequest, W::kModeratorMessage), W::kMember,
            deniedPermission(kNotOwner) },
        { "Moderator", messageTarget(T::DeleteTextMessageRequest, W::kMemberMessage), W::kModerator,
            grantedPermission() },
        { "AuthorWithoutOwnEdits", messageTarget(T::DeleteTextMessageRequest, W::kMemberMessage), W::kMember,
            deniedPermission(), noOwnEdits },
        { "PrivateRoomPartner", messageTarget(T::DeleteTextMessageRequest, W::kPrivateMessage), W::kMember,
            deniedPermission(kNotOwner) },

        // Issue properties.
        { "Assignee", messageTarget(T::SetIssueStatusRequest, W::kIssue), W::kMember, grantedPermission(),
            noUnrelatedIssues },
        { "Author", messageTarget(T::SetIssueStatusRequest, W::kIssue), W::kOtherMember, grantedPermission(),
            noUnrelatedIssues },
        { "Unrelated", messageTarget(T::SetIssueStatusRequest, W::kIssue), W::kSuspendedAdmin, grantedPermission() },
        { "UnrelatedDenied", messageTarget(T::SetIssueStatusRequest, W::kIssue), W::kSuspendedAdmin, deniedPermission(),
            noUnrelatedIssues },
        { "Missing", messageTarget(T::SetIssueTypeRequest, W::kMissingMessage), W::kMember,
            deniedPermission(EngineErrors::textMessageNotFound(W::kMissingMessage)) },
        { "MissingRequester", messageTarget(T::SetIssueTypeRequest, W::kIssue), W::kMissingUser,
            deniedPermission(EngineErrors::userNotFound(W::kMissingUser)) },
        { "NotMember", messageTarget(T::SetIssueTypeRequest, W::kIssue), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "Moderator", messageTarget(T::SetIssueTypeRequest, W::kIssue), W::kModerator, grantedPermission(),
            noUnrelatedIssues },
        { "RegularMessage", messageTarget(T::SetIssueAssigneesRequest, W::kMemberMessage), W::kOtherMember,
            deniedPermission("Issue expected") },
        { "RegularMessageByAuthor", messageTarget(T::SetIssueAssigneesRequest, W::kMemberMessage), W::kMember,
            grantedPermission() },
        { "Assignee", messageTarget(T::SetTextMessagePriorityRequest, W::kIssue), W::kMember, grantedPermission(),
            noUnrelatedIssues },
        { "UnrelatedDenied", messageTarget(T::SetTextMessagePriorityRequest, W::kIssue), W::kSuspendedAdmin,
            deniedPermission(), noUnrelatedIssues },

        // Attaching files.
        { "NewMessage", newAttachment(W::kPublic), W::kMember, grantedPermission() },
        { "NewMessageNotMember", newAttachment(W::kPublic), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "NewMessageFilesDenied", newAttachment(W::kPublic), W::kMember, deniedPermission(), noRoomFiles },
        { "NewReplyFilesDeniedInMainThread", newAttachment(W::kPublic, true), W::kMember, grantedPermission(),
            noRoomFiles },
        { "ExistingByAuthor", messageTarget(T::CreateAttachmentRequest, W::kMemberMessage), W::kMember,
            grantedPermission() },
        { "ExistingMissing", messageTarget(T::CreateAttachmentRequest, W::kMissingMessage), W::kMember,
            deniedPermission(EngineErrors::textMessageNotFound(W::kMissingMessage)) },
        { "ExistingNotMember", messageTarget(T::CreateAttachmentRequest, W::kMemberMessage), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "ExistingByModerator", messageTarget(T::CreateAttachmentRequest, W::kMemberMessage), W::kModerator,
            grantedPermission() },
        { "ExistingByOtherMember", messageTarget(T::CreateAttachmentRequest, W::kMemberMessage), W::kOtherMember,
            deniedPermission(kNotOwner) },
        { "ExistingWithoutOwnEdits", messageTarget(T::CreateAttachmentRequest, W::kMemberMessage), W::kMember,
            deniedPermission(QStringLiteral("Since there is no permission to update a text message, there is no "
                                            "permission to add an attachment to it.")),
            noOwnEdits },
        { "ExistingWithoutOwnFiles", messageTarget(T::CreateAttachmentRequest, W::kMemberMessage), W::kMember,
            deniedPermission(), noOwnFiles },

        // Uploading: the author of the message, or an administrator.
        { "Author", attachmentTarget(T::AppendAttachmentChunkRequest, W::kMemberAttachment), W::kMember,
            grantedPermission() },
        { "OtherMember", attachmentTarget(T::AppendAttachmentChunkRequest, W::kMemberAttachment), W::kOtherMember,
            deniedPermission(kNotOwner) },
        { "Missing", attachmentTarget(T::AppendAttachmentChunkRequest, W::kMissingAttachment), W::kMember,
            deniedPermission(EngineErrors::attachmentNotFound(W::kMissingAttachment)) },
        { "Admin", attachmentTarget(T::UpdateAttachmentStateRequest, W::kMemberAttachment), W::kAdmin,
            grantedPermission() },
        { "Moderator", attachmentTarget(T::UpdateAttachmentStateRequest, W::kMemberAttachment), W::kModerator,
            deniedPermission(kNotOwner) },
        { "AuthorWithRoomFilesOnly", attachmentTarget(T::UpdateAttachmentStateRequest, W::kMemberAttachment),
            W::kMember, grantedPermission(), noOwnFiles },
        { "AuthorWithoutFiles", attachmentTarget(T::SetAttachmentFileChecksumRequest, W::kMemberAttachment), W::kMember,
            deniedPermission(), noFilesAtAll },
        { "PrivateRoomAuthor", attachmentTarget(T::SetAttachmentFileChecksumRequest, W::kPrivateAttachment),
            W::kPartner, grantedPermission() },

        // Downloading: membership of each attachment's room.
        { "NoAttachments", attachmentsTarget({}), W::kOutsider, grantedPermission() },
        { "MembersRooms", attachmentsTarget({ W::kMemberAttachment, W::kPrivateAttachment }), W::kMember,
            grantedPermission() },
        { "OneMissing", attachmentsTarget({ W::kMemberAttachment, W::kMissingAttachment }), W::kMember,
            deniedPermission(EngineErrors::attachmentNotFound(W::kMissingAttachment)) },
        { "OtherRoom", attachmentsTarget({ W::kPrivateAttachment, W::kMemberAttachment }), W::kPartner,
            deniedPermission(relationMissing(W::kPartner, W::kPublic)) },
        { "Member", attachmentTarget(T::AttachmentChunkRequest, W::kModeratorAttachment), W::kSuspendedAdmin,
            grantedPermission() },
        { "NotMember", attachmentTarget(T::AttachmentChunkRequest, W::kMemberAttachment), W::kOutsider,
            deniedPermission(relationMissing(W::kOutsider, W::kPublic)) },
        { "Member", attachmentTarget(T::AttachmentThumbnailRequest, W::kPrivateAttachment), W::kMember,
            grantedPermission() },
        { "Missing", attachmentTarget(T::AttachmentThumbnailRequest, W::kMissingAttachment), W::kMember,
            deniedPermission(EngineErrors::attachmentNotFound(W::kMissingAttachment)) },

        // Renaming, deleting and moving.
        { "Author", attachmentTarget(T::RenameAttachmentRequest, W::kMemberAttachment), W::kMember,
            grantedPermission() },
        { "OtherMember", attachmentTarget(T::RenameAttachmentRequest, W::kMemberAttachment), W::kOtherMember,
            deniedPermission(QStringLiteral("The requester user is not the owner of this attachment")) },
        { "Missing", attachmentTarget(T::RenameAttachmentRequest, W::kMissingAttachment), W::kMember,
            deniedPermission(EngineErrors::attachmentNotFound(W::kMissingAttachment)) },
        { "Moderator", attachmentTarget(T::DeleteAttachmentRequest, W::kMemberAttachment), W::kModerator,
            grantedPermission() },
        { "AuthorWithoutOwnFiles", attachmentTarget(T::DeleteAttachmentRequest, W::kMemberAttachment), W::kMember,
            deniedPermission(), noOwnFiles },
        { "IntoOwnReply", moveTarget(W::kMemberAttachment, W::kMemberReply), W::kMember, grantedPermission() },
        { "ByModerator", moveTarget(W::kMemberAttachment, W::kModeratorMessage), W::kModerator, grantedPermission() },
        { "OthersAttachment", moveTarget(W::kMemberAttachment, W::kIssue), W::kOtherMember, deniedPermission() },
        { "IntoOthersMessage", moveTarget(W::kMemberAttachment, W::kModeratorMessage), W::kMember, deniedPermission() },
    };
}

// A class of its own gives these rows their own suite name, apart from other tables run on the
// same base.
class MessagePermissionWatchersTest : public RequestPermissionTest { };

TEST_P(MessagePermissionWatchersTest, Decides)
{
    checkRow();
}

// The name function is needed because bare row names repeat between request types and would
// collide.
INSTANTIATE_TEST_SUITE_P(
    Requests, MessagePermissionWatchersTest, ::testing::ValuesIn(messageCases()), requestPermissionCaseName);

TEST(MessagePermissionWatchersCoverageTest, EveryMessageRequestTypeHasSituations)
{
    // Listing a type without giving it a row is what this guards against, which the row-by-row
    // test alone could not notice.
    expectCasesCoverTypes(messageCases(), kMessageRequestTypes);
}

} // namespace
