/*
 * Turns recorded engine events into short lines, so that a test can compare the whole sequence of
 * a cascade as a string list. The public function walks the recorder in order and hands each event
 * to a switch on its type, which casts to the concrete class and picks out the ids that matter.
 * Small helpers format id lists, message lists and the part shared by the deletion events. Types
 * without a case fall back to the event's own text.
 */
#include "EngineEventDigest.h"

#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentDownloadTask.h"
#include "AttachmentDownloadTaskDeletedEngineEvent.h"
#include "AttachmentUploadTask.h"
#include "AttachmentUploadTaskDeletedEngineEvent.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "EngineEventRecorder.h"
#include "RoomDeletedEngineEvent.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesMarkedAsReadEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "UserDeletedEngineEvent.h"

namespace {

// The order of the ids is kept and not sorted, so a digest also pins the order in which the event
// holds them. An empty list gives "{}".
QString digestIdList(const QList<qint64>& ids)
{
    QStringList texts;
    for (const qint64 id : ids) {
        texts.append(QString::number(id));
    }
    return QLatin1Char('{') + texts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Works for any range whose elements bind to a TextMessage, and lists the ids in the order of
// iteration.
template <typename TextMessages> QString digestTextMessageIds(const TextMessages& textMessages)
{
    QList<qint64> ids;
    for (const TextMessage& textMessage : textMessages) {
        ids.append(textMessage.textMessageId());
    }
    return digestIdList(ids);
}

// The event class must offer both the deleted attachment ids and the users to notify. Kind
// "UserDeleted" with id 9, attachments 30 and 31 and users 1 and 4 gives "UserDeleted 9
// attachments {30,31} notify {1,4}".
template <typename Event> QString digestDeletion(const char* kind, qint64 id, const Event& event)
{
    return QStringLiteral("%1 %2 attachments %3 notify %4")
        .arg(QLatin1String(kind))
        .arg(id)
        .arg(digestIdList(event.deletedAttachmentIds()), digestIdList(event.usersToNotify()));
}

QString digestOf(const EngineEvent& event)
{
    // The casts below are static and unchecked, so each case must name exactly the class that
    // reports this type value. A wrong pairing would be undefined behaviour, not a failed test.
    switch (event.type().value()) {
    case EngineEventType::TextMessagesCreated: {
        const auto& created = static_cast<const TextMessagesCreatedEngineEvent&>(event);
        // The suffix carries the event's flag, so the same messages announced with a different
        // flag give a different digest.
        return QStringLiteral("TextMessagesCreated ") + digestTextMessageIds(created.textMessages())
            + (created.isNewlyCreated() ? QStringLiteral(" new") : QStringLiteral(" bulk"));
    }
    case EngineEventType::TextMessagesUpdated:
        return QStringLiteral("TextMessagesUpdated ")
            + digestTextMessageIds(static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages());
    case EngineEventType::TextMessageDeleted:
        // One deletion event may cover several messages, so the ids are printed as a list.
        return QStringLiteral("TextMessageDeleted ")
            + digestTextMessageIds(static_cast<const TextMessageDeletedEngineEvent&>(event).textMessages());
    case EngineEventType::TextMessagesMarkedAsRead:
        return QStringLiteral("TextMessagesMarkedAsRead %1")
            .arg(static_cast<const TextMessagesMarkedAsReadEngineEvent&>(event).readerUserId());
    case EngineEventType::AttachmentDeleted:
        return QStringLiteral("AttachmentDeleted %1")
            .arg(static_cast<const AttachmentDeletedEngineEvent&>(event).attachmentId());
    case EngineEventType::AttachmentUploadTaskDeleted:
        return QStringLiteral("AttachmentUploadTaskDeleted %1")
            .arg(static_cast<const AttachmentUploadTaskDeletedEngineEvent&>(event)
                     .deletedAttachmentUploadTask()
                     .attachmentId());
    case EngineEventType::AttachmentDownloadTaskDeleted:
        return QStringLiteral("AttachmentDownloadTaskDeleted %1")
            .arg(static_cast<const AttachmentDownloadTaskDeletedEngineEvent&>(event)
                     .deletedAttachmentDownloadTask()
                     .attachmentId());
    case EngineEventType::RoomDeleted: {
        const auto& deleted = static_cast<const RoomDeletedEngineEvent&>(event);
        return digestDeletion("RoomDeleted", deleted.roomId(), deleted);
    }
    case EngineEventType::ChatHistoryCleared: {
        // The common deletion part comes first and the deleted messages are added at the end, for
        // example "ChatHistoryCleared 2 attachments {7} notify {5} messages {11,10}".
        const auto& cleared = static_cast<const ChatHistoryClearedEngineEvent&>(event);
        return digestDeletion("ChatHistoryCleared", cleared.roomId(), cleared) + QStringLiteral(" messages ")
            + digestTextMessageIds(cleared.deletedTextMessages());
    }
    case EngineEventType::UserDeleted: {
        const auto& deleted = static_cast<const UserDeletedEngineEvent&>(event);
        return digestDeletion("UserDeleted", deleted.userId(), deleted);
    }
    default:
        return event.toString();
    }
}

} // namespace

// Only reads the recorder. Calling it twice without new events gives the same lines.
QStringList engineEventDigests(const EngineEventRecorder& recorder)
{
    QStringList digests;
    for (qsizetype i = 0; i < recorder.count(); ++i) {
        digests.append(digestOf(recorder.event(i)));
    }
    return digests;
}
