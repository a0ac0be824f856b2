#include "RoomPermissions.h"

#include "PermissionMembers.h"
#include "RoomPermissionsChain.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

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

const QList<RoomPermissions::Member>& RoomPermissions::members()
{
    static const QList<Member> members {
        { &RoomPermissions::m_canSendTextMessagesInMainThread, "m_canSendTextMessagesInMainThread" },
        { &RoomPermissions::m_canSendTextMessagesInDiscussion, "m_canSendTextMessagesInDiscussion" },
        { &RoomPermissions::m_canEditOrDeleteOwnTextMessagesInMainThread,
            "m_canEditOrDeleteOwnTextMessagesInMainThread" },
        { &RoomPermissions::m_canEditOrDeleteOwnTextMessagesInDiscussion,
            "m_canEditOrDeleteOwnTextMessagesInDiscussion" },
        { &RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
            "m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread" },
        { &RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
            "m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion" },
        { &RoomPermissions::m_canSendFilesIntoRoomInMainThread, "m_canSendFilesIntoRoomInMainThread" },
        { &RoomPermissions::m_canSendFilesIntoRoomInDiscussion, "m_canSendFilesIntoRoomInDiscussion" },
        { &RoomPermissions::m_canReactToTextMessagesWithEmojiInMainThread,
            "m_canReactToTextMessagesWithEmojiInMainThread" },
        { &RoomPermissions::m_canReactToTextMessagesWithEmojiInDiscussion,
            "m_canReactToTextMessagesWithEmojiInDiscussion" },
        { &RoomPermissions::m_canChangePropertiesOfUnrelatedIssues, "m_canChangePropertiesOfUnrelatedIssues" },
        { &RoomPermissions::m_canRecordMeetings, "m_canRecordMeetings" },
        { &RoomPermissions::m_canUseIntercom, "m_canUseIntercom" },
        { &RoomPermissions::m_canIntercomListen, "m_canIntercomListen" },
        { &RoomPermissions::m_canIntercomTalk, "m_canIntercomTalk" },
        { &RoomPermissions::m_canIntercomWatchVideo, "m_canIntercomWatchVideo" },
        { &RoomPermissions::m_canIntercomStreamVideo, "m_canIntercomStreamVideo" },
        { &RoomPermissions::m_canShareScreen, "m_canShareScreen" },
        { &RoomPermissions::m_canSendNudge, "m_canSendNudge" },
        { &RoomPermissions::m_uiCanSeeWhoReadTextMessageInMainThread, "m_uiCanSeeWhoReadTextMessageInMainThread" },
        { &RoomPermissions::m_uiCanSeeWhoReadTextMessageInDiscussion, "m_uiCanSeeWhoReadTextMessageInDiscussion" },
        { &RoomPermissions::m_uiCanSeeRoomSidebar, "m_uiCanSeeRoomSidebar" },
        { &RoomPermissions::m_canCreateIssues, "m_canCreateIssues" },
        { &RoomPermissions::m_canCreateMeetings, "m_canCreateMeetings" },
    };
    return members;
}

PermissionState RoomPermissions::canSendTextMessages(bool isDiscussion) const
{
    return isDiscussion ? m_canSendTextMessagesInDiscussion : m_canSendTextMessagesInMainThread;
}

PermissionState RoomPermissions::canEditOrDeleteOwnTextMessages(bool isDiscussion) const
{
    return isDiscussion ? m_canEditOrDeleteOwnTextMessagesInDiscussion : m_canEditOrDeleteOwnTextMessagesInMainThread;
}

PermissionState RoomPermissions::canAttachOrDeleteFilesInOwnTextMessages(bool isDiscussion) const
{
    return isDiscussion ? m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion
                        : m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread;
}

PermissionState RoomPermissions::canSendFilesIntoRoom(bool isDiscussion) const
{
    return isDiscussion ? m_canSendFilesIntoRoomInDiscussion : m_canSendFilesIntoRoomInMainThread;
}

const RoomPermissions& RoomPermissions::allDenied()
{
    static const RoomPermissions record = permission_members::withAll(members(), PermissionState::Denied);
    return record;
}

const RoomPermissions& RoomPermissions::allGranted()
{
    static const RoomPermissions record = permission_members::withAll(members(), PermissionState::Granted);
    return record;
}

QByteArray RoomPermissions::toByteArray() const
{
    return permission_members::toByteArray(*this, members());
}

bool RoomPermissions::fromByteArray(const QByteArray& bytes, RoomPermissions* result)
{
    return permission_members::fromByteArray(bytes, result, members());
}

RoomPermissions RoomPermissions::fromByteArray(const QByteArray& bytes)
{
    RoomPermissions result;
    fromByteArray(bytes, &result);
    return result;
}

RoomPermissions RoomPermissions::merged(const RoomPermissionsChain& chain)
{
    return permission_members::merged(chain.roomPermissionsList(), chain.isRestrictingList(), members());
}

QString RoomPermissions::toString() const
{
    ToStringBuilder builder(REDUV_SHORT_CLASS_NAME);
    for (const Member& member : members()) {
        builder.add(QLatin1String(member.name), QString::number((this->*member.pointer).value()));
    }
    return builder.toString();
}
