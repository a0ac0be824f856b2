#include "JsonEventFactory.h"

#include "AttachmentEngine.h"
#include "AttachmentSet.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "Engine.h"
#include "JsonEvent.h"
#include "Room.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomEngine.h"
#include "RoomUpdatedEngineEvent.h"
#include "RoomsDisplayNamesWatcher.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessageEngine.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "UnreadTextMessagesSummary.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "impl/JsonForms.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <optional>

namespace http_request_processor_impl {

namespace {

QByteArray messagesFrame(const JsonEventType& type, const QJsonArray& messages)
{
    return JsonEvent(type, QJsonObject { { QStringLiteral("messages"), messages } }).toJsonUtf8();
}

// Users who see the same messages of an event get the same frame: its key names them.
template <typename Index> QByteArray frameKey(const char* kind, const QList<Index>& indexes)
{
    QByteArray key(kind);
    key.append(reinterpret_cast<const char*>(indexes.constData()), indexes.size() * qsizetype(sizeof(Index)));
    return key;
}

// The most deleted messages of one step told one by one. A larger step would give every channel
// of the room a frame per message, thousands of steps in a row: it is told by what it leaves, a
// clearing's by its room, a discussion's by its message, which takes the rest with it as it goes.
constexpr qsizetype kMaxDeletedTextMessagesToldOneByOne = TextMessagesUpdatedEngineEvent::kMaxTextMessagesToldOneByOne;

} // namespace

struct JsonEventFactory::State {
    // A message's form as every user who may see it sees it.
    struct MessageForm {
        TextMessage message;
        bool isBuilt = false;
        // Empty when over the record bound.
        QJsonObject json;
    };

    State(Engine* theEngine, const EngineEvent& theEvent);

    const QList<qint64>& members(qint64 roomId);
    // The rooms of the event's messages, each once, in the order they first come.
    const QList<qint64>& eventRoomIds();
    // Whether the user is a member of the room now.
    bool isVisible(qint64 roomId, qint64 userId);
    const QJsonObject& formJson(MessageForm& form);
    // Empty when the message is gone or the user cannot see it.
    QJsonObject messageJsonById(qint64 textMessageId, qint64 userId);
    UnreadTextMessagesSummary summaryOf(qint64 userId);
    // Nothing when even the room's form without its last message is over the bound. Without a
    // summary, the count is the engine's when known at once, else the frame is deferred.
    void appendRoomFrame(const JsonEventType& type, qint64 roomId, qint64 userId,
        const UnreadTextMessagesSummary* summary, QList<QByteArray>* frames);
    // The created or updated messages with their rooms, then the rooms.
    void appendMessageFrames(bool withParents, qint64 userId, QList<QByteArray>* frames);
    template <typename Build> QByteArray sharedFrame(const QByteArray& key, Build build);
    // What the user sees of the deleted messages: each one's deletion, then their parents that
    // are left (their discussions shrank), then their rooms.
    void appendDeletionFrames(qint64 userId, QList<QByteArray>* frames);

    Engine* const engine;
    const EngineEvent& event;
    RoomsDisplayNamesWatcher* const displayNames;
    // The messages the event carries, created or updated, in its order.
    QList<MessageForm> eventForms;
    // The messages a deletion or a clearing took, in the order they went, and the frame of each,
    // made at its first recipient.
    QList<TextMessage> deletedMessages;
    QList<QByteArray> deletedFrames;
    // Those of them told one by one, and their rooms in the order they first come.
    QList<qsizetype> toldDeletedIndexes;
    QList<qint64> deletedRoomIds;
    // The message whose discussion a larger step shrank and left: told as it is now.
    qint64 shrunkTextMessageId = 0;
    QHash<qint64, MessageForm> formsById;
    QHash<qint64, QList<qint64>> membersByRoomId;
    std::optional<QList<qint64>> roomIdsOfEvent;
    QHash<qint64, Room> rooms;
    QHash<qint64, TextMessage> lastMessages;
    QHash<QByteArray, QByteArray> sharedFrames;
    std::optional<QList<qint64>> audience;
    // Who will be asked for: their unread summaries are read together at the first need.
    QList<qint64> recipients;
    std::optional<QHash<qint64, UnreadTextMessagesSummary>> summaries;
    // By room, for the event's type: a room's frame as all its members see it alike; kept by
    // deferred frames past the event.
    QHash<qint64, std::shared_ptr<const RoomEventFrames>> roomFrames;
    QList<DeferredRoomFrame>* deferred = nullptr;
};

namespace {

QByteArray roomFrame(const RoomEventFrames& shape, const JsonEventType& type, const Room& room, const TextMessage& last,
    const UserToRoomRelation& relation, const QString& displayName, int unreadCount)
{
    qsizetype roomBytes = 0;
    const QByteArray frame = shape.frameFor(relation, displayName, unreadCount, &roomBytes);
    // The indented form is never smaller than the compact one the bound weighs: only a room that
    // comes near it is weighed as its tree.
    if (roomBytes <= kMaxJsonRecordBytes) {
        return frame;
    }
    const qint64 roomId = room.roomId();
    QJsonObject json = roomToJson(room, relation, displayName, unreadCount, last);
    if (!isJsonRecordWithinBound(json, "the last message of room", roomId)) {
        json = roomToJson(room, relation, displayName, unreadCount, TextMessage());
        if (!isJsonRecordWithinBound(json, "room", roomId)) {
            return QByteArray();
        }
    }
    return JsonEvent(type, QJsonObject { { QStringLiteral("room"), json } }).toJsonUtf8();
}

} // namespace

JsonEventFactory::State::State(Engine* theEngine, const EngineEvent& theEvent)
    : engine(theEngine)
    , event(theEvent)
    , displayNames(RoomsDisplayNamesWatcher::instance(theEngine))
{
    QList<TextMessage> messages;
    if (event.type() == EngineEventType::TextMessagesCreated) {
        messages = static_cast<const TextMessagesCreatedEngineEvent&>(event).textMessages().list();
    } else if (event.type() == EngineEventType::TextMessagesUpdated) {
        messages = static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages().list();
    }
    eventForms.reserve(messages.size());
    for (const TextMessage& message : std::as_const(messages)) {
        eventForms.append(MessageForm { message, false, QJsonObject() });
    }
    qint64 discussionTextMessageId = 0;
    if (event.type() == EngineEventType::TextMessageDeleted) {
        const auto& deleted = static_cast<const TextMessageDeletedEngineEvent&>(event);
        deletedMessages = deleted.textMessages();
        discussionTextMessageId = deleted.discussionTextMessageId();
    } else if (event.type() == EngineEventType::ChatHistoryCleared) {
        // A step of a room's deletion is told by the room's own event at its end, to nobody now.
        const auto& cleared = static_cast<const ChatHistoryClearedEngineEvent&>(event);
        if (!cleared.isRoomGoing()) {
            deletedMessages = cleared.deletedTextMessages();
        }
    }
    deletedFrames.resize(deletedMessages.size());
    const bool isToldOneByOne = deletedMessages.size() <= kMaxDeletedTextMessagesToldOneByOne;
    bool isDiscussionMessageGone = false;
    for (qsizetype i = 0; i < deletedMessages.size(); ++i) {
        const TextMessage& message = deletedMessages.at(i);
        const bool isDiscussionMessage
            = discussionTextMessageId != 0 && message.textMessageId() == discussionTextMessageId;
        isDiscussionMessageGone = isDiscussionMessageGone || isDiscussionMessage;
        if (isToldOneByOne || isDiscussionMessage) {
            toldDeletedIndexes.append(i);
        }
        if (!deletedRoomIds.contains(message.roomId())) {
            deletedRoomIds.append(message.roomId());
        }
    }
    if (!isToldOneByOne && !isDiscussionMessageGone) {
        shrunkTextMessageId = discussionTextMessageId;
    }
}

const QList<qint64>& JsonEventFactory::State::members(qint64 roomId)
{
    auto found = membersByRoomId.find(roomId);
    if (found == membersByRoomId.end()) {
        found = membersByRoomId.insert(roomId, engine->userToRoomRelationEngine()->userIdsByRoomId(roomId));
    }
    return *found;
}

const QList<qint64>& JsonEventFactory::State::eventRoomIds()
{
    if (!roomIdsOfEvent.has_value()) {
        QSet<qint64> seen;
        roomIdsOfEvent.emplace();
        for (const MessageForm& form : std::as_const(eventForms)) {
            if (!seen.contains(form.message.roomId())) {
                seen.insert(form.message.roomId());
                roomIdsOfEvent->append(form.message.roomId());
            }
        }
    }
    return *roomIdsOfEvent;
}

bool JsonEventFactory::State::isVisible(qint64 roomId, qint64 userId)
{
    const QList<qint64>& userIds = members(roomId);
    return std::binary_search(userIds.cbegin(), userIds.cend(), userId);
}

const QJsonObject& JsonEventFactory::State::formJson(MessageForm& form)
{
    if (form.isBuilt) {
        return form.json;
    }
    form.isBuilt = true;
    const TextMessage& message = form.message;
    const qint64 id = message.textMessageId();
    // A comment has no discussion of its own: asking for one only makes the engine complain.
    const int commentCount
        = message.hasParentTextMessage() ? 0 : int(engine->textMessageEngine()->discussionTextMessageIds(id).size());
    const QJsonObject json
        = textMessageToJson(message, engine->attachmentEngine()->attachmentsByTextMessageId(id).list(), commentCount);
    if (isJsonRecordWithinBound(json, "message", id)) {
        form.json = json;
    }
    return form.json;
}

QJsonObject JsonEventFactory::State::messageJsonById(qint64 textMessageId, qint64 userId)
{
    auto found = formsById.find(textMessageId);
    if (found == formsById.end()) {
        found = formsById.insert(textMessageId,
            MessageForm {
                engine->textMessageEngine()->textMessageByTextMessageId(textMessageId), false, QJsonObject() });
    }
    if (found->message.isNull() || !isVisible(found->message.roomId(), userId)) {
        return QJsonObject();
    }
    return formJson(*found);
}

UnreadTextMessagesSummary JsonEventFactory::State::summaryOf(qint64 userId)
{
    if (!summaries.has_value()) {
        summaries.emplace();
        if (!recipients.isEmpty()) {
            for (const UnreadTextMessagesSummary& summary :
                engine->textMessageEngine()->unreadTextMessagesSummaries(recipients)) {
                summaries->insert(summary.userId(), summary);
            }
        }
    }
    const auto found = summaries->constFind(userId);
    return found != summaries->cend() ? *found : engine->textMessageEngine()->unreadTextMessagesSummary(userId);
}

void JsonEventFactory::State::appendRoomFrame(const JsonEventType& type, qint64 roomId, qint64 userId,
    const UnreadTextMessagesSummary* summary, QList<QByteArray>* frames)
{
    auto room = rooms.constFind(roomId);
    if (room == rooms.cend()) {
        room = rooms.insert(roomId, engine->roomEngine()->roomByRoomId(roomId));
    }
    const UserToRoomRelation relation = engine->userToRoomRelationEngine()->userToRoomRelation(userId, roomId);
    const QString displayName = displayNames->roomDisplayName(roomId, userId);
    auto last = lastMessages.constFind(roomId);
    if (last == lastMessages.cend()) {
        last = lastMessages.insert(roomId, engine->textMessageEngine()->lastTopLevelTextMessageByRoomId(roomId));
    }
    // An event builds the frames of one type only.
    auto shape = roomFrames.constFind(roomId);
    if (shape == roomFrames.cend()) {
        shape = roomFrames.insert(roomId, std::make_shared<const RoomEventFrames>(type, *room, *last));
    }
    int unreadCount = 0;
    qint64 mark = 0;
    if (summary != nullptr) {
        unreadCount = summary->unreadTextMessagesCount(room->roomId());
    } else if (!engine->textMessageEngine()->probeUnreadTextMessagesCount(userId, roomId, &unreadCount, &mark)) {
        deferred->append(DeferredRoomFrame { frames->size(), roomId, mark,
            [shape = *shape, type, room = *room, last = *last, relation, displayName](
                int count) { return roomFrame(*shape, type, room, last, relation, displayName, count); } });
        frames->append(QByteArray());
        return;
    }
    const QByteArray frame = roomFrame(**shape, type, *room, *last, relation, displayName, unreadCount);
    if (!frame.isEmpty()) {
        frames->append(frame);
    }
}

template <typename Build> QByteArray JsonEventFactory::State::sharedFrame(const QByteArray& key, Build build)
{
    auto found = sharedFrames.constFind(key);
    if (found == sharedFrames.cend()) {
        found = sharedFrames.insert(key, build());
    }
    return *found;
}

void JsonEventFactory::State::appendMessageFrames(bool withParents, qint64 userId, QList<QByteArray>* frames)
{
    QList<qsizetype> created;
    QList<qsizetype> withUpdatedParent;
    QList<qint64> roomIds;
    // A larger change (read marks of a long history) is told by its rooms: its messages would
    // make a frame past what a channel holds.
    const bool isToldByRooms
        = !withParents && eventForms.size() > TextMessagesUpdatedEngineEvent::kMaxTextMessagesToldOneByOne;
    if (isToldByRooms) {
        for (const qint64 roomId : eventRoomIds()) {
            if (isVisible(roomId, userId)) {
                roomIds.append(roomId);
            }
        }
    }
    for (qsizetype i = 0; i < eventForms.size() && !isToldByRooms; ++i) {
        MessageForm& form = eventForms[i];
        const TextMessage& message = form.message;
        if (!isVisible(message.roomId(), userId) || formJson(form).isEmpty()) {
            continue;
        }
        created.append(i);
        if (withParents && message.parentTextMessageId() != 0
            && !messageJsonById(message.parentTextMessageId(), userId).isEmpty()) {
            withUpdatedParent.append(i);
        }
        if (!roomIds.contains(message.roomId())) {
            roomIds.append(message.roomId());
        }
    }
    if (!created.isEmpty()) {
        frames->append(sharedFrame(frameKey(withParents ? "created" : "updated", created), [&] {
            QJsonArray messages;
            for (const qsizetype i : std::as_const(created)) {
                messages.append(eventForms.at(i).json);
            }
            return messagesFrame(
                withParents ? JsonEventType::TextMessagesCreated : JsonEventType::TextMessagesUpdated, messages);
        }));
    }
    if (!withUpdatedParent.isEmpty()) {
        // A parent is listed once per created comment, so it may be listed more than once.
        frames->append(sharedFrame(frameKey("parents", withUpdatedParent), [&] {
            QJsonArray parents;
            for (const qsizetype i : std::as_const(withUpdatedParent)) {
                parents.append(messageJsonById(eventForms.at(i).message.parentTextMessageId(), userId));
            }
            return messagesFrame(JsonEventType::TextMessagesUpdated, parents);
        }));
    }
    if (roomIds.isEmpty()) {
        return;
    }
    std::optional<UnreadTextMessagesSummary> summary;
    if (deferred == nullptr) {
        summary = summaryOf(userId);
    }
    for (const qint64 roomId : std::as_const(roomIds)) {
        appendRoomFrame(JsonEventType::RoomUpdated, roomId, userId, summary ? &*summary : nullptr, frames);
    }
}

void JsonEventFactory::State::appendDeletionFrames(qint64 userId, QList<QByteArray>* frames)
{
    QList<qint64> roomIds;
    for (const qint64 roomId : std::as_const(deletedRoomIds)) {
        if (isVisible(roomId, userId)) {
            roomIds.append(roomId);
        }
    }
    if (roomIds.isEmpty()) {
        return;
    }
    QList<qint64> parentIds;
    for (const qsizetype i : std::as_const(toldDeletedIndexes)) {
        const TextMessage& message = deletedMessages.at(i);
        if (!roomIds.contains(message.roomId())) {
            continue;
        }
        QByteArray& frame = deletedFrames[i];
        if (frame.isNull()) {
            frame = JsonEvent(JsonEventType::TextMessageDeleted,
                QJsonObject { { QStringLiteral("roomId"), message.roomId() },
                    { QStringLiteral("messageId"), message.textMessageId() },
                    { QStringLiteral("parentMessageId"), message.parentTextMessageId() } })
                        .toJsonUtf8();
        }
        frames->append(frame);
        const qint64 parentId = message.parentTextMessageId();
        if (parentId != 0 && !parentIds.contains(parentId)) {
            parentIds.append(parentId);
        }
    }
    if (shrunkTextMessageId != 0 && !parentIds.contains(shrunkTextMessageId)) {
        parentIds.append(shrunkTextMessageId);
    }
    // A parent deleted with its replies has nothing left to show.
    QList<qint64> leftParentIds;
    for (const qint64 parentId : std::as_const(parentIds)) {
        if (!messageJsonById(parentId, userId).isEmpty()) {
            leftParentIds.append(parentId);
        }
    }
    if (!leftParentIds.isEmpty()) {
        frames->append(sharedFrame(frameKey("deleted messages' parents", leftParentIds), [&] {
            QJsonArray parents;
            for (const qint64 parentId : std::as_const(leftParentIds)) {
                parents.append(messageJsonById(parentId, userId));
            }
            return messagesFrame(JsonEventType::TextMessagesUpdated, parents);
        }));
    }
    std::optional<UnreadTextMessagesSummary> summary;
    if (deferred == nullptr) {
        summary = summaryOf(userId);
    }
    for (const qint64 roomId : std::as_const(roomIds)) {
        appendRoomFrame(JsonEventType::RoomUpdated, roomId, userId, summary ? &*summary : nullptr, frames);
    }
}

JsonEventFactory::JsonEventFactory(Engine* engine, const EngineEvent& event)
    : d(std::make_unique<State>(engine, event))
{
}

JsonEventFactory::~JsonEventFactory() = default;

void JsonEventFactory::expectRecipients(const QList<qint64>& userIds)
{
    d->recipients = userIds;
}

namespace {

qint64 roomIdOfRoomEvent(const EngineEvent& event)
{
    return event.type() == EngineEventType::RoomCreated ? static_cast<const RoomCreatedEngineEvent&>(event).roomId()
                                                        : static_cast<const RoomUpdatedEngineEvent&>(event).roomId();
}

} // namespace

const QList<qint64>& JsonEventFactory::audience()
{
    if (d->audience.has_value()) {
        return *d->audience;
    }
    const EngineEvent& event = d->event;
    QList<qint64> users;
    switch (event.type().value()) {
    case EngineEventType::RoomCreated:
    case EngineEventType::RoomUpdated:
        users = d->members(roomIdOfRoomEvent(event));
        break;
    case EngineEventType::RoomDeleted:
        users = static_cast<const RoomDeletedEngineEvent&>(event).usersToNotify();
        break;
    case EngineEventType::TextMessagesCreated:
    case EngineEventType::TextMessagesUpdated:
        for (const qint64 roomId : d->eventRoomIds()) {
            users.append(d->members(roomId));
        }
        break;
    case EngineEventType::TextMessageDeleted:
    case EngineEventType::ChatHistoryCleared:
        for (const qint64 roomId : std::as_const(d->deletedRoomIds)) {
            users.append(d->members(roomId));
        }
        break;
    case EngineEventType::AttachmentUpdated: {
        const Attachment& attachment = static_cast<const AttachmentUpdatedEngineEvent&>(event).attachment();
        if (attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient) {
            users = d->members(attachment.roomId());
        }
        break;
    }
    default:
        break;
    }
    std::sort(users.begin(), users.end());
    users.erase(std::unique(users.begin(), users.end()), users.end());
    d->audience = users;
    return *d->audience;
}

QList<QByteArray> JsonEventFactory::framesFor(qint64 userId, QList<DeferredRoomFrame>* deferred)
{
    d->deferred = deferred;
    // A count known at once is asked per room; only a factory without deferral reads whole
    // summaries, all recipients' together.
    const auto summaryFor = [this, deferred, userId]() -> std::optional<UnreadTextMessagesSummary> {
        if (deferred != nullptr) {
            return std::nullopt;
        }
        return d->summaryOf(userId);
    };
    QList<QByteArray> frames;
    const EngineEvent& event = d->event;
    switch (event.type().value()) {
    case EngineEventType::RoomCreated:
    case EngineEventType::RoomUpdated: {
        const qint64 roomId = roomIdOfRoomEvent(event);
        if (d->isVisible(roomId, userId)) {
            const JsonEventType type = event.type() == EngineEventType::RoomCreated ? JsonEventType::RoomCreated
                                                                                    : JsonEventType::RoomUpdated;
            const std::optional<UnreadTextMessagesSummary> summary = summaryFor();
            d->appendRoomFrame(type, roomId, userId, summary ? &*summary : nullptr, &frames);
        }
        break;
    }
    case EngineEventType::RoomDeleted: {
        // The memberships are gone by now: the event itself names who belonged to the room.
        const auto& deleted = static_cast<const RoomDeletedEngineEvent&>(event);
        if (deleted.usersToNotify().contains(userId)) {
            frames.append(d->sharedFrame("deleted room", [&] {
                return JsonEvent(
                    JsonEventType::RoomDeleted, QJsonObject { { QStringLiteral("roomId"), deleted.roomId() } })
                    .toJsonUtf8();
            }));
        }
        break;
    }
    case EngineEventType::TextMessagesCreated:
        d->appendMessageFrames(true, userId, &frames);
        break;
    case EngineEventType::TextMessagesUpdated:
        d->appendMessageFrames(false, userId, &frames);
        break;
    case EngineEventType::TextMessageDeleted:
    case EngineEventType::ChatHistoryCleared:
        d->appendDeletionFrames(userId, &frames);
        break;
    case EngineEventType::AttachmentUpdated: {
        const Attachment& attachment = static_cast<const AttachmentUpdatedEngineEvent&>(event).attachment();
        if (attachment.attachmentState() != AttachmentState::ReadyForDownloadFromServerToClient
            || !d->isVisible(attachment.roomId(), userId)) {
            break;
        }
        const QJsonObject message = d->messageJsonById(attachment.textMessageId(), userId);
        if (!message.isEmpty()) {
            frames.append(d->sharedFrame("attachment's message",
                [&] { return messagesFrame(JsonEventType::TextMessagesUpdated, QJsonArray { message }); }));
        }
        break;
    }
    default:
        break;
    }
    return frames;
}

} // namespace http_request_processor_impl
