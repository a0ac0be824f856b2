/*
 * Describes what a user may do in a room as a value with one state for each permission, set at
 * construction or by reading bytes and without setters for single members. A record can be one
 * layer, which leaves open what it has no say in, or the outcome of a merge. Layers are gathered
 * in a RoomPermissionsChain, and merged() folds them into one record. Callers then ask for a
 * member by name or, for some of the main thread and discussion pairs, through a method that takes
 * a flag.
 */
#pragma once

#include "PermissionState.h"

#include <QByteArray>

// Only declared, because RoomPermissionsChain.h includes this header and keeps records by value;
// including it here would close a circle.
class RoomPermissionsChain;
// A declaration is enough for the reference that fields() returns; code that calls into the table
// needs the full template.
template <typename R> class FieldTable;

// The twenty-four permissions a user has in a room, each Denied, Granted or Inherited;
// the MainThread and Discussion pairs apply to a room's main thread and to replies.
class RoomPermissions {
public:
    // Gives a layer without any say of its own, as each member starts as Inherited.
    RoomPermissions() = default;
    // No parameter has a default, so a new permission breaks each call of this constructor until
    // the call is extended. The order must stay that of the members below.
    RoomPermissions(const PermissionState& canSendTextMessagesInMainThread,
        const PermissionState& canSendTextMessagesInDiscussion,
        const PermissionState& canEditOrDeleteOwnTextMessagesInMainThread,
        const PermissionState& canEditOrDeleteOwnTextMessagesInDiscussion,
        const PermissionState& canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
        const PermissionState& canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
        const PermissionState& canSendFilesIntoRoomInMainThread,
        const PermissionState& canSendFilesIntoRoomInDiscussion,
        const PermissionState& canReactToTextMessagesWithEmojiInMainThread,
        const PermissionState& canReactToTextMessagesWithEmojiInDiscussion,
        const PermissionState& canChangePropertiesOfUnrelatedIssues, const PermissionState& canRecordMeetings,
        const PermissionState& canUseIntercom, const PermissionState& canIntercomListen,
        const PermissionState& canIntercomTalk, const PermissionState& canIntercomWatchVideo,
        const PermissionState& canIntercomStreamVideo, const PermissionState& canShareScreen,
        const PermissionState& canSendNudge, const PermissionState& uiCanSeeWhoReadTextMessageInMainThread,
        const PermissionState& uiCanSeeWhoReadTextMessageInDiscussion, const PermissionState& uiCanSeeRoomSidebar,
        const PermissionState& canCreateIssues, const PermissionState& canCreateMeetings);

    // These getters return one member each, with the place fixed by the method's name; the methods
    // with a flag further down choose between two of them.
    PermissionState canSendTextMessagesInMainThread() const { return m_canSendTextMessagesInMainThread; }
    PermissionState canSendTextMessagesInDiscussion() const { return m_canSendTextMessagesInDiscussion; }
    PermissionState canEditOrDeleteOwnTextMessagesInMainThread() const
    {
        return m_canEditOrDeleteOwnTextMessagesInMainThread;
    }
    PermissionState canEditOrDeleteOwnTextMessagesInDiscussion() const
    {
        return m_canEditOrDeleteOwnTextMessagesInDiscussion;
    }
    PermissionState canAttachOrDeleteFilesInOwnTextMessagesInMainThread() const
    {
        return m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread;
    }
    PermissionState canAttachOrDeleteFilesInOwnTextMessagesInDiscussion() const
    {
        return m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion;
    }
    PermissionState canSendFilesIntoRoomInMainThread() const { return m_canSendFilesIntoRoomInMainThread; }
    PermissionState canSendFilesIntoRoomInDiscussion() const { return m_canSendFilesIntoRoomInDiscussion; }
    // Reactions have no method that takes the flag, so the caller picks between this getter and
    // the next one. The same holds for the pair on who read a message.
    PermissionState canReactToTextMessagesWithEmojiInMainThread() const
    {
        return m_canReactToTextMessagesWithEmojiInMainThread;
    }
    PermissionState canReactToTextMessagesWithEmojiInDiscussion() const
    {
        return m_canReactToTextMessagesWithEmojiInDiscussion;
    }
    PermissionState canChangePropertiesOfUnrelatedIssues() const { return m_canChangePropertiesOfUnrelatedIssues; }
    PermissionState canRecordMeetings() const { return m_canRecordMeetings; }
    // A state of its own beside the four canIntercom permissions: Denied here does not change what
    // their getters return, so a caller that needs both has to ask for both.
    PermissionState canUseIntercom() const { return m_canUseIntercom; }
    PermissionState canIntercomListen() const { return m_canIntercomListen; }
    PermissionState canIntercomTalk() const { return m_canIntercomTalk; }
    PermissionState canIntercomWatchVideo() const { return m_canIntercomWatchVideo; }
    PermissionState canIntercomStreamVideo() const { return m_canIntercomStreamVideo; }
    PermissionState canShareScreen() const { return m_canShareScreen; }
    PermissionState canSendNudge() const { return m_canSendNudge; }
    PermissionState uiCanSeeWhoReadTextMessageInMainThread() const { return m_uiCanSeeWhoReadTextMessageInMainThread; }
    PermissionState uiCanSeeWhoReadTextMessageInDiscussion() const { return m_uiCanSeeWhoReadTextMessageInDiscussion; }
    PermissionState uiCanSeeRoomSidebar() const { return m_uiCanSeeRoomSidebar; }
    PermissionState canCreateIssues() const { return m_canCreateIssues; }
    PermissionState canCreateMeetings() const { return m_canCreateMeetings; }

    // The Discussion member for a reply in a discussion, else the MainThread member.
    PermissionState canSendTextMessages(bool isDiscussion) const;
    // Uses the flag in the same way, as do the two methods after it.
    PermissionState canEditOrDeleteOwnTextMessages(bool isDiscussion) const;
    PermissionState canAttachOrDeleteFilesInOwnTextMessages(bool isDiscussion) const;
    PermissionState canSendFilesIntoRoom(bool isDiscussion) const;

    // Compares state by state, so Inherited and Denied count as different even if a user ends up
    // without the right in both cases. Being defaulted, it takes in a new member without a change
    // here.
    bool operator==(const RoomPermissions& other) const = default;

    // This and allGranted() return the same object on each call, made on first use and kept until
    // the program ends, so the reference can be held without a copy.
    static const RoomPermissions& allDenied();
    static const RoomPermissions& allGranted();

    // Gives the form that both fromByteArray() overloads read.
    QByteArray toByteArray() const;
    // False, with the result untouched, when the bytes are no ArgMap.
    static bool fromByteArray(const QByteArray& bytes, RoomPermissions* result);
    // All Inherited when the bytes cannot be read.
    static RoomPermissions fromByteArray(const QByteArray& bytes);

    // Layers general first; a restricting layer cannot grant.
    static RoomPermissions merged(const RoomPermissionsChain& chain);

    QString toString() const;

private:
    // The rows point to private members, which code outside the class cannot name, so the table is
    // made inside a member function.
    static const FieldTable<RoomPermissions>& fields();

    // All members start as Inherited and not as Denied, so that a layer which says nothing about a
    // permission leaves the decision to the other layers instead of blocking it.
    PermissionState m_canSendTextMessagesInMainThread = PermissionState::Inherited;
    PermissionState m_canSendTextMessagesInDiscussion = PermissionState::Inherited;
    PermissionState m_canEditOrDeleteOwnTextMessagesInMainThread = PermissionState::Inherited;
    PermissionState m_canEditOrDeleteOwnTextMessagesInDiscussion = PermissionState::Inherited;
    PermissionState m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread = PermissionState::Inherited;
    PermissionState m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion = PermissionState::Inherited;
    PermissionState m_canSendFilesIntoRoomInMainThread = PermissionState::Inherited;
    PermissionState m_canSendFilesIntoRoomInDiscussion = PermissionState::Inherited;
    PermissionState m_canReactToTextMessagesWithEmojiInMainThread = PermissionState::Inherited;
    PermissionState m_canReactToTextMessagesWithEmojiInDiscussion = PermissionState::Inherited;
    PermissionState m_canChangePropertiesOfUnrelatedIssues = PermissionState::Inherited;
    PermissionState m_canRecordMeetings = PermissionState::Inherited;
    PermissionState m_canUseIntercom = PermissionState::Inherited;
    PermissionState m_canIntercomListen = PermissionState::Inherited;
    PermissionState m_canIntercomTalk = PermissionState::Inherited;
    PermissionState m_canIntercomWatchVideo = PermissionState::Inherited;
    PermissionState m_canIntercomStreamVideo = PermissionState::Inherited;
    PermissionState m_canShareScreen = PermissionState::Inherited;
    PermissionState m_canSendNudge = PermissionState::Inherited;
    // The ui members are stored and merged like the rest; the prefix makes no difference to the
    // code here.
    PermissionState m_uiCanSeeWhoReadTextMessageInMainThread = PermissionState::Inherited;
    PermissionState m_uiCanSeeWhoReadTextMessageInDiscussion = PermissionState::Inherited;
    PermissionState m_uiCanSeeRoomSidebar = PermissionState::Inherited;
    PermissionState m_canCreateIssues = PermissionState::Inherited;
    // A member added here also needs a row in fields(). Without one it would still be compared,
    // but neither stored nor printed nor merged, and a record read back would show it as
    // Inherited.
    PermissionState m_canCreateMeetings = PermissionState::Inherited;
};
