#pragma once

#include "FlatSet.h"
#include "TextMessageRowBytes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>

class DiscussionChart;
class EngineResult;
class EntityIdRange;
class EntityIdToLastModifiedMap;
class IssueChart;
class IssueChartQuery;
class QByteArray;
class TextMarkupType;
class TextMessage;
class TextMessageProperties;
class TextMessageSet;
class TextMessageType;
class UnreadTextMessagesSummary;

// Text messages, issues and meetings with their discussions, and who read them when.
class TextMessageEngine : public QObject {
public:
    explicit TextMessageEngine(QObject* parent);

    virtual qint64 nextTextMessageId() = 0;
    virtual void createTextMessage(const TextMessage& textMessage) = 0;
    // The new message's id, used up also when the insert is refused; isCreated, when given,
    // tells which, and result, when given, why it was refused. The times are the server's: the
    // author alone has read it, it is not edited, and of the reactions only the author's stay.
    virtual qint64 createTextMessageFromFields(qint64 userId, qint64 roomId, qint64 parentTextMessageId,
        const TextMessageType& textMessageType, const TextMarkupType& textMarkupType, const QString& text,
        const TextMessageProperties& properties, bool* isCreated = nullptr, EngineResult* result = nullptr)
        = 0;
    virtual void updateTextMessage(const TextMessage& textMessage) = 0;
    virtual void insertOrUpdateTextMessages(const QList<TextMessage>& textMessages) = 0;
    // The message with everything below it in its discussion and their attachments, a step
    // after another (see deleteTextMessageStep); a missing message is logged.
    virtual void deleteTextMessage(qint64 textMessageId) = 0;
    // One step of a message's deletion: at most maxMessages of the messages below it (its
    // replies, newest first, each after those below it), or, once nothing is left below it, the
    // message itself; their attachments each with its own event first, then the messages in one
    // TextMessageDeletedEngineEvent. True once the message is gone. A message never goes before
    // what lies below it, so a deletion left between steps leaves a smaller discussion whose
    // every reply still has its parent; a reply posted meanwhile goes in a later step.
    virtual bool deleteTextMessageStep(qint64 textMessageId, int maxMessages) = 0;
    virtual void deleteTextMessagesByUserId(qint64 userId) = 0;
    virtual void deleteTextMessagesByRoomId(qint64 roomId) = 0;
    virtual void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) = 0;
    virtual TextMessage textMessageByTextMessageId(qint64 textMessageId) = 0;
    virtual TextMessage previousTextMessage(qint64 textMessageId) = 0;
    virtual TextMessage latestTextMessageInRoom(qint64 roomId) = 0;
    virtual TextMessage lastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessage lastTopLevelTextMessageByRoomId(qint64 roomId) = 0;
    // lastTopLevelTextMessageByRoomId of each room at once, by room id; rooms without one are absent.
    virtual QHash<qint64, TextMessage> lastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds) = 0;
    virtual TextMessage lastTopLevelTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessage lastTextMessageByUserIdInDiscussion(qint64 userId, qint64 topLevelTextMessageId) = 0;
    virtual TextMessageSet textMessagesByTextMessageIdsForUser(const FlatSet<qint64>& textMessageIds, qint64 userId)
        = 0;
    virtual TextMessageSet textMessagesByRoomIdsAndTextMessageType(
        const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType)
        = 0;
    virtual IssueChart issueSummaries(const IssueChartQuery& query) = 0;
    // Meeting ids in the user's rooms, ordered by start time.
    virtual QList<qint64> meetingsOfUser(qint64 userId) = 0;
    virtual EntityIdToLastModifiedMap textMessageIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range)
        = 0;
    virtual EntityIdToLastModifiedMap textMessageIdToLastModifiedByRoomId(qint64 roomId) = 0;
    // Reads at most maxRows rows of the room's id-to-last-modified map into memory; true once
    // it is held, when the map and the room's summary checksums cost no read of the table. A
    // large room is so read in steps between other work.
    virtual bool loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows) = 0;
    virtual DiscussionChart discussionChartByRoomId(qint64 roomId) = 0;
    virtual FlatSet<qint64> discussionTextMessageIds(qint64 topLevelTextMessageId) = 0;
    virtual FlatSet<qint64> discussionParticipantUserIds(qint64 topLevelTextMessageId) = 0;
    // The room's 20-byte summary checksum over its pages of that size.
    virtual QByteArray textMessagePagesChecksum(qint64 roomId, int pageSize) = 0;
    virtual TextMessageSet latestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit) = 0;
    virtual TextMessageSet textMessagesBefore(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
        = 0;
    virtual TextMessageSet textMessagesAfter(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
        = 0;
    // What the three above would read, by id and stored bytes only; see TextMessageDao.
    virtual QList<TextMessageRowBytes> textMessageRowBytes(const TextMessageWindow& window) = 0;
    virtual QList<TextMessageRowBytes> textMessageRowBytesByTextMessageIds(const FlatSet<qint64>& textMessageIds) = 0;
    // Those of the ids that are stored, wherever they are.
    virtual TextMessageSet textMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds) = 0;
    // Text message id -> read time.
    virtual void setTextMessagesReadTimestamps(qint64 readerUserId, const QMap<qint64, qint64>& readTimestamps) = 0;
    virtual UnreadTextMessagesSummary unreadTextMessagesSummary(qint64 userId) = 0;
    // The same for several users at once, in the order asked: cheaper than one by one.
    virtual QList<UnreadTextMessagesSummary> unreadTextMessagesSummaries(const QList<qint64>& userIds) = 0;
    // Begins reading the user's unread summary a room at a time: the rooms still to read, none
    // once unreadTextMessagesSummary reads no table for the user.
    virtual QList<qint64> beginUnreadTextMessagesSummary(qint64 userId) = 0;
    // Reads at most maxRows more of the room's messages for the summaries begun, once for all
    // of them; true once none of them waits for the room.
    virtual bool loadUnreadTextMessagesByRoomId(qint64 roomId, int maxRows) = 0;
    // The user's unread count in the room, true when known without reading the table; else the
    // user's summary begins, and unreadTextMessagesCountAtMark tells the count as it is now
    // (later writes left out) once the room has been read.
    virtual bool probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* mark) = 0;
    // True, with the count, once the room has been read for the user; the mark is spent then.
    virtual bool unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count) = 0;
    virtual void markTextMessagesAsRead(const FlatSet<qint64>& textMessageIds, qint64 readerUserId) = 0;
    virtual void markRoomAsRead(qint64 roomId, qint64 readerUserId) = 0;
    virtual FlatSet<qint64> distinctUserIdsByRoomId(qint64 roomId) = 0;
    // Reads the authors of at most maxRows more of the room's messages into memory; true once
    // the room's distinct authors are held, when distinctUserIdsByRoomId reads no table.
    virtual bool loadDistinctUserIdsByRoomId(qint64 roomId, int maxRows) = 0;
    virtual qint64 textMessageCount() = 0;
};
