/*
 * Decides whether a message of a given type may be sent to a room, in a discussion or outside one.
 * Issues and meetings must first pass the watcher for their own type, and every type must then
 * pass the general permission to send text messages.
 */
#include "CreateTextMessagePermissionWatcher.h"

#include "CreateIssuesPermissionWatcher.h"
#include "CreateMeetingsPermissionWatcher.h"
#include "PermissionUtil.h"

// Delegates with the Regular type, so the members are set and refresh() is called in one place.
CreateTextMessagePermissionWatcher::CreateTextMessagePermissionWatcher(
    qint64 roomId, bool isInDiscussion, qint64 requesterUserId, Engine* engine, QObject* parent)
    : CreateTextMessagePermissionWatcher(
        roomId, isInDiscussion, TextMessageType::Regular, requesterUserId, engine, parent)
{
}

CreateTextMessagePermissionWatcher::CreateTextMessagePermissionWatcher(qint64 roomId, bool isInDiscussion,
    const TextMessageType& textMessageType, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_roomId(roomId)
    , m_isInDiscussion(isInDiscussion)
    , m_textMessageType(textMessageType)
{
    refresh();
}

PermissionWatcher* CreateTextMessagePermissionWatcher::clone(QObject* parent) const
{
    return new CreateTextMessagePermissionWatcher(
        m_roomId, m_isInDiscussion, m_textMessageType, requesterUserId(), engine(), parent);
}

Permission CreateTextMessagePermissionWatcher::determinePermission() const
{
    if (m_textMessageType == TextMessageType::Issue) {
        const CreateIssuesPermissionWatcher issues(m_roomId, requesterUserId(), engine(), nullptr);
        if (!issues.permission().isGranted()) {
            // Hands on the inner watcher's permission as it is, with any reason it carries.
            return issues.permission();
        }
    }
    if (m_textMessageType == TextMessageType::Meeting) {
        // The discussion flag is passed along, so a meeting in a discussion is refused here,
        // before the general permission is asked.
        const CreateMeetingsPermissionWatcher meetings(
            m_roomId, m_isInDiscussion, requesterUserId(), engine(), nullptr);
        if (!meetings.permission().isGranted()) {
            return meetings.permission();
        }
    }
    // A non-member has every room permission denied.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), m_roomId, engine())
                          .canSendTextMessages(m_isInDiscussion)
        == PermissionState::Granted);
}
