/*
 * Decides whether an attachment may be renamed or deleted, judging it by the text message it
 * belongs to. Administrators and moderators of the message's room pass first. The author of the
 * message passes only if his effective room permissions grant it, and other users are denied.
 */
#include "RenameOrDeleteAttachmentPermissionWatcher.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "PermissionChecks.h"
#include "PermissionReasonTexts.h"
#include "PermissionUtil.h"
#include "TextMessage.h"
#include "TextMessageEngine.h"

RenameOrDeleteAttachmentPermissionWatcher::RenameOrDeleteAttachmentPermissionWatcher(
    qint64 attachmentId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_attachmentId(attachmentId)
{
    refresh();
}

PermissionWatcher* RenameOrDeleteAttachmentPermissionWatcher::clone(QObject* parent) const
{
    return new RenameOrDeleteAttachmentPermissionWatcher(m_attachmentId, requesterUserId(), engine(), parent);
}

Permission RenameOrDeleteAttachmentPermissionWatcher::determinePermission() const
{
    const auto [attachment, textMessage, denial]
        = permission_watchers_impl::attachmentAndTextMessage(engine(), m_attachmentId);
    // A denial from the lookup ends the decision before a room or an author is read from the two
    // objects.
    if (denial) {
        return *denial;
    }
    if (isRequesterActiveAdmin() || isRoomModerator(textMessage.roomId())) {
        return Permission::granted();
    }
    // The parent flag tells the permission check whether the message is a reply; a state other
    // than Granted denies.
    if (textMessage.userId() == requesterUserId()) {
        return Permission(PermissionUtil::effectiveRoomPermissions(requesterUserId(), attachment.roomId(), engine())
                              .canAttachOrDeleteFilesInOwnTextMessages(textMessage.hasParentTextMessage())
            == PermissionState::Granted);
    }
    return Permission::denied(QStringLiteral("The requester user is not the owner of this attachment"));
}
