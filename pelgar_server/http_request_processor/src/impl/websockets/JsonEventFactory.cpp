#include "JsonEventFactory.h"

#include "AttachmentEngine.h"
#include "AttachmentSet.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "Engine.h"
#include "PelgarServer.h"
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
#include "UserSession.h"
#include "UserToRoomRelation.h"
#include "UserToRoomRelationEngine.h"
#include "impl/JsonForms.h"

#include <QJsonArray>

#include <algorithm>

namespace http_request_processor_impl {

JsonEventFactory::JsonEventFactory(UserSession* userSession)
    : m_userSession(userSession)
{
}

Engine* JsonEventFactory::engine() const
{
    return m_userSession->server()->engine();
}

qint64 JsonEventFactory::userId() const
{
    return m_userSession->userId();
}

bool JsonEventFactory::isRoomVisible(qint64 roomId) const
{
    const QList<qint64> userIds = engine()->userToRoomRelationEngine()->userIdsByRoomId(roomId);
    return std::binary_search(userIds.cbegin(), userIds.cend(), userId());
}

QJsonObject JsonEventFactory::textMessageJson(const TextMessage& textMessage) const
{
    const qint64 id = textMessage.textMessageId();
    // A comment has no discussion of its own: asking for one only makes the engine complain.
    const int commentCount = textMessage.hasParentTextMessage()
        ? 0
        : int(engine()->textMessageEngine()->discussionTextMessageIds(id).size());
    return textMessageToJson(
        textMessage, engine()->attachmentEngine()->attachmentsByTextMessageId(id).list(), commentCount);
}

QJsonObject JsonEventFactory::textMessageJsonById(qint64 textMessageId) const
{
    const TextMessage textMessage = engine()->textMessageEngine()->textMessageByTextMessageId(textMessageId);
    if (textMessage.isNull() || !isRoomVisible(textMessage.roomId())) {
        return QJsonObject();
    }
    const QJsonObject json = textMessageJson(textMessage);
    return isJsonRecordWithinBound(json, "message", textMessageId) ? json : QJsonObject();
}

QJsonObject JsonEventFactory::roomJson(qint64 roomId, const UnreadTextMessagesSummary& summary) const
{
    const Room room = engine()->roomEngine()->roomByRoomId(roomId);
    const UserToRoomRelation relation = engine()->userToRoomRelationEngine()->userToRoomRelation(userId(), roomId);
    const QString displayName = RoomsDisplayNamesWatcher::instance(engine())->roomDisplayName(roomId, userId());
    const int unreadCount = summary.unreadTextMessagesCount(room.roomId());
    const QJsonObject json = roomToJson(room, relation, displayName, unreadCount,
        engine()->textMessageEngine()->lastTopLevelTextMessageByRoomId(roomId));
    if (isJsonRecordWithinBound(json, "the last message of room", roomId)) {
        return json;
    }
    const QJsonObject withoutLastMessage = roomToJson(room, relation, displayName, unreadCount, TextMessage());
    return isJsonRecordWithinBound(withoutLastMessage, "room", roomId) ? withoutLastMessage : QJsonObject();
}

void JsonEventFactory::appendRoomEvent(const JsonEventType& type, const QJsonObject& room, QList<JsonEvent>* events)
{
    if (!room.isEmpty()) {
        events->append(JsonEvent(type, QJsonObject { { QStringLiteral("room"), room } }));
    }
}

QJsonObject JsonEventFactory::roomJsonById(qint64 roomId) const
{
    return roomJson(roomId, engine()->textMessageEngine()->unreadTextMessagesSummary(userId()));
}

void JsonEventFactory::appendMessageEvents(
    const QList<TextMessage>& textMessages, bool withParents, QList<JsonEvent>* events) const
{
    QJsonArray created;
    QJsonArray updatedParents;
    QList<qint64> roomIds;
    for (const TextMessage& textMessage : textMessages) {
        if (!isRoomVisible(textMessage.roomId())) {
            continue;
        }
        const QJsonObject message = textMessageJson(textMessage);
        if (!isJsonRecordWithinBound(message, "message", textMessage.textMessageId())) {
            continue;
        }
        created.append(message);
        if (withParents && textMessage.parentTextMessageId() != 0) {
            const QJsonObject parent = textMessageJsonById(textMessage.parentTextMessageId());
            if (!parent.isEmpty()) {
                updatedParents.append(parent);
            }
        }
        if (!roomIds.contains(textMessage.roomId())) {
            roomIds.append(textMessage.roomId());
        }
    }
    const JsonEventType messagesType
        = withParents ? JsonEventType::TextMessagesCreated : JsonEventType::TextMessagesUpdated;
    if (!created.isEmpty()) {
        events->append(JsonEvent(messagesType, QJsonObject { { QStringLiteral("messages"), created } }));
    }
    if (!updatedParents.isEmpty()) {
        events->append(JsonEvent(
            JsonEventType::TextMessagesUpdated, QJsonObject { { QStringLiteral("messages"), updatedParents } }));
    }
    if (roomIds.isEmpty()) {
        return;
    }
    const UnreadTextMessagesSummary summary = engine()->textMessageEngine()->unreadTextMessagesSummary(userId());
    for (qint64 roomId : roomIds) {
        appendRoomEvent(JsonEventType::RoomUpdated, roomJson(roomId, summary), events);
    }
}

QList<JsonEvent> JsonEventFactory::createJsonEvents(const EngineEvent& event) const
{
    QList<JsonEvent> events;
    switch (event.type().value()) {
    case EngineEventType::RoomCreated:
    case EngineEventType::RoomUpdated: {
        const qint64 roomId = event.type() == EngineEventType::RoomCreated
            ? static_cast<const RoomCreatedEngineEvent&>(event).roomId()
            : static_cast<const RoomUpdatedEngineEvent&>(event).roomId();
        if (isRoomVisible(roomId)) {
            const JsonEventType type = event.type() == EngineEventType::RoomCreated ? JsonEventType::RoomCreated
                                                                                    : JsonEventType::RoomUpdated;
            appendRoomEvent(type, roomJsonById(roomId), &events);
        }
        break;
    }
    case EngineEventType::RoomDeleted: {
        // The memberships are gone by now: the event itself names who belonged to the room.
        const auto& deleted = static_cast<const RoomDeletedEngineEvent&>(event);
        if (deleted.usersToNotify().contains(userId())) {
            events.append(
                JsonEvent(JsonEventType::RoomDeleted, QJsonObject { { QStringLiteral("roomId"), deleted.roomId() } }));
        }
        break;
    }
    case EngineEventType::TextMessagesCreated:
        appendMessageEvents(
            static_cast<const TextMessagesCreatedEngineEvent&>(event).textMessages().list(), true, &events);
        break;
    case EngineEventType::TextMessagesUpdated:
        appendMessageEvents(
            static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages().list(), false, &events);
        break;
    case EngineEventType::TextMessageDeleted: {
        const TextMessage& textMessage = static_cast<const TextMessageDeletedEngineEvent&>(event).textMessage();
        if (!isRoomVisible(textMessage.roomId())) {
            break;
        }
        events.append(JsonEvent(JsonEventType::TextMessageDeleted,
            QJsonObject { { QStringLiteral("roomId"), textMessage.roomId() },
                { QStringLiteral("messageId"), textMessage.textMessageId() },
                { QStringLiteral("parentMessageId"), textMessage.parentTextMessageId() } }));
        if (textMessage.parentTextMessageId() != 0) {
            const QJsonObject parent = textMessageJsonById(textMessage.parentTextMessageId());
            if (!parent.isEmpty()) {
                events.append(JsonEvent(JsonEventType::TextMessagesUpdated,
                    QJsonObject { { QStringLiteral("messages"), QJsonArray { parent } } }));
            }
        }
        appendRoomEvent(JsonEventType::RoomUpdated, roomJsonById(textMessage.roomId()), &events);
        break;
    }
    case EngineEventType::AttachmentUpdated: {
        const Attachment& attachment = static_cast<const AttachmentUpdatedEngineEvent&>(event).attachment();
        if (attachment.attachmentState() != AttachmentState::ReadyForDownloadFromServerToClient
            || !isRoomVisible(attachment.roomId())) {
            break;
        }
        const QJsonObject message = textMessageJsonById(attachment.textMessageId());
        if (!message.isEmpty()) {
            events.append(JsonEvent(JsonEventType::TextMessagesUpdated,
                QJsonObject { { QStringLiteral("messages"), QJsonArray { message } } }));
        }
        break;
    }
    default:
        break;
    }
    return events;
}

} // namespace http_request_processor_impl
