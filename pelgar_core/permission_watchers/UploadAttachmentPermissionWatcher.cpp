/*
 * Decides whether the requester may write into an attachment's file. The attachment and its
 * message are looked up together, then the requester must be the message's author or an active
 * administrator, and finally his own room permissions must allow files. The last step applies to
 * administrators too.
 */
#include "UploadAttachmentPermissionWatcher.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"

UploadAttachmentPermissionWatcher::UploadAttachmentPermissionWatcher(
    qint64 attachmentId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_attachmentId(attachmentId)
{
    refresh();
}

PermissionWatcher* UploadAttachmentPermissionWatcher::clone(QObject* parent) const
{
    return new UploadAttachmentPermissionWatcher(m_attachmentId, requesterUserId(), engine(), parent);
}

Permission UploadAttachmentPermissionWatcher::determinePermission() const
{
    const auto [attachment, textMessage, denial]
        = permission_watchers_impl::attachmentAndTextMessage(engine(), m_attachmentId);
    // Has to come before any use of the attachment or message, since a set denial is the answer in
    // itself.
    if (denial) {
        return *denial;
    }
    // Only the uploader's side may write the file: another member could otherwise append to,
    // finish or spoil somebody else's upload.
    if (textMessage.userId() != requesterUserId() && !isRequesterActiveAdmin()) {
        return Permission::denied(permission_reason_texts::requesterIsNotTheOwnerOfThisTextMessage());
    }
    // A message with a parent counts as part of a discussion, and both file permissions below are
    // asked for that case.
    const bool isInDiscussion = textMessage.hasParentTextMessage();
    const RoomPermissions permissions
        = PermissionUtil::effectiveRoomPermissions(requesterUserId(), attachment.roomId(), engine());
    // Either permission is enough. An author who may no longer send files into the room can still
    // upload if he may attach files to his own messages.
    return Permission(permissions.canAttachOrDeleteFilesInOwnTextMessages(isInDiscussion) == PermissionState::Granted
        || permissions.canSendFilesIntoRoom(isInDiscussion) == PermissionState::Granted);
}
