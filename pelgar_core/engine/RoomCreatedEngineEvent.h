/*
 * Announces a new room by its id alone, without any of its other data.
 */
#pragma once

#include "EngineEvent.h"

// A new room.
class RoomCreatedEngineEvent : public EngineEvent {
public:
    explicit RoomCreatedEngineEvent(qint64 roomId);

    qint64 roomId() const { return m_roomId; }

    QString toString() const override;

private:
    qint64 m_roomId;
};
