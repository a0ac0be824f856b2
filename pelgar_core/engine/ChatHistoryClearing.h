#pragma once

#include "EntityIdRange.h"
#include "TimeRange.h"

// A room's chat history clearing carried out a step at a time (RoomEngine::clearChatHistoryStep);
// the caller keeps it between the steps.
struct ChatHistoryClearing {
    qint64 roomId = 0;
    TimeRange period;
    // The record that keeps the clearing across a stop, dropped with its last step; 0 for none.
    qint64 pendingClearingId = 0;
    // A room's deletion runs its messages out as a clearing of all time (RoomEngine::deleteRoomStep).
    bool isRoomDeletion = false;
    // Set by the first step: the ids between which the period's top-level messages lie, and
    // the first of them that may not be cleared yet.
    bool hasBegun = false;
    EntityIdRange topLevelTextMessageIdRange;
    qint64 nextTopLevelTextMessageId = 0;
};
