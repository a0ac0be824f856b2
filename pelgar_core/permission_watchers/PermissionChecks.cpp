/*
 * Holds the rule steps that several watchers share, so that their answers and reason texts agree.
 * One turns away unusable requesters, one loads an attachment with its message, and one settles
 * who may edit or delete a message.
 */
#include "PermissionChecks.h"

#include "AttachmentEngine.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "PermissionWatcher.h"
#include "TextMessageEngine.h"
#include "User.h"

namespace permission_watchers_impl {

std::optional<Permission> missingOrInactiveRequesterDenial(
    const User& user, qint64 requesterUserId, const QString& inactiveText)
{
    // Tested before the status, so a missing user is reported by id and not as inactive.
    if (user.isNull()) {
        return Permission::denied(EngineErrors::userNotFound(requesterUserId));
    }
    if (user.status() != UserStatus::Active) {
        return Permission::denied(inactiveText);
    }
    return std::nullopt;
}

AttachmentAndTextMessage attachmentAndTextMessage(Engine* engine, qint64 attachmentId)
{
    AttachmentAndTextMessage result;
    result.attachment = engine->attachmentEngine()->attachmentByAttachmentId(attachmentId);
    if (result.attachment.isNull()) {
        result.denial = Permission::denied(EngineErrors::attachmentNotFound(attachmentId));
        return result;
    }
    const qint64 textMessageId = result.attachment.textMessageId();
    result.textMessage = engine->textMessageEngine()->textMessageByTextMessageId(textMessageId);
    if (result.textMessage.isNull()) {
        // The attachment stays filled in beside this denial, so a caller has to test denial before
        // using textMessage.
        result.denial = Permission::denied(EngineErrors::textMessageNotFound(textMessageId));
    }
    return result;
}

Permission editOrDeleteTextMessagePermission(const PermissionWatcher& watcher, const TextMessage& textMessage)
{
    // The administrator test comes first: it spares an administrator outside the room the
    // moderator lookup, which logs an error for non-members.
    if (watcher.isRequesterActiveAdmin() || watcher.isRoomModerator(textMessage.roomId())) {
        return Permission::granted();
    }
    if (textMessage.userId() == watcher.requesterUserId()) {
        // Being the author is not enough: his effective right in the room must be granted, and
        // whether the message has a parent selects which right is asked. An author who has left
        // the room is denied, without a reason text.
        return Permission(
            PermissionUtil::effectiveRoomPermissions(watcher.requesterUserId(), textMessage.roomId(), watcher.engine())
                .canEditOrDeleteOwnTextMessages(textMessage.hasParentTextMessage())
            == PermissionState::Granted);
    }
    return Permission::denied(permission_reason_texts::requesterIsNotTheOwnerOfThisTextMessage());
}

} // namespace permission_watchers_impl
