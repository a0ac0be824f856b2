/*
 * Carries the id alone, so a receiver must read the changed room itself.
 */
#pragma once

#include "EngineEvent.h"

// A changed room.
class RoomUpdatedEngineEvent : public EngineEvent {
public:
    explicit RoomUpdatedEngineEvent(qint64 roomId);

    qint64 roomId() const { return m_roomId; }

    QString toString() const override;

private:
    qint64 m_roomId;
};
