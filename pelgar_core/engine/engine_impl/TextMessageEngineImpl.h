#pragma once

#include "EngineResult.h"

#include "TextMessageEngine.h"

#include <memory>

class LogRateLimiter;

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Text messages over the storage's tables. Deleting a message takes its discussion and
// attachments with it; the other kinds are reached through the engine.
class TextMessageEngineImpl : public TextMessageEngine {
    Q_OBJECT

public:
    // The steps of a deletion made at once, so that its events stay of a bounded size.
    static constexpr int kDeletionStepMessages = 512;

    TextMessageEngineImpl(Storage* storage, EngineImpl* engine);
    ~TextMessageEngineImpl() override;

    qint64 nextTextMessageId() override;
    void createTextMessage(const TextMessage& textMessage) override;
    qint64 createTextMessageFromFields(qint64 userId, qint64 roomId, qint64 parentTextMessageId,
        const TextMessageType& textMessageType, const TextMarkupType& textMarkupType, const QString& text,
        const TextMessageProperties& properties, bool* isCreated, EngineResult* result) override;
    void updateTextMessage(const TextMessage& textMessage) override;
    void insertOrUpdateTextMessages(const QList<TextMessage>& textMessages) override;
    void deleteTextMessage(qint64 textMessageId) override;
    bool deleteTextMessageStep(qint64 textMessageId, int maxMessages) override;
    void deleteTextMessagesByUserId(qint64 userId) override;
    void deleteTextMessagesByRoomId(qint64 roomId) override;
    void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) override;
    TextMessage textMessageByTextMessageId(qint64 textMessageId) override;
    TextMessage previousTextMessage(qint64 textMessageId) override;
    TextMessage latestTextMessageInRoom(qint64 roomId) override;
    TextMessage lastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessage lastTopLevelTextMessageByRoomId(qint64 roomId) override;
    QHash<qint64, TextMessage> lastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds) override;
    TextMessage lastTopLevelTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessage lastTextMessageByUserIdInDiscussion(qint64 userId, qint64 topLevelTextMessageId) override;
    TextMessageSet textMessagesByTextMessageIdsForUser(const FlatSet<qint64>& textMessageIds, qint64 userId) override;
    TextMessageSet textMessagesByRoomIdsAndTextMessageType(
        const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType) override;
    IssueChart issueSummaries(const IssueChartQuery& query) override;
    QList<qint64> meetingsOfUser(qint64 userId) override;
    EntityIdToLastModifiedMap textMessageIdToLastModifiedByRoomIdAndRange(
        qint64 roomId, const EntityIdRange& range) override;
    EntityIdToLastModifiedMap textMessageIdToLastModifiedByRoomId(qint64 roomId) override;
    bool loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows) override;
    DiscussionChart discussionChartByRoomId(qint64 roomId) override;
    FlatSet<qint64> discussionTextMessageIds(qint64 topLevelTextMessageId) override;
    FlatSet<qint64> discussionParticipantUserIds(qint64 topLevelTextMessageId) override;
    QByteArray textMessagePagesChecksum(qint64 roomId, int pageSize) override;
    TextMessageSet latestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit) override;
    TextMessageSet textMessagesBefore(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit) override;
    TextMessageSet textMessagesAfter(
        qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit) override;
    QList<TextMessageRowBytes> textMessageRowBytes(const TextMessageWindow& window) override;
    QList<TextMessageRowBytes> textMessageRowBytesByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    TextMessageSet textMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds) override;
    void setTextMessagesReadTimestamps(qint64 readerUserId, const QMap<qint64, qint64>& readTimestamps) override;
    UnreadTextMessagesSummary unreadTextMessagesSummary(qint64 userId) override;
    QList<UnreadTextMessagesSummary> unreadTextMessagesSummaries(const QList<qint64>& userIds) override;
    QList<qint64> beginUnreadTextMessagesSummary(qint64 userId) override;
    bool loadUnreadTextMessagesByRoomId(qint64 roomId, int maxRows) override;
    bool probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* mark) override;
    bool unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count) override;
    void markTextMessagesAsRead(const FlatSet<qint64>& textMessageIds, qint64 readerUserId) override;
    void markRoomAsRead(qint64 roomId, qint64 readerUserId) override;
    FlatSet<qint64> distinctUserIdsByRoomId(qint64 roomId) override;
    bool loadDistinctUserIdsByRoomId(qint64 roomId, int maxRows) override;
    qint64 textMessageCount() override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    // Refused, logged, for the first of the two that is missing.
    EngineResult authorAndRoomCheck(const TextMessage& textMessage);
    // The checks of an insert, a refusal logged, then the insert.
    EngineResult doCreateTextMessage(const TextMessage& textMessage);
    // createTextMessage, telling whether the insert was accepted.
    EngineResult createAndAnnounceTextMessage(const TextMessage& textMessage);
    // The checks of an update, then the update (or, when keys or parent change, deletion
    // and insert); false when refused. *oldTextMessage is the message stored before.
    bool doUpdateTextMessage(const TextMessage& textMessage, TextMessage* oldTextMessage);
    // The messages with their attachments, in one event, in the order given: a step of the
    // deletion of discussionTextMessageId.
    void deleteTextMessagesInOrder(const QList<qint64>& textMessageIds, qint64 discussionTextMessageId);
    void deleteEachTextMessage(const FlatSet<qint64>& textMessageIds);

    Storage* m_storage;
    EngineImpl* m_engine;
    // A read mark names any id a client likes, a frame hundreds of thousands: those skipped are
    // told at most once a second, each kind, with the count of the others.
    std::unique_ptr<LogRateLimiter> m_missingReadMarkLog;
    std::unique_ptr<LogRateLimiter> m_foreignReadMarkLog;
};

} // namespace engine_impl
