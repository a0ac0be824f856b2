#pragma once

#include <QString>

// The texts with which engines, watchers and request handlers report a missing or
// duplicate entity.
class EngineErrors {
public:
    EngineErrors() = delete;

    static QString attachmentNotFound(qint64 attachmentId);
    static QString roomNotFound(qint64 roomId);
    static QString textMessageAlreadyExists(qint64 textMessageId);
    static QString textMessageNotFound(qint64 textMessageId);
    static QString topLevelTextMessageExpected(qint64 textMessageId);
    static QString userNotFound(qint64 userId);
    // A user whose deletion has begun joins no room.
    static QString userDeletionInProgress();
    static QString userToRoomRelationNotFound(qint64 userId, qint64 roomId);
};
