/*
 * Names a new membership by its user id and room id; the membership record itself is not carried.
 */
#pragma once

#include "EngineEvent.h"

// The key of a new membership.
class UserToRoomRelationCreatedEngineEvent : public EngineEvent {
public:
    UserToRoomRelationCreatedEngineEvent(qint64 userId, qint64 roomId);

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }

    QString toString() const override;

private:
    qint64 m_userId;
    qint64 m_roomId;
};
