#pragma once

#include "EngineEvent.h"

#include <QList>

// A deleted room with the attachments its deletion removed; the users to notify are its
// members before the deletion.
class RoomDeletedEngineEvent : public EngineEvent {
public:
    RoomDeletedEngineEvent(
        qint64 roomId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify);

    qint64 roomId() const { return m_roomId; }
    const QList<qint64>& deletedAttachmentIds() const { return m_deletedAttachmentIds; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }

    QString toString() const override;

private:
    qint64 m_roomId;
    QList<qint64> m_deletedAttachmentIds;
    QList<qint64> m_usersToNotify;
};
