#pragma once

#include "RoomEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Rooms over the storage's tables; cascades reach the other kinds through the engine.
class RoomEngineImpl : public RoomEngine {
    Q_OBJECT

public:
    // The steps of a clearing made at once, so that its events stay of a bounded size.
    static constexpr int kClearingStepMessages = 512;

    RoomEngineImpl(Storage* storage, EngineImpl* engine);

    qint64 nextRoomId() override;
    EngineResult createRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations) override;
    EngineResult createPrivateRoom(qint64 userId, qint64 otherUserId) override;
    void updateRoom(const Room& room) override;
    void deleteRoom(qint64 roomId) override;
    bool deleteRoomStep(ChatHistoryClearing* deletion, int maxMessages) override;
    void clearChatHistory(qint64 roomId, const TimeRange& period) override;
    bool clearChatHistoryStep(ChatHistoryClearing* clearing, int maxMessages) override;
    qint64 recordPendingChatHistoryClearing(qint64 roomId, const TimeRange& period) override;
    ChatHistoryClearing pendingChatHistoryClearing(qint64 pendingClearingId) override;
    void clearPendingChatHistory(qint64 pendingClearingId) override;
    QList<qint64> pendingChatHistoryClearingIds() override;
    void resumePendingChatHistoryClearings() override;
    Room roomByRoomId(qint64 roomId) override;
    Room privateRoomOfUsers(qint64 userId, qint64 otherUserId) override;
    RoomSet roomsByRoomIds(const QList<qint64>& roomIds) override;
    RoomSet roomsByUserId(qint64 userId) override;
    RoomSet roomsByUserIdAndRoomType(qint64 userId, const RoomType& roomType) override;
    FlatSet<qint64> roomIdsByUserIdAndRoomType(qint64 userId, const RoomType& roomType) override;
    RoomSet allRooms() override;
    bool isUserInRoom(qint64 userId, qint64 roomId) override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    // Every check of a creation, each refusal logged; nothing is written.
    EngineResult canCreateRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations);
    // Deletes a step's messages, in the order given, with their attachments and transfer tasks.
    void deleteClearedTextMessages(qint64 roomId, const QList<qint64>& textMessageIds, bool isRoomGoing);
    // The clearing is done: its record goes. Always true.
    bool finishChatHistoryClearing(ChatHistoryClearing* clearing);

    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
