/*
 * Decides whether one user may download a whole list of attachments, giving a single answer for
 * all of them. Each attachment leads to its room, and the requester must have a relation to that
 * room; the first failure ends the loop and names its cause.
 */
#include "DownloadAttachmentPermissionWatcher.h"

#include "Attachment.h"
#include "AttachmentEngine.h"
#include "Engine.h"
#include "EngineErrors.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"

DownloadAttachmentPermissionWatcher::DownloadAttachmentPermissionWatcher(
    const QList<qint64>& attachmentIds, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_attachmentIds(attachmentIds)
{
    refresh();
}

// Wraps the single id in a list and delegates, so the target constructor makes the first decision
// and the body stays empty.
DownloadAttachmentPermissionWatcher::DownloadAttachmentPermissionWatcher(
    qint64 attachmentId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : DownloadAttachmentPermissionWatcher(QList<qint64> { attachmentId }, requesterUserId, engine, parent)
{
}

PermissionWatcher* DownloadAttachmentPermissionWatcher::clone(QObject* parent) const
{
    return new DownloadAttachmentPermissionWatcher(m_attachmentIds, requesterUserId(), engine(), parent);
}

Permission DownloadAttachmentPermissionWatcher::determinePermission() const
{
    // An empty list skips the loop and is granted.
    for (const qint64 attachmentId : m_attachmentIds) {
        const Attachment attachment = engine()->attachmentEngine()->attachmentByAttachmentId(attachmentId);
        if (attachment.isNull()) {
            return Permission::denied(EngineErrors::attachmentNotFound(attachmentId));
        }
        // Asked anew for each attachment, since the list may span several rooms.
        if (engine()->userToRoomRelationEngine()->userToRoomRelation(requesterUserId(), attachment.roomId()).isNull()) {
            return Permission::denied(EngineErrors::userToRoomRelationNotFound(requesterUserId(), attachment.roomId()));
        }
    }
    return Permission::granted();
}
