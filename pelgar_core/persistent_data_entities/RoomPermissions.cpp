/*
 * Builds, stores, merges and prints a set of room permissions, with the field table as the one
 * list of members behind the bytes, the text, the merge and the two uniform records. Writing and
 * printing use the table's own methods, while reading, merging and filling with one state hand the
 * table to the permission_members helpers. A new permission therefore needs a member, a
 * constructor parameter and a row with an unused key.
 */
#include "RoomPermissions.h"

#include "PermissionMembers.h"
#include "RoomPermissionsChain.h"

// Takes the twenty-four states in the order of the members. All parameters have the same type, so
// two swapped arguments compile without a warning; in each pair the main thread comes first and
// the discussion second.
RoomPermissions::RoomPermissions(const PermissionState& canSendTextMessagesInMainThread,
    const PermissionState& canSendTextMessagesInDiscussion,
    const PermissionState& canEditOrDeleteOwnTextMessagesInMainThread,
    const PermissionState& canEditOrDeleteOwnTextMessagesInDiscussion,
    const PermissionState& canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
    const PermissionState& canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
    const PermissionState& canSendFilesIntoRoomInMainThread, const PermissionState& canSendFilesIntoRoomInDiscussion,
    const PermissionState& canReactToTextMessagesWithEmojiInMainThread,
    const PermissionState& canReactToTextMessagesWithEmojiInDiscussion,
    const PermissionState& canChangePropertiesOfUnrelatedIssues, const PermissionState& canRecordMeetings,
    const PermissionState& canUseIntercom, const PermissionState& canIntercomListen,
    const PermissionState& canIntercomTalk, const PermissionState& canIntercomWatchVideo,
    const PermissionState& canIntercomStreamVideo, const PermissionState& canShareScreen,
    const PermissionState& canSendNudge, const PermissionState& uiCanSeeWhoReadTextMessageInMainThread,
    const PermissionState& uiCanSeeWhoReadTextMessageInDiscussion, const PermissionState& uiCanSeeRoomSidebar,
    const PermissionState& canCreateIssues, const PermissionState& canCreateMeetings)
    : m_canSendTextMessagesInMainThread(canSendTextMessagesInMainThread)
    , m_canSendTextMessagesInDiscussion(canSendTextMessagesInDiscussion)
    , m_canEditOrDeleteOwnTextMessagesInMainThread(canEditOrDeleteOwnTextMessagesInMainThread)
    , m_canEditOrDeleteOwnTextMessagesInDiscussion(canEditOrDeleteOwnTextMessagesInDiscussion)
    , m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread(canAttachOrDeleteFilesInOwnTextMessagesInMainThread)
    , m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion(canAttachOrDeleteFilesInOwnTextMessagesInDiscussion)
    , m_canSendFilesIntoRoomInMainThread(canSendFilesIntoRoomInMainThread)
    , m_canSendFilesIntoRoomInDiscussion(canSendFilesIntoRoomInDiscussion)
    , m_canReactToTextMessagesWithEmojiInMainThread(canReactToTextMessagesWithEmojiInMainThread)
    , m_canReactToTextMessagesWithEmojiInDiscussion(canReactToTextMessagesWithEmojiInDiscussion)
    , m_canChangePropertiesOfUnrelatedIssues(canChangePropertiesOfUnrelatedIssues)
    , m_canRecordMeetings(canRecordMeetings)
    , m_canUseIntercom(canUseIntercom)
    , m_canIntercomListen(canIntercomListen)
    , m_canIntercomTalk(canIntercomTalk)
    , m_canIntercomWatchVideo(canIntercomWatchVideo)
    , m_canIntercomStreamVideo(canIntercomStreamVideo)
    , m_canShareScreen(canShareScreen)
    , m_canSendNudge(canSendNudge)
    , m_uiCanSeeWhoReadTextMessageInMainThread(uiCanSeeWhoReadTextMessageInMainThread)
    , m_uiCanSeeWhoReadTextMessageInDiscussion(uiCanSeeWhoReadTextMessageInDiscussion)
    , m_uiCanSeeRoomSidebar(uiCanSeeRoomSidebar)
    , m_canCreateIssues(canCreateIssues)
    , m_canCreateMeetings(canCreateMeetings)
{
}

// The table is a local static, so it is built on the first call, by one thread only, and then
// shared. Callers that are static themselves, such as allDenied(), can rely on it whatever the
// order in which source files set up their globals.
const FieldTable<RoomPermissions>& RoomPermissions::fields()
{
    using R = RoomPermissions;
    // The number that opens a row is the key of that permission in the stored bytes. A key in use
    // must not be changed or given to another member: if 13 and 14 changed places, a Denied stored
    // for m_canUseIntercom would be read into m_canIntercomListen. The order of the rows follows
    // the members, which makes a forgotten one easy to spot.
    static const FieldTable<R> table("RoomPermissions",
        {
            { 1, &R::m_canSendTextMessagesInMainThread, arg_item::Int8, "m_canSendTextMessagesInMainThread",
                field_text::number },
            { 2, &R::m_canSendTextMessagesInDiscussion, arg_item::Int8, "m_canSendTextMessagesInDiscussion",
                field_text::number },
            { 3, &R::m_canEditOrDeleteOwnTextMessagesInMainThread, arg_item::Int8,
                "m_canEditOrDeleteOwnTextMessagesInMainThread", field_text::number },
            { 4, &R::m_canEditOrDeleteOwnTextMessagesInDiscussion, arg_item::Int8,
                "m_canEditOrDeleteOwnTextMessagesInDiscussion", field_text::number },
            { 5, &R::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread, arg_item::Int8,
                "m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread", field_text::number },
            { 6, &R::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion, arg_item::Int8,
                "m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion", field_text::number },
            { 7, &R::m_canSendFilesIntoRoomInMainThread, arg_item::Int8, "m_canSendFilesIntoRoomInMainThread",
                field_text::number },
            { 8, &R::m_canSendFilesIntoRoomInDiscussion, arg_item::Int8, "m_canSendFilesIntoRoomInDiscussion",
                field_text::number },
            { 9, &R::m_canReactToTextMessagesWithEmojiInMainThread, arg_item::Int8,
                "m_canReactToTextMessagesWithEmojiInMainThread", field_text::number },
            { 10, &R::m_canReactToTextMessagesWithEmojiInDiscussion, arg_item::Int8,
                "m_canReactToTextMessagesWithEmojiInDiscussion", field_text::number },
            { 11, &R::m_canChangePropertiesOfUnrelatedIssues, arg_item::Int8, "m_canChangePropertiesOfUnrelatedIssues",
                field_text::number },
            { 12, &R::m_canRecordMeetings, arg_item::Int8, "m_canRecordMeetings", field_text::number },
            { 13, &R::m_canUseIntercom, arg_item::Int8, "m_canUseIntercom", field_text::number },
            { 14, &R::m_canIntercomListen, arg_item::Int8, "m_canIntercomListen", field_text::number },
            { 15, &R::m_canIntercomTalk, arg_item::Int8, "m_canIntercomTalk", field_text::number },
            { 16, &R::m_canIntercomWatchVideo, arg_item::Int8, "m_canIntercomWatchVideo", field_text::number },
            { 17, &R::m_canIntercomStreamVideo, arg_item::Int8, "m_canIntercomStreamVideo", field_text::number },
            { 18, &R::m_canShareScreen, arg_item::Int8, "m_canShareScreen", field_text::number },
            { 19, &R::m_canSendNudge, arg_item::Int8, "m_canSendNudge", field_text::number },
            { 20, &R::m_uiCanSeeWhoReadTextMessageInMainThread, arg_item::Int8,
                "m_uiCanSeeWhoReadTextMessageInMainThread", field_text::number },
            { 21, &R::m_uiCanSeeWhoReadTextMessageInDiscussion, arg_item::Int8,
                "m_uiCanSeeWhoReadTextMessageInDiscussion", field_text::number },
            { 22, &R::m_uiCanSeeRoomSidebar, arg_item::Int8, "m_uiCanSeeRoomSidebar", field_text::number },
            { 23, &R::m_canCreateIssues, arg_item::Int8, "m_canCreateIssues", field_text::number },
            { 24, &R::m_canCreateMeetings, arg_item::Int8, "m_canCreateMeetings", field_text::number },
        });
    return table;
}

// Hands back the stored state unresolved, so the answer can be Inherited as well as Granted or
// Denied.
PermissionState RoomPermissions::canSendTextMessages(bool isDiscussion) const
{
    return isDiscussion ? m_canSendTextMessagesInDiscussion : m_canSendTextMessagesInMainThread;
}

// The two members are independent: with Denied for the main thread and Granted for discussions,
// true gives Granted and false gives Denied.
PermissionState RoomPermissions::canEditOrDeleteOwnTextMessages(bool isDiscussion) const
{
    return isDiscussion ? m_canEditOrDeleteOwnTextMessagesInDiscussion : m_canEditOrDeleteOwnTextMessagesInMainThread;
}

PermissionState RoomPermissions::canAttachOrDeleteFilesInOwnTextMessages(bool isDiscussion) const
{
    return isDiscussion ? m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion
                        : m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread;
}

// Neither member falls back on the other: an Inherited discussion state is returned as it is, even
// when the main thread has a definite one.
PermissionState RoomPermissions::canSendFilesIntoRoom(bool isDiscussion) const
{
    return isDiscussion ? m_canSendFilesIntoRoomInDiscussion : m_canSendFilesIntoRoomInMainThread;
}

const RoomPermissions& RoomPermissions::allDenied()
{
    // The call to fields() finishes the table before the record is filled from it, even if nothing
    // has used the table before. Only members with a row are reached, so one left out of the table
    // would stay Inherited here.
    static const RoomPermissions record = permission_members::withAll(fields(), PermissionState::Denied);
    return record;
}

// Covers the ui permissions along with the others, since they have rows in the same table.
const RoomPermissions& RoomPermissions::allGranted()
{
    static const RoomPermissions record = permission_members::withAll(fields(), PermissionState::Granted);
    return record;
}

// Writes by the same table that both readers use, which keeps the two directions in step when a
// row is added.
QByteArray RoomPermissions::toByteArray() const
{
    return fields().toByteArray(*this);
}

// The returned flag lets a caller tell unreadable bytes from a stored record whose permissions are
// all Inherited, which the other overload cannot do. As a failed read leaves the result alone, a
// caller can fill it with a fallback beforehand.
bool RoomPermissions::fromByteArray(const QByteArray& bytes, RoomPermissions* result)
{
    return permission_members::fromByteArray(bytes, result, fields());
}

RoomPermissions RoomPermissions::fromByteArray(const QByteArray& bytes)
{
    // Starts with all permissions Inherited, and a failed read leaves them so, which is why the
    // returned flag can be dropped here.
    RoomPermissions result;
    fromByteArray(bytes, &result);
    return result;
}

RoomPermissions RoomPermissions::merged(const RoomPermissionsChain& chain)
{
    // Layers and flags travel as two lists matched by index, so flag 0 belongs to layer 0, the
    // most general one. If layer 0 has Denied for a permission and layer 1 is restricting and has
    // Granted, the Granted does not lift the Denied.
    return permission_members::merged(chain.roomPermissionsList(), chain.isRestrictingList(), fields());
}

// States appear as numbers and not as names, because each row asks for field_text::number.
QString RoomPermissions::toString() const
{
    return fields().toString(*this);
}
