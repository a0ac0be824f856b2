/*
 * Decides whether a file may be attached to a message that already exists. The message leads to
 * its room, and the requester must be a member there. Administrators and moderators are then
 * granted, while others must own the message, be allowed to update it and hold the room permission
 * for files in their own messages.
 */
#include "CreateAttachmentForExistingTextMessagePermissionWatcher.h"

#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"
#include "UpdateTextMessagePermissionWatcher.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

CreateAttachmentForExistingTextMessagePermissionWatcher::CreateAttachmentForExistingTextMessagePermissionWatcher(
    qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_textMessageId(textMessageId)
{
    refresh();
}

PermissionWatcher* CreateAttachmentForExistingTextMessagePermissionWatcher::clone(QObject* parent) const
{
    return new CreateAttachmentForExistingTextMessagePermissionWatcher(
        m_textMessageId, requesterUserId(), engine(), parent);
}

Permission CreateAttachmentForExistingTextMessagePermissionWatcher::determinePermission() const
{
    const TextMessage textMessage = engine()->textMessageEngine()->textMessageByTextMessageId(m_textMessageId);
    // Must come first, as the room and owner used below are read from the message.
    if (textMessage.isNull()) {
        return Permission::denied(EngineErrors::textMessageNotFound(m_textMessageId));
    }
    // Placed ahead of the administrator test, so an administrator outside the room is denied as
    // well.
    if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), textMessage.roomId()).isNull()) {
        return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), textMessage.roomId()));
    }
    if (isRequesterActiveAdmin() || isRoomModerator(textMessage.roomId())) {
        return Permission::granted();
    }
    if (textMessage.userId() != requesterUserId()) {
        return Permission::denied(permission_reason_texts::requesterIsNotTheOwnerOfThisTextMessage());
    }
    {
        // The update watcher's own reason is replaced by one that speaks of attachments.
        const UpdateTextMessagePermissionWatcher update(m_textMessageId, requesterUserId(), engine(), nullptr);
        if (!update.permission().isGranted()) {
            return Permission::denied(QStringLiteral("Since there is no permission to update a text message, there is "
                                                     "no permission to add an attachment to it."));
        }
    }
    // The permission is looked up separately for messages with a parent and those without, so the
    // two can be answered differently.
    return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), textMessage.roomId(), engine())
                          .canAttachOrDeleteFilesInOwnTextMessages(textMessage.hasParentTextMessage())
        == PermissionState::Granted);
}
