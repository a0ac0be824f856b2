/*
 * Decides whether a user may change the issue properties of a text message. The message, the
 * requester and his membership of the message's room must exist first, each with its own denial
 * text. After that several ways lead to a grant: the right to update the message, being its author
 * or an assignee, or the room permission for unrelated issues.
 */
#include "SetIssuePropertyPermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UpdateTextMessagePermissionWatcher.h"
#include "User.h"
#include "UserEngine.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

SetIssuePropertyPermissionWatcher::SetIssuePropertyPermissionWatcher(
    qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_textMessageId(textMessageId)
{
    refresh();
}

PermissionWatcher* SetIssuePropertyPermissionWatcher::clone(QObject* parent) const
{
    return new SetIssuePropertyPermissionWatcher(m_textMessageId, requesterUserId(), engine(), parent);
}

Permission SetIssuePropertyPermissionWatcher::determinePermission() const
{
    const TextMessage textMessage = engine()->textMessageEngine()->textMessageByTextMessageId(m_textMessageId);
    if (textMessage.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(m_textMessageId));
    }
    if (engine()->userEngine()->userByUserId(requesterUserId()).isNull()) {
        return Permission::denied(EngineErrors::userNotFound(requesterUserId()));
    }
    // Asked before the grants below, so the right to update the message does not replace a
    // membership of its room.
    if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), textMessage.roomId()).isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), textMessage.roomId()));
    }
    {
        const UpdateTextMessagePermissionWatcher update(m_textMessageId, requesterUserId(), engine(), nullptr);
        // Only a grant is taken over. A denial by the update watcher is dropped, because an
        // assignee may change the issue without being allowed to edit its text.
        if (update.permission().isGranted()) {
            return Permission::granted();
        }
    }
    if (textMessage.textMessageType() != TextMessageType::Issue) {
        return Permission::denied(QStringLiteral("Issue expected"));
    }
    if (textMessage.userId() == requesterUserId()
        || textMessage.properties().issueAssignees().contains(requesterUserId())) {
        return Permission::granted();
    }
    // Left for members who are neither author nor assignee; a state other than Granted denies.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), textMessage.roomId(), engine())
                          .canChangePropertiesOfUnrelatedIssues()
        == PermissionState::Granted);
}
