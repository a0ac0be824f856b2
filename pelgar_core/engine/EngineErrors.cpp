/*
 * Builds the error texts by putting ids into fixed English sentences. The functions look nothing
 * up and log nothing: the caller has already found the error and decides where the text goes.
 */
#include "EngineErrors.h"

QString EngineErrors::attachmentNotFound(qint64 attachmentId)
{
    return QStringLiteral("Attachment not found by attachmentId=%1.").arg(attachmentId);
}

QString EngineErrors::roomNotFound(qint64 roomId)
{
    return QStringLiteral("Room not found by roomId=%1.").arg(roomId);
}

QString EngineErrors::textMessageAlreadyExists(qint64 textMessageId)
{
    return QStringLiteral("TextMessage already exists with textMessageId=%1.").arg(textMessageId);
}

QString EngineErrors::textMessageNotFound(qint64 textMessageId)
{
    return QStringLiteral("TextMessage not found by textMessageId=%1.").arg(textMessageId);
}

QString EngineErrors::topLevelTextMessageExpected(qint64 textMessageId)
{
    return QStringLiteral("Top level TextMessage expected by textMessageId=%1.").arg(textMessageId);
}

QString EngineErrors::userDeletionInProgress()
{
    return QStringLiteral("User deletion is in progress.");
}

QString EngineErrors::userNotFound(qint64 userId)
{
    return QStringLiteral("User not found by userId=%1.").arg(userId);
}

QString EngineErrors::userToRoomRelationNotFound(qint64 userId, qint64 roomId)
{
    // Each arg() fills the lowest-numbered marker left, so the order of the calls matters: userId
    // 7 and then roomId 12 give "userId=7 and roomId=12".
    return QStringLiteral("UserToRoomRelation not found by userId=%1 and roomId=%2.").arg(userId).arg(roomId);
}
