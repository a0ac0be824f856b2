/*
 * Carries a deleted user's id with the attachment ids and the users to notify, held by value so
 * that no lookup is needed after the deletion.
 */
#include "UserDeletedEngineEvent.h"

#include "StringUtil.h"
#include "ToStringBuilder.h"

UserDeletedEngineEvent::UserDeletedEngineEvent(
    qint64 userId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify)
    : EngineEvent(EngineEventType::UserDeleted)
    , m_userId(userId)
    , m_deletedAttachmentIds(deletedAttachmentIds)
    , m_usersToNotify(usersToNotify)
{
}

QString UserDeletedEngineEvent::toString() const
{
    // Of the attachments only the count is printed, which keeps the text short.
    return ToStringBuilder(REDUV_SHORT_CLASS_NAME(UserDeletedEngineEvent))
        .add(QStringLiteral("m_userId"), QString::number(m_userId))
        .add(QStringLiteral("m_deletedAttachmentIds.size()"), QString::number(m_deletedAttachmentIds.size()))
        .add(QStringLiteral("m_usersToNotify"), m_usersToNotify)
        .toString();
}
