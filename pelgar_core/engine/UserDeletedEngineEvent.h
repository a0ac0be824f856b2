#pragma once

#include "EngineEvent.h"

#include <QList>

// A deleted user. The attachments of the user's messages went with it; the users to notify are
// the administrators and the user's roommates, collected before the deletion.
class UserDeletedEngineEvent : public EngineEvent {
public:
    UserDeletedEngineEvent(
        qint64 userId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify);

    qint64 userId() const { return m_userId; }
    const QList<qint64>& deletedAttachmentIds() const { return m_deletedAttachmentIds; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }

    QString toString() const override;

private:
    qint64 m_userId;
    QList<qint64> m_deletedAttachmentIds;
    QList<qint64> m_usersToNotify;
};
