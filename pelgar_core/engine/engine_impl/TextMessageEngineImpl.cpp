/*
 * Creates, changes, deletes and looks up chat messages over the storage's tables and announces
 * changes through engineEvent. The do... methods check and store a message but leave announcing it
 * to their callers, which can then report a single message or a whole batch. A deletion takes the
 * discussion below a message with it, in bounded steps that remove the message itself last and its
 * attachments through the attachment engine. Many lookups hand straight on to the DAO, while some
 * work also asks the membership engine for a user's rooms and passes over messages from other
 * rooms.
 */
#include "TextMessageEngineImpl.h"

#include "Attachment.h"
#include "AttachmentDao.h"
#include "AttachmentEngine.h"
#include "AttachmentSet.h"
#include "DiscussionCascade.h"
#include "DiscussionChart.h"
#include "EngineErrors.h"
#include "EngineImpl.h"
#include "EntityIdRange.h"
#include "EntityIdToLastModifiedMap.h"
#include "IssueChart.h"
#include "IssueChartQuery.h"
#include "LocalDataItemEngine.h"
#include "LogRateLimiter.h"
#include "Room.h"
#include "RoomDao.h"
#include "RoomEngine.h"
#include "RoomSet.h"
#include "Storage.h"
#include "TextMarkupType.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessageProperties.h"
#include "TextMessageSet.h"
#include "TextMessageType.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesMarkedAsReadEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "UnreadTextMessagesSummary.h"
#include "User.h"
#include "UserDao.h"
#include "UserToRoomRelationEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QHash>

#include <algorithm>

namespace engine_impl {

namespace {

// roomIds ascending, as the membership engine gives them.
bool textMessageEngineHasRoomId(const QList<qint64>& roomIds, qint64 roomId)
{
    // The binary search relies on that order. In an unsorted list a room could be missed, and the
    // callers would then hide messages or drop read marks of a room the user does belong to.
    return std::binary_search(roomIds.cbegin(), roomIds.cend(), roomId);
}

} // namespace

// One limiter for each kind of refusal in setTextMessagesReadTimestamps, so lines about missing
// messages are not counted together with lines about rooms foreign to the reader.
TextMessageEngineImpl::TextMessageEngineImpl(Storage* storage, EngineImpl* engine)
    : TextMessageEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
    , m_missingReadMarkLog(std::make_unique<LogRateLimiter>())
    , m_foreignReadMarkLog(std::make_unique<LogRateLimiter>())
{
}

// Defined here, where LogRateLimiter is a complete type, because destroying a unique_ptr to it
// needs the full definition.
TextMessageEngineImpl::~TextMessageEngineImpl() = default;

qint64 TextMessageEngineImpl::nextTextMessageId()
{
    return m_storage->textMessageDao()->nextTextMessageId();
}

// Shared by creation and update. The author is looked up first and then the room, and the first
// one missing decides the result. Nothing is written, so callers run it ahead of their own write.
EngineResult TextMessageEngineImpl::authorAndRoomCheck(const TextMessage& textMessage)
{
    if (m_storage->userDao()->selectUserByUserId(textMessage.userId()).isNull()) {
        return EngineResult::refusedAndLogged(EngineErrors::userNotFound(textMessage.userId()));
    }
    if (m_storage->roomDao()->selectRoomByRoomId(textMessage.roomId()).isNull()) {
        return EngineResult::refusedAndLogged(EngineErrors::roomNotFound(textMessage.roomId()));
    }
    return EngineResult::done();
}

// Refuses a taken id, a missing author or a missing room, in that order, and inserts only when all
// three checks pass. No event goes out from here, which lets insertOrUpdateTextMessages gather
// many new messages into one.
EngineResult TextMessageEngineImpl::doCreateTextMessage(const TextMessage& textMessage)
{
    TextMessageDao* dao = m_storage->textMessageDao();
    if (!dao->selectTextMessageByTextMessageId(textMessage.textMessageId()).isNull()) {
        return EngineResult::refusedAndLogged(EngineErrors::textMessageAlreadyExists(textMessage.textMessageId()));
    }
    const EngineResult check = authorAndRoomCheck(textMessage);
    if (!check.isDone()) {
        return check;
    }
    dao->insertTextMessage(textMessage);
    return EngineResult::done();
}

EngineResult TextMessageEngineImpl::createAndAnnounceTextMessage(const TextMessage& textMessage)
{
    const EngineResult result = doCreateTextMessage(textMessage);
    if (!result.isDone()) {
        qDebug() << "doCreateTextMessage failed";
        return result;
    }
    // The flag is true for a message created on its own; insertOrUpdateTextMessages passes false
    // for its batch.
    emit engineEvent(TextMessagesCreatedEngineEvent(TextMessageSet(textMessage), true));
    return result;
}

// The result is dropped, so a caller that must know about a refusal should use
// createTextMessageFromFields, which reports it.
void TextMessageEngineImpl::createTextMessage(const TextMessage& textMessage)
{
    createAndAnnounceTextMessage(textMessage);
}

// Builds the message itself, with a fresh id from the DAO and a single clock reading for all its
// times. The id is returned even when the creation is refused, so it does not prove that the
// message exists; isCreated and result tell that, and either may be null.
qint64 TextMessageEngineImpl::createTextMessageFromFields(qint64 userId, qint64 roomId, qint64 parentTextMessageId,
    const TextMessageType& textMessageType, const TextMarkupType& textMarkupType, const QString& text,
    const TextMessageProperties& properties, bool* isCreated, EngineResult* result)
{
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    TextMessageProperties newProperties = properties;
    // The author has read the message when it is written, and it is not edited yet. Reactions
    // are each user's own to make: only the author's come along, made now.
    newProperties.setTextMessageReadTimestamps(TextMessageReadTimestamps { { userId, nowUtcMillis } });
    newProperties.setLastEditedUtcMillis(0);
    TextMessageUserReactions ownReactions;
    for (const TextMessageUserReactions::Group& group : properties.textMessageUserReactions().groups()) {
        for (const UserReaction& reaction : group) {
            // For author 7, properties that carry reactions of users 7 and 9 leave only those of 7
            // in the new message.
            if (reaction.userId() == userId) {
                ownReactions.add(UserReaction(reaction.reactionUnicodeText(), userId, nowUtcMillis));
            }
        }
    }
    ownReactions.normalize();
    newProperties.setTextMessageUserReactions(ownReactions);
    const qint64 textMessageId = nextTextMessageId();
    const EngineResult outcome = createAndAnnounceTextMessage(TextMessage(textMessageId, userId, roomId,
        parentTextMessageId, textMessageType, textMarkupType, text, newProperties, nowUtcMillis, nowUtcMillis));
    if (isCreated != nullptr) {
        *isCreated = outcome.isDone();
    }
    if (result != nullptr) {
        *result = outcome;
    }
    return textMessageId;
}

// Returns true once the new version is stored, either in place or, when keys or parent differ, by
// deleting the old message and inserting the new one. oldTextMessage is filled as soon as a stored
// message is found, so it can be set although the result is false; with no stored message it is
// left untouched.
bool TextMessageEngineImpl::doUpdateTextMessage(const TextMessage& textMessage, TextMessage* oldTextMessage)
{
    const TextMessage stored
        = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessage.textMessageId());
    if (stored.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::textMessageNotFound(textMessage.textMessageId());
        return false;
    }
    *oldTextMessage = stored;
    if (!textMessage.hasSameKeysAndParent(stored)) {
        REDUV_LIMITED_WARNING() << "TextMessage database keys or parent changed";
        // The stored message leaves with its discussion; a refused insert leaves it deleted.
        deleteTextMessage(textMessage.textMessageId());
        return doCreateTextMessage(textMessage).isDone();
    }
    // The message is there, but the author or room named in the new version may not be. In that
    // case the stored version stays as it was.
    if (!authorAndRoomCheck(textMessage).isDone()) {
        return false;
    }
    m_storage->textMessageDao()->updateTextMessage(textMessage);
    return true;
}

// A message replaced because its keys or parent changed is still announced as updated here, after
// the deletion events that deleteTextMessage emits for the old one and its discussion.
void TextMessageEngineImpl::updateTextMessage(const TextMessage& textMessage)
{
    TextMessage oldTextMessage;
    if (!doUpdateTextMessage(textMessage, &oldTextMessage)) {
        return;
    }
    emit engineEvent(TextMessagesUpdatedEngineEvent(TextMessageSet(textMessage), TextMessageSet(oldTextMessage)));
}

// Sorts a batch into created and updated messages and emits at most one event of each kind, the
// created ones first. A refused message is left out and the rest go on. An id listed twice with
// the same keys and parent is created by its first entry and updated by its second, so it can be
// in both events. The maps hand their messages over in ascending order of id.
void TextMessageEngineImpl::insertOrUpdateTextMessages(const QList<TextMessage>& textMessages)
{
    QMap<qint64, TextMessage> created;
    QMap<qint64, TextMessage> updated;
    QMap<qint64, TextMessage> old;
    for (const TextMessage& textMessage : textMessages) {
        const qint64 textMessageId = textMessage.textMessageId();
        const TextMessage existing = textMessageByTextMessageId(textMessageId);
        if (existing.isNull()) {
            if (doCreateTextMessage(textMessage).isDone()) {
                created.insert(textMessageId, textMessage);
            }
        } else if (!textMessage.hasSameKeysAndParent(existing)) {
            // Done here and not left to doUpdateTextMessage, which would make the same replacement
            // but have it counted as an update. The old discussion is gone even if the insert
            // below is refused.
            deleteTextMessage(textMessageId);
            if (doCreateTextMessage(textMessage).isDone()) {
                created.insert(textMessageId, textMessage);
            }
        } else {
            TextMessage oldTextMessage;
            if (doUpdateTextMessage(textMessage, &oldTextMessage)) {
                updated.insert(textMessageId, textMessage);
                // Filled together with the map of new versions, so both sides of the update event
                // cover the same ids.
                old.insert(oldTextMessage.textMessageId(), oldTextMessage);
            }
        }
    }
    if (!created.isEmpty()) {
        emit engineEvent(TextMessagesCreatedEngineEvent(TextMessageSet(created.values()), false));
    }
    if (!updated.isEmpty()) {
        emit engineEvent(
            TextMessagesUpdatedEngineEvent(TextMessageSet(updated.values()), TextMessageSet(old.values())));
    }
}

void TextMessageEngineImpl::deleteTextMessage(qint64 textMessageId)
{
    if (m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId).isNull()) {
        // Each reply a cascade meets removed is told: no client reaches here with an id of its own,
        // the permission check refuses a missing message first.
        qCritical().noquote() << EngineErrors::textMessageNotFound(textMessageId);
        return;
    }
    // The whole discussion goes within this one call, but in steps limited by
    // kDeletionStepMessages, each with an event of its own, so a long discussion does not end up
    // in one huge event.
    while (!deleteTextMessageStep(textMessageId, kDeletionStepMessages)) { }
}

// Does one bounded part of a deletion and returns true when nothing is left to do, so a caller can
// spread a long discussion over several calls by repeating with the same id until then. A message
// that is already gone counts as finished, not as an error.
bool TextMessageEngineImpl::deleteTextMessageStep(qint64 textMessageId, int maxMessages)
{
    const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        return true;
    }
    QList<qint64> textMessageIds;
    // The chart is fetched again in each step, so replies removed by an earlier step no longer
    // turn up. A limit of 0 or less is raised to 1, as a step that may take nothing would never
    // bring the deletion to its end.
    const bool isLast
        = appendMessagesBelow(m_storage->textMessageDao()->selectDiscussionChartByRoomId(textMessage.roomId()),
            textMessageId, qMax(1, maxMessages), &textMessageIds);
    // The message itself goes only in the step that takes the last of its replies. Were it deleted
    // sooner, the next step would find no message, report the work as done and leave the other
    // replies behind.
    if (isLast) {
        textMessageIds.append(textMessageId);
    }
    deleteTextMessagesInOrder(textMessageIds, textMessageId);
    return isLast;
}

// The attachments of all the messages are fetched with one query and grouped by message, then
// deleted one at a time through the attachment engine, so that their own handling runs. The
// message rows follow in one call.
void TextMessageEngineImpl::deleteTextMessagesInOrder(
    const QList<qint64>& textMessageIds, qint64 discussionTextMessageId)
{
    // Each message's attachments before it, as the messages go.
    QHash<qint64, QList<qint64>> attachmentIdsByTextMessageId;
    for (const Attachment& attachment :
        m_storage->attachmentDao()->selectAttachmentsByTextMessageIds(FlatSet<qint64>(textMessageIds))) {
        attachmentIdsByTextMessageId[attachment.textMessageId()].append(attachment.attachmentId());
    }
    for (const qint64 textMessageId : textMessageIds) {
        // A message without attachments gives an empty list, and value() adds no entry for it to
        // the hash as operator[] would.
        for (const qint64 attachmentId : attachmentIdsByTextMessageId.value(textMessageId)) {
            m_engine->attachmentEngine()->deleteAttachment(attachmentId);
        }
    }
    // The event is built from the messages the DAO hands back, since they can no longer be read
    // from storage, and none is emitted when nothing was deleted.
    const QList<TextMessage> deleted = m_storage->textMessageDao()->deleteTextMessagesByTextMessageIds(textMessageIds);
    if (!deleted.isEmpty()) {
        emit engineEvent(TextMessageDeletedEngineEvent(deleted, discussionTextMessageId));
    }
}

// Works on ids collected beforehand, though one deletion can remove others of the same set. With
// message 10 and its reply 11 in the set and 10 taken first, 11 goes along with it, and the later
// call for 11 just logs and returns.
void TextMessageEngineImpl::deleteEachTextMessage(const FlatSet<qint64>& textMessageIds)
{
    // Replies already removed with their top-level message are reported as not found.
    for (const qint64 textMessageId : textMessageIds) {
        deleteTextMessage(textMessageId);
    }
}

// Replies by other users go too when they hang below a message of this user, because each deletion
// takes the discussion with it.
void TextMessageEngineImpl::deleteTextMessagesByUserId(qint64 userId)
{
    deleteEachTextMessage(m_storage->textMessageDao()->selectTextMessageIdsByUserId(userId));
}

void TextMessageEngineImpl::deleteTextMessagesByRoomId(qint64 roomId)
{
    deleteEachTextMessage(m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomId(roomId).entityIds());
}

// The range chooses the messages to start from, not the full extent of the deletion: replies with
// ids outside it are removed as well when the message they hang from lies inside.
void TextMessageEngineImpl::deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    deleteEachTextMessage(
        m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomIdAndRange(roomId, range).entityIds());
}

TextMessage TextMessageEngineImpl::textMessageByTextMessageId(qint64 textMessageId)
{
    return m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
}

// The predecessor by id within the same room. If the room holds 4, 8 and 15, asking for 8 gives 4,
// and asking for 4 gives a null message, as does an unknown id.
TextMessage TextMessageEngineImpl::previousTextMessage(qint64 textMessageId)
{
    const TextMessage textMessage = m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        return TextMessage();
    }
    const EntityIdToLastModifiedMap roomTextMessages = textMessageIdToLastModifiedByRoomId(textMessage.roomId());
    // lowerBound lands on the message's own entry, or on the next greater id if it has none. At
    // the first entry there is nothing before it, and std::prev would step off the beginning of
    // the map.
    const auto at = roomTextMessages.lowerBound(textMessageId);
    if (at == roomTextMessages.cbegin()) {
        return TextMessage();
    }
    return m_storage->textMessageDao()->selectTextMessageByTextMessageId(std::prev(at).key());
}

// Reuses the query for the latest messages with 0 as the id to start after and a limit of 1; a
// room without messages gives a null message.
TextMessage TextMessageEngineImpl::latestTextMessageInRoom(qint64 roomId)
{
    const TextMessageSet latest = m_storage->textMessageDao()->selectLatestTextMessagesInRoom(roomId, 0, 1);
    return latest.isEmpty() ? TextMessage() : latest.list().first();
}

TextMessage TextMessageEngineImpl::lastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    return m_storage->textMessageDao()->selectLastTextMessageByUserIdAndRoomId(userId, roomId);
}

TextMessage TextMessageEngineImpl::lastTopLevelTextMessageByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectLastTopLevelTextMessageByRoomId(roomId);
}

// One query serves all the rooms. A room for which it returns no message has no entry in the hash,
// so look rooms up in a way that allows for their absence.
QHash<qint64, TextMessage> TextMessageEngineImpl::lastTopLevelTextMessagesByRoomIds(const FlatSet<qint64>& roomIds)
{
    QHash<qint64, TextMessage> byRoomId;
    for (const TextMessage& textMessage :
        m_storage->textMessageDao()->selectLastTopLevelTextMessagesByRoomIds(roomIds)) {
        byRoomId.insert(textMessage.roomId(), textMessage);
    }
    return byRoomId;
}

// Walks the user's ids in the room from the end of the list and loads one message at a time until
// one has no parent. A user who wrote nothing but replies there costs a load for each of them and
// ends with a null message.
TextMessage TextMessageEngineImpl::lastTopLevelTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    const QList<qint64> textMessageIds
        = m_storage->textMessageDao()->selectTextMessageIdsByUserIdAndRoomId(userId, roomId).list();
    for (auto it = textMessageIds.crbegin(); it != textMessageIds.crend(); ++it) {
        const TextMessage textMessage = textMessageByTextMessageId(*it);
        if (!textMessage.isNull() && !textMessage.hasParentTextMessage()) {
            return textMessage;
        }
    }
    return TextMessage();
}

TextMessage TextMessageEngineImpl::lastTextMessageByUserIdInDiscussion(qint64 userId, qint64 topLevelTextMessageId)
{
    FlatSet<qint64> textMessageIds = discussionTextMessageIds(topLevelTextMessageId);
    // Added so that the opening message counts as well, which matters when the user started the
    // discussion but wrote nothing further in it. If the id was refused as missing or as a reply,
    // this is the only id left to examine.
    textMessageIds.insert(topLevelTextMessageId);
    const QList<qint64>& ids = textMessageIds.list();
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        const TextMessage textMessage = textMessageByTextMessageId(*it);
        if (!textMessage.isNull() && textMessage.userId() == userId) {
            return textMessage;
        }
    }
    return TextMessage();
}

// Messages from rooms the user is not in are left out without a log line, so the result can be
// smaller than the set of ids asked for.
TextMessageSet TextMessageEngineImpl::textMessagesByTextMessageIdsForUser(
    const FlatSet<qint64>& textMessageIds, qint64 userId)
{
    const TextMessageSet textMessages = m_storage->textMessageDao()->selectTextMessagesByTextMessageIds(textMessageIds);
    // Fetched once for the whole set, since it does not depend on the message being looked at.
    const QList<qint64> roomIds = m_engine->userToRoomRelationEngine()->roomIdsByUserId(userId);
    QList<TextMessage> visible;
    for (const TextMessage& textMessage : textMessages) {
        if (textMessageEngineHasRoomId(roomIds, textMessage.roomId())) {
            visible.append(textMessage);
        }
    }
    return TextMessageSet(visible);
}

TextMessageSet TextMessageEngineImpl::textMessagesByRoomIdsAndTextMessageType(
    const FlatSet<qint64>& roomIds, const TextMessageType& textMessageType)
{
    return m_storage->textMessageDao()->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, textMessageType);
}

IssueChart TextMessageEngineImpl::issueSummaries(const IssueChartQuery& query)
{
    return m_storage->textMessageDao()->selectIssueSummaries(query);
}

// Gathers the meetings from all the user's rooms and returns their ids by ascending start. Those
// without a duration therefore come ahead of any that start after the epoch. std::sort does not
// keep the order of equal elements, so meetings with the same start may come in either order.
QList<qint64> TextMessageEngineImpl::meetingsOfUser(qint64 userId)
{
    const FlatSet<qint64> roomIds = m_engine->roomEngine()->roomsByUserId(userId).roomIds();
    QList<TextMessage> meetings = m_storage->textMessageDao()
                                      ->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, TextMessageType::Meeting)
                                      .list();
    // A meeting without a duration starts at 0.
    std::sort(meetings.begin(), meetings.end(), [](const TextMessage& a, const TextMessage& b) {
        return a.properties().dateTimeDuration().dateTimeUtcMillis()
            < b.properties().dateTimeDuration().dateTimeUtcMillis();
    });
    QList<qint64> meetingIds;
    meetingIds.reserve(meetings.size());
    for (const TextMessage& meeting : meetings) {
        meetingIds.append(meeting.textMessageId());
    }
    return meetingIds;
}

EntityIdToLastModifiedMap TextMessageEngineImpl::textMessageIdToLastModifiedByRoomIdAndRange(
    qint64 roomId, const EntityIdRange& range)
{
    return m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomIdAndRange(roomId, range);
}

EntityIdToLastModifiedMap TextMessageEngineImpl::textMessageIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomId(roomId);
}

bool TextMessageEngineImpl::loadTextMessageIdToLastModifiedByRoomId(qint64 roomId, int maxRows)
{
    return m_storage->textMessageDao()->loadTextMessageIdToLastModifiedByRoomId(roomId, maxRows);
}

DiscussionChart TextMessageEngineImpl::discussionChartByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectDiscussionChartByRoomId(roomId);
}

// Takes only a message without a parent. The message is loaded first because it supplies the room
// whose chart holds the discussion. A missing message or a reply is logged and gives an empty set,
// so callers can loop over the result without a check of their own.
FlatSet<qint64> TextMessageEngineImpl::discussionTextMessageIds(qint64 topLevelTextMessageId)
{
    const TextMessage textMessage = textMessageByTextMessageId(topLevelTextMessageId);
    if (textMessage.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::textMessageNotFound(topLevelTextMessageId);
        return FlatSet<qint64>();
    }
    if (textMessage.hasParentTextMessage()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::topLevelTextMessageExpected(topLevelTextMessageId);
        return FlatSet<qint64>();
    }
    return discussionChartByRoomId(textMessage.roomId()).discussionTextMessageIds(topLevelTextMessageId);
}

// Loads the discussion's messages one by one and collects their authors, so a user with three
// replies is in the result once. An id from the chart whose message cannot be loaded is logged and
// skipped, and the others still count.
FlatSet<qint64> TextMessageEngineImpl::discussionParticipantUserIds(qint64 topLevelTextMessageId)
{
    FlatSet<qint64> userIds;
    for (const qint64 textMessageId : discussionTextMessageIds(topLevelTextMessageId)) {
        const TextMessage textMessage = textMessageByTextMessageId(textMessageId);
        if (textMessage.isNull()) {
            REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::textMessageNotFound(textMessageId);
            continue;
        }
        userIds.insert(textMessage.userId());
    }
    return userIds;
}

QByteArray TextMessageEngineImpl::textMessagePagesChecksum(qint64 roomId, int pageSize)
{
    return m_storage->textMessageDao()->selectTextMessagePagesChecksum(roomId, pageSize);
}

TextMessageSet TextMessageEngineImpl::latestTextMessagesInRoom(qint64 roomId, qint64 afterTextMessageId, int limit)
{
    return m_storage->textMessageDao()->selectLatestTextMessagesInRoom(roomId, afterTextMessageId, limit);
}

TextMessageSet TextMessageEngineImpl::textMessagesBefore(
    qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    return m_storage->textMessageDao()->selectTextMessagesBefore(roomId, parentTextMessageId, textMessageId, limit);
}

TextMessageSet TextMessageEngineImpl::textMessagesAfter(
    qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, int limit)
{
    return m_storage->textMessageDao()->selectTextMessagesAfter(roomId, parentTextMessageId, textMessageId, limit);
}

QList<TextMessageRowBytes> TextMessageEngineImpl::textMessageRowBytes(const TextMessageWindow& window)
{
    return m_storage->textMessageDao()->selectTextMessageRowBytes(window);
}

QList<TextMessageRowBytes> TextMessageEngineImpl::textMessageRowBytesByTextMessageIds(
    const FlatSet<qint64>& textMessageIds)
{
    return m_storage->textMessageDao()->selectTextMessageRowBytesByTextMessageIds(textMessageIds);
}

TextMessageSet TextMessageEngineImpl::textMessagesByTextMessageIds(const FlatSet<qint64>& textMessageIds)
{
    return m_storage->textMessageDao()->selectTextMessagesByTextMessageIds(textMessageIds);
}

// Stores the marks one at a time but announces them together in a single update event. A mark for
// a missing message, or for a message in a room the reader does not belong to, is logged through
// its limiter and skipped without stopping the rest. If none is left, no event goes out.
void TextMessageEngineImpl::setTextMessagesReadTimestamps(
    qint64 readerUserId, const QMap<qint64, qint64>& readTimestamps)
{
    const QList<qint64> roomIds = m_engine->userToRoomRelationEngine()->roomIdsByUserId(readerUserId);
    QMap<qint64, TextMessage> updated;
    QMap<qint64, TextMessage> old;
    for (auto it = readTimestamps.cbegin(); it != readTimestamps.cend(); ++it) {
        const TextMessage stored = m_storage->textMessageDao()->selectTextMessageByTextMessageId(it.key());
        if (stored.isNull()) {
            m_missingReadMarkLog->passLine(QtCriticalMsg, [textMessageId = it.key()](QDebug& line) {
                line.noquote() << EngineErrors::textMessageNotFound(textMessageId);
            });
            continue;
        }
        if (!textMessageEngineHasRoomId(roomIds, stored.roomId())) {
            m_foreignReadMarkLog->passLine(QtCriticalMsg, [](QDebug& line) {
                line << "Cannot set read timestamp because the reader is not related to the room in which the text "
                        "message is located.";
            });
            continue;
        }
        // Serves as the upper bound of the mark and as the message's new modification time. With
        // the clock at 1000, a mark of 5000 becomes 1000 and one of -5 becomes 0.
        const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
        // Neither in the future nor before the epoch.
        const qint64 readUtcMillis = qMax(qint64(0), qMin(it.value(), nowUtcMillis));
        TextMessage textMessage = stored;
        textMessage.properties().textMessageReadTimestamps().insert(readerUserId, readUtcMillis);
        // A read mark counts as a change to the message. Without the new time, the maps from id to
        // last modification would not show that anything had changed.
        textMessage.setLastModifiedUtcMillis(nowUtcMillis);
        m_storage->textMessageDao()->updateTextMessage(textMessage);
        updated.insert(it.key(), textMessage);
        // The version read before the mark was set, so a listener can compare the two and see
        // which mark is new.
        old.insert(it.key(), stored);
    }
    if (!updated.isEmpty()) {
        emit engineEvent(
            TextMessagesUpdatedEngineEvent(TextMessageSet(updated.values()), TextMessageSet(old.values())));
    }
}

UnreadTextMessagesSummary TextMessageEngineImpl::unreadTextMessagesSummary(qint64 userId)
{
    return m_storage->textMessageDao()->selectUnreadTextMessagesSummary(userId);
}

QList<UnreadTextMessagesSummary> TextMessageEngineImpl::unreadTextMessagesSummaries(const QList<qint64>& userIds)
{
    return m_storage->textMessageDao()->selectUnreadTextMessagesSummaries(userIds);
}

QList<qint64> TextMessageEngineImpl::beginUnreadTextMessagesSummary(qint64 userId)
{
    return m_storage->textMessageDao()->beginUnreadTextMessagesSummary(userId);
}

bool TextMessageEngineImpl::loadUnreadTextMessagesByRoomId(qint64 roomId, int maxRows)
{
    return m_storage->textMessageDao()->loadUnreadTextMessagesByRoomId(roomId, maxRows);
}

bool TextMessageEngineImpl::probeUnreadTextMessagesCount(qint64 userId, qint64 roomId, int* count, qint64* mark)
{
    return m_storage->textMessageDao()->probeUnreadTextMessagesCount(userId, roomId, count, mark);
}

bool TextMessageEngineImpl::unreadTextMessagesCountAtMark(qint64 userId, qint64 roomId, qint64 mark, int* count)
{
    return m_storage->textMessageDao()->unreadTextMessagesCountAtMark(userId, roomId, mark, count);
}

// One clock reading goes to both the message table and the local data items, so the two agree on
// when the messages were read. Unlike setTextMessagesReadTimestamps, it emits an event that names
// only the reader and not the messages, and it does so even for an empty set.
void TextMessageEngineImpl::markTextMessagesAsRead(const FlatSet<qint64>& textMessageIds, qint64 readerUserId)
{
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    m_storage->textMessageDao()->setTextMessagesReadTimestamp(textMessageIds, readerUserId, nowUtcMillis);
    m_engine->localDataItemEngine()->addTextMessagesReadTimestamps(textMessageIds.list(), nowUtcMillis);
    emit engineEvent(TextMessagesMarkedAsReadEngineEvent(readerUserId));
}

// The DAO picks the messages and returns the ids it marked, and just these are passed on to the
// local data items with the same time. The event goes out even when nothing was left to mark.
void TextMessageEngineImpl::markRoomAsRead(qint64 roomId, qint64 readerUserId)
{
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    const FlatSet<qint64> marked
        = m_storage->textMessageDao()->setAllTextMessagesInRoomRead(roomId, readerUserId, nowUtcMillis);
    m_engine->localDataItemEngine()->addTextMessagesReadTimestamps(marked.list(), nowUtcMillis);
    emit engineEvent(TextMessagesMarkedAsReadEngineEvent(readerUserId));
}

bool TextMessageEngineImpl::loadDistinctUserIdsByRoomId(qint64 roomId, int maxRows)
{
    return m_storage->textMessageDao()->loadDistinctUserIdsByRoomId(roomId, maxRows);
}

FlatSet<qint64> TextMessageEngineImpl::distinctUserIdsByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectDistinctUserIdsByRoomId(roomId);
}

qint64 TextMessageEngineImpl::textMessageCount()
{
    return m_storage->textMessageDao()->selectTextMessageCount();
}

} // namespace engine_impl
