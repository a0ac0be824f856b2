#pragma once

#include "EngineEvent.h"

#include <QList>

// The key of a removed membership and the users who must hear of it.
class UserToRoomRelationDeletedEngineEvent : public EngineEvent {
public:
    UserToRoomRelationDeletedEngineEvent(qint64 userId, qint64 roomId, const QList<qint64>& usersToNotify);

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }

    QString toString() const override;

private:
    qint64 m_userId;
    qint64 m_roomId;
    QList<qint64> m_usersToNotify;
};
