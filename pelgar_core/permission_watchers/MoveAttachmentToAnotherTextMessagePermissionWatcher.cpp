/*
 * Decides whether one user may move an attachment to another text message by joining two existing
 * rules: he must be allowed to rename or delete the attachment, and to add an attachment to the
 * target message. Changes to either rule therefore carry over to moving.
 */
#include "MoveAttachmentToAnotherTextMessagePermissionWatcher.h"

#include "CreateAttachmentForExistingTextMessagePermissionWatcher.h"
#include "RenameOrDeleteAttachmentPermissionWatcher.h"

MoveAttachmentToAnotherTextMessagePermissionWatcher::MoveAttachmentToAnotherTextMessagePermissionWatcher(
    qint64 attachmentId, qint64 textMessageId, qint64 requesterUserId, Engine* engine, QObject* parent)
    : PermissionWatcher(requesterUserId, engine, parent)
    , m_attachmentId(attachmentId)
    , m_textMessageId(textMessageId)
{
    refresh();
}

PermissionWatcher* MoveAttachmentToAnotherTextMessagePermissionWatcher::clone(QObject* parent) const
{
    return new MoveAttachmentToAnotherTextMessagePermissionWatcher(
        m_attachmentId, m_textMessageId, requesterUserId(), engine(), parent);
}

Permission MoveAttachmentToAnotherTextMessagePermissionWatcher::determinePermission() const
{
    // Both watchers are temporary: they decide on construction, are read once and end with this
    // call, so they take no parent.
    const RenameOrDeleteAttachmentPermissionWatcher source(m_attachmentId, requesterUserId(), engine(), nullptr);
    const CreateAttachmentForExistingTextMessagePermissionWatcher target(
        m_textMessageId, requesterUserId(), engine(), nullptr);
    // The inner reasons stay inside.
    return Permission(source.permission().isGranted() && target.permission().isGranted());
}
