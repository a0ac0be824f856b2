/*
 * Creates, updates, deletes and looks up rooms, and clears their chat history. A
 * ChatHistoryClearing holds the progress between calls of clearChatHistoryStep, which deletes a
 * limited number of messages at a time, so a caller can do other work between steps. Deleting a
 * room in steps clears its whole history that way and then calls deleteRoom. A clearing can also
 * be recorded as a local data item, which finishChatHistoryClearing removes, so that one cut short
 * is found and run again by resumePendingChatHistoryClearings.
 */
#include "RoomEngineImpl.h"

#include "AttachmentDao.h"
#include "AttachmentDownloadTaskEngine.h"
#include "AttachmentSet.h"
#include "AttachmentUploadTaskEngine.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "ChatHistoryClearing.h"
#include "DiscussionCascade.h"
#include "DiscussionChart.h"
#include "EngineErrors.h"
#include "EngineImpl.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "LocalDataItem.h"
#include "LocalDataItemDao.h"
#include "LogRateLimiter.h"
#include "Room.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDao.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomSet.h"
#include "RoomType.h"
#include "RoomUpdatedEngineEvent.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageEngine.h"
#include "TimeRange.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <limits>

namespace engine_impl {

RoomEngineImpl::RoomEngineImpl(Storage* storage, EngineImpl* engine)
    : RoomEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

qint64 RoomEngineImpl::nextRoomId()
{
    return m_storage->roomDao()->nextRoomId();
}

// Checks without writing and stops at the first failure, which it logs and returns. There must be
// at least one relation, and the relations must name existing users not under deletion and carry
// the id of the room itself.
EngineResult RoomEngineImpl::canCreateRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations)
{
    if (room.isNull()) {
        return EngineResult::refusedAndLogged(QStringLiteral("Wrong room argument: ") + room.toString());
    }
    if (userToRoomRelations.isEmpty()) {
        return EngineResult::refusedAndLogged(QStringLiteral("Wrong userToRoomRelations argument: is empty"));
    }
    if (!m_storage->roomDao()->selectRoomByRoomId(room.roomId()).isNull()) {
        return EngineResult::refusedAndLogged(
            QStringLiteral("Room already exists with roomId=") + QString::number(room.roomId()));
    }
    for (const UserToRoomRelation& relation : userToRoomRelations) {
        const User user = m_storage->userDao()->selectUserByUserId(relation.userId());
        if (user.isNull()) {
            return EngineResult::refusedAndLogged(QStringLiteral("Wrong UserToRoomRelation: user not found by userId: ")
                + QString::number(relation.userId()));
        }
        if (user.status() == UserStatus::DeletionInProgress) {
            return EngineResult::refusedAndLogged(EngineErrors::userDeletionInProgress());
        }
        if (relation.roomId() != room.roomId()) {
            return EngineResult::refusedAndLogged(
                QStringLiteral("Wrong UserToRoomRelation: userToRoomRelation.roomId() != room.roomId()"));
        }
    }
    return EngineResult::done();
}

EngineResult RoomEngineImpl::createRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations)
{
    const EngineResult check = canCreateRoom(room, userToRoomRelations);
    if (!check.isDone()) {
        return check;
    }
    m_storage->roomDao()->insertOrReplaceRoom(room);
    for (const UserToRoomRelation& relation : userToRoomRelations) {
        m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(relation);
    }
    // The room event stands for its first memberships.
    emit engineEvent(RoomCreatedEngineEvent(room.roomId()));
    return EngineResult::done();
}

// Only the other user is looked up here; an unknown userId is refused by the check in createRoom,
// and so is a user whose deletion is in progress.
EngineResult RoomEngineImpl::createPrivateRoom(qint64 userId, qint64 otherUserId)
{
    if (m_storage->userDao()->selectUserByUserId(otherUserId).isNull()) {
        return EngineResult::refusedAndLogged(
            QStringLiteral("User not found by user-id=") + QString::number(otherUserId));
    }
    if (!privateRoomOfUsers(userId, otherUserId).isNull()) {
        return EngineResult::refusedAndLogged(QStringLiteral("Private room already exists"));
    }
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    const qint64 roomId = nextRoomId();
    const Room room(roomId, RoomType::Private, QString(), RoomProperties(), nowUtcMillis, nowUtcMillis);
    const UserToRoomRelationSet relations({ UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()),
        UserToRoomRelation(otherUserId, roomId, UserToRoomRelationProperties()) });
    return createRoom(room, relations);
}

void RoomEngineImpl::updateRoom(const Room& room)
{
    // insertOrReplaceRoom would add an unknown room, so this check keeps an update from creating
    // one.
    if (m_storage->roomDao()->selectRoomByRoomId(room.roomId()).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::roomNotFound(room.roomId());
        return;
    }
    m_storage->roomDao()->insertOrReplaceRoom(room);
    emit engineEvent(RoomUpdatedEngineEvent(room.roomId()));
}

// Deletes the room in one go, its contents first: transfer tasks, attachments, messages,
// memberships and then the room. Tasks are removed through their sub-engines, which emit an event
// for each; attachments and messages go through the DAOs without events of their own, and the
// closing room event carries the attachment ids.
void RoomEngineImpl::deleteRoom(qint64 roomId)
{
    const Room room = m_storage->roomDao()->selectRoomByRoomId(roomId);
    if (room.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::roomNotFound(roomId);
        return;
    }
    qDebug().noquote() << "Start deleting the room:" << room.toString();
    // Members and attachment ids are read first: after the deletions the storage could no longer
    // give them to the event.
    const FlatSet<qint64> members
        = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds();
    const FlatSet<qint64> attachmentIds
        = m_storage->attachmentDao()->selectAttachmentIdToLastModifiedByRoomId(roomId).entityIds();
    m_engine->attachmentUploadTaskEngine()->deleteTasksByAttachmentIds(attachmentIds);
    m_engine->attachmentDownloadTaskEngine()->deleteTasksByAttachmentIds(attachmentIds);
    m_storage->attachmentDao()->deleteAttachmentsByRoomId(roomId);
    m_storage->textMessageDao()->deleteTextMessagesByRoomId(roomId);
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelationsByRoomId(roomId);
    m_storage->roomDao()->deleteRoomByRoomId(roomId);
    // Reads the room back, so the deletion is announced only when the row is really gone.
    if (!m_storage->roomDao()->selectRoomByRoomId(roomId).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << "Cannot delete room:" << room.toString();
        return;
    }
    qDebug().noquote() << "Room deleted successfully:" << room.toString();
    emit engineEvent(RoomDeletedEngineEvent(roomId, attachmentIds.list(), members.list()));
}

// Does one step and returns true when there is nothing left to do; until then the caller passes
// the same object again. A room without top-level messages goes in the first call, because the
// clearing ends at once and deleteRoom follows.
bool RoomEngineImpl::deleteRoomStep(ChatHistoryClearing* deletion, int maxMessages)
{
    const qint64 roomId = deletion->roomId;
    if (m_storage->roomDao()->selectRoomByRoomId(roomId).isNull()) {
        // Gone since an earlier step: another deletion of it finished first.
        if (!deletion->isRoomDeletion) {
            REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::roomNotFound(roomId);
        }
        return true;
    }
    // Both are set before the clearing step, which reads them: the flag marks its events as part
    // of a room deletion, and the period spans all times.
    deletion->isRoomDeletion = true;
    deletion->period = TimeRange(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    if (!clearChatHistoryStep(deletion, maxMessages)) {
        return false;
    }
    // Messages posted since the range was taken lie past it: another pass takes them.
    if (!m_storage->textMessageDao()->selectTopLevelTextMessageIdRangeByTimeRange(roomId, deletion->period).isNull()) {
        deletion->hasBegun = false;
        return false;
    }
    deleteRoom(roomId);
    return true;
}

// Runs the steps to the end within this call. The clearing is not recorded, so it is not resumed
// after an interruption.
void RoomEngineImpl::clearChatHistory(qint64 roomId, const TimeRange& period)
{
    ChatHistoryClearing clearing;
    clearing.roomId = roomId;
    clearing.period = period;
    while (!clearChatHistoryStep(&clearing, kClearingStepMessages)) { }
}

// Returns true when the clearing is over, also when there was nothing to clear. maxMessages must
// be above zero, as otherwise no message is taken and a caller looping until true would not end.
// Example with a limit of 3 and top-level messages 10 (replies 11 and 12) and 20: the first step
// deletes 12, 11 and 10 and returns false; the second starts at 20, deletes it and returns true.
bool RoomEngineImpl::clearChatHistoryStep(ChatHistoryClearing* clearing, int maxMessages)
{
    const qint64 roomId = clearing->roomId;
    if (!clearing->hasBegun) {
        clearing->hasBegun = true;
        // A request that named no period, or two, asked for nothing to be cleared.
        if (clearing->period.isNull()) {
            REDUV_LIMITED_WARNING().noquote()
                << QStringLiteral("Chat history of roomId=%1 not cleared: no period").arg(roomId);
            return finishChatHistoryClearing(clearing);
        }
        const Room room = m_storage->roomDao()->selectRoomByRoomId(roomId);
        if (room.isNull()) {
            // A recorded clearing's room may have gone since; only a clearing asked now is wrong.
            if (clearing->pendingClearingId == 0) {
                REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::roomNotFound(roomId);
            }
            return finishChatHistoryClearing(clearing);
        }
        qDebug().noquote() << "Start clearing chat history in:" << room.toString();
        // The period is turned into an id range once; later steps go by id alone. Replies go with
        // their top-level message, whatever their own time.
        clearing->topLevelTextMessageIdRange
            = m_storage->textMessageDao()->selectTopLevelTextMessageIdRangeByTimeRange(roomId, clearing->period);
        clearing->nextTopLevelTextMessageId = clearing->topLevelTextMessageIdRange.firstEntityId();
    } else if (m_storage->roomDao()->selectRoomByRoomId(roomId).isNull()) {
        return finishChatHistoryClearing(clearing);
    }
    const EntityIdRange& range = clearing->topLevelTextMessageIdRange;
    if (range.isNull()) {
        return finishChatHistoryClearing(clearing);
    }
    // Replies before their top-level message. The chart is let go before anything is deleted.
    QList<qint64> textMessageIds;
    bool isLast = true;
    {
        const DiscussionChart chart = m_engine->textMessageEngine()->discussionChartByRoomId(roomId);
        const FlatSet<qint64> topLevelTextMessageIds = chart.topLevelTextMessageIds();
        // The chart is read anew in each step, and lower_bound, which needs the ids in ascending
        // order, finds where the last step stopped.
        for (auto it = std::lower_bound(
                 topLevelTextMessageIds.begin(), topLevelTextMessageIds.end(), clearing->nextTopLevelTextMessageId);
             it != topLevelTextMessageIds.end() && *it <= range.lastEntityId(); ++it) {
            // A thread whose replies exactly fill the budget still gets its top-level message, so
            // a step can delete one more than maxMessages: with a limit of 3, a message with 3
            // replies makes 4. The budget is then -1, hence the test for zero or less.
            const qsizetype budget = qsizetype(maxMessages) - textMessageIds.size();
            if (budget <= 0 || !appendMessagesBelow(chart, *it, budget, &textMessageIds)) {
                // Replies gathered so far are deleted all the same. The start id stays at this
                // top-level message, so the next step goes on with the rest of its thread.
                isLast = false;
                break;
            }
            textMessageIds.append(*it);
            clearing->nextTopLevelTextMessageId = *it + 1;
        }
    }
    if (!textMessageIds.isEmpty()) {
        deleteClearedTextMessages(roomId, textMessageIds, clearing->isRoomDeletion);
    }
    return isLast ? finishChatHistoryClearing(clearing) : false;
}

// Deletes one step's messages with their attachments and transfer tasks and emits one event for
// the lot. Attachments are found by message id, so that lookup comes before any deletion, and the
// message ids stay a list to keep replies ahead of their parents.
void RoomEngineImpl::deleteClearedTextMessages(qint64 roomId, const QList<qint64>& textMessageIds, bool isRoomGoing)
{
    const FlatSet<qint64> attachmentIds = m_storage->attachmentDao()
                                              ->selectAttachmentsByTextMessageIds(FlatSet<qint64>(textMessageIds))
                                              .attachmentIds();
    m_engine->attachmentUploadTaskEngine()->deleteTasksByAttachmentIds(attachmentIds);
    m_engine->attachmentDownloadTaskEngine()->deleteTasksByAttachmentIds(attachmentIds);
    for (const qint64 attachmentId : attachmentIds) {
        m_storage->attachmentDao()->deleteAttachmentByAttachmentId(attachmentId);
    }
    const QList<TextMessage> deleted = m_storage->textMessageDao()->deleteTextMessagesByTextMessageIds(textMessageIds);
    // The members of a room that is going hear of the room's deletion at its end instead.
    const FlatSet<qint64> members = isRoomGoing
        ? FlatSet<qint64>()
        : m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds();
    emit engineEvent(ChatHistoryClearedEngineEvent(roomId, attachmentIds.list(), members.list(), deleted, isRoomGoing));
}

// Ends a clearing and drops its record, if it has one. The result is true without exception, so
// that a step can return this call directly. Until this point the record stays, and it holds no
// progress: a resumed clearing starts over and finds only what is still there.
bool RoomEngineImpl::finishChatHistoryClearing(ChatHistoryClearing* clearing)
{
    if (clearing->pendingClearingId != 0) {
        m_storage->localDataItemDao()->deleteLocalDataItemByLocalDataItemId(clearing->pendingClearingId);
        clearing->pendingClearingId = 0;
    }
    return true;
}

// Returns the id of the new record, or 0, which stands for no record in the clearing code. The
// item is written through the DAO, so no engineEvent is emitted for it here.
qint64 RoomEngineImpl::recordPendingChatHistoryClearing(qint64 roomId, const TimeRange& period)
{
    if (period.isNull()) {
        return 0;
    }
    LocalDataItemDao* dao = m_storage->localDataItemDao();
    LocalDataItem item(dao->nextLocalDataItemId(), LocalDataItemDataType::PendingChatHistoryClearing, QByteArray());
    item.setDataAsPendingChatHistoryClearing(roomId, period);
    dao->insertOrReplaceLocalDataItem(item);
    return item.localDataItemId();
}

// Turns a record into a clearing ready for its first step. clearPendingChatHistory takes a result
// with roomId 0 to mean there is nothing to do: the id is unknown, belongs to another kind of
// item, or its record has just been dropped.
ChatHistoryClearing RoomEngineImpl::pendingChatHistoryClearing(qint64 pendingClearingId)
{
    LocalDataItemDao* dao = m_storage->localDataItemDao();
    const LocalDataItem item = dao->selectLocalDataItemByLocalDataItemId(pendingClearingId);
    if (item.isNull() || item.dataType() != LocalDataItemDataType::PendingChatHistoryClearing) {
        return ChatHistoryClearing();
    }
    ChatHistoryClearing clearing;
    // A record that cannot be read is dropped: kept, it would fail at every start.
    if (!item.dataAsPendingChatHistoryClearing(&clearing.roomId, &clearing.period)
        || m_storage->roomDao()->selectRoomByRoomId(clearing.roomId).isNull()) {
        dao->deleteLocalDataItemByLocalDataItemId(pendingClearingId);
        // A fresh object, because the read may already have filled in the roomId of a room that is
        // gone.
        return ChatHistoryClearing();
    }
    clearing.pendingClearingId = pendingClearingId;
    return clearing;
}

void RoomEngineImpl::clearPendingChatHistory(qint64 pendingClearingId)
{
    ChatHistoryClearing clearing = pendingChatHistoryClearing(pendingClearingId);
    if (clearing.roomId == 0) {
        return;
    }
    while (!clearChatHistoryStep(&clearing, kClearingStepMessages)) { }
}

QList<qint64> RoomEngineImpl::pendingChatHistoryClearingIds()
{
    QList<qint64> ids;
    for (const LocalDataItem& item : m_storage->localDataItemDao()->selectLocalDataItemsByDataType(
             LocalDataItemDataType::PendingChatHistoryClearing, -1)) {
        ids.append(item.localDataItemId());
    }
    return ids;
}

void RoomEngineImpl::resumePendingChatHistoryClearings()
{
    // The ids are collected before the loop, since a clearing deletes its own record as it ends.
    for (const qint64 pendingClearingId : pendingChatHistoryClearingIds()) {
        qInfo().noquote() << "Resuming a chat history clearing:" << pendingClearingId;
        clearPendingChatHistory(pendingClearingId);
    }
}

Room RoomEngineImpl::roomByRoomId(qint64 roomId)
{
    return m_storage->roomDao()->selectRoomByRoomId(roomId);
}

// Finds the first private room both users belong to by comparing their memberships pairwise;
// shared rooms of other types are passed over. A null room means none was found.
Room RoomEngineImpl::privateRoomOfUsers(qint64 userId, qint64 otherUserId)
{
    // Compared with themselves, a user would match any of their own private rooms.
    if (userId == otherUserId) {
        return Room();
    }
    UserToRoomRelationDao* relationDao = m_storage->userToRoomRelationDao();
    const UserToRoomRelationSet mine = relationDao->selectUserToRoomRelationsByUserId(userId);
    const UserToRoomRelationSet theirs = relationDao->selectUserToRoomRelationsByUserId(otherUserId);
    for (const UserToRoomRelation& myRelation : mine) {
        for (const UserToRoomRelation& theirRelation : theirs) {
            if (myRelation.roomId() != theirRelation.roomId()) {
                continue;
            }
            const Room room = m_storage->roomDao()->selectRoomByRoomId(myRelation.roomId());
            if (room.isNull()) {
                REDUV_LIMITED_CRITICAL() << "Foreign key violation. Must never happen.";
                return Room();
            }
            if (room.roomType() == RoomType::Private) {
                return room;
            }
        }
    }
    return Room();
}

RoomSet RoomEngineImpl::roomsByRoomIds(const QList<qint64>& roomIds)
{
    return m_storage->roomDao()->selectAllRooms().filteredByRoomIds(roomIds);
}

RoomSet RoomEngineImpl::roomsByUserId(qint64 userId)
{
    const FlatSet<qint64> roomIds
        = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds();
    return m_storage->roomDao()->selectAllRooms().filteredByRoomIds(roomIds.list());
}

RoomSet RoomEngineImpl::roomsByUserIdAndRoomType(qint64 userId, const RoomType& roomType)
{
    QList<Room> rooms;
    for (const Room& room : roomsByUserId(userId)) {
        if (room.roomType() == roomType) {
            rooms.append(room);
        }
    }
    return RoomSet(rooms);
}

FlatSet<qint64> RoomEngineImpl::roomIdsByUserIdAndRoomType(qint64 userId, const RoomType& roomType)
{
    return roomsByUserIdAndRoomType(userId, roomType).roomIds();
}

RoomSet RoomEngineImpl::allRooms()
{
    return m_storage->roomDao()->selectAllRooms();
}

// Answers from the user's stored rooms, so a membership alone, without its room, does not count.
bool RoomEngineImpl::isUserInRoom(qint64 userId, qint64 roomId)
{
    for (const Room& room : roomsByUserId(userId)) {
        if (room.roomId() == roomId) {
            return true;
        }
    }
    return false;
}

} // namespace engine_impl
