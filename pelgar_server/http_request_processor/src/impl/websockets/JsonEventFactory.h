#pragma once

#include "JsonEvent.h"

#include <QList>

class EngineEvent;
class Engine;
class TextMessage;
class UnreadTextMessagesSummary;
class UserSession;

namespace http_request_processor_impl {

// Turns an engine event into the JSON events the session's user may see: those of the rooms
// the user belongs to, built from the engine's state at that moment.
class JsonEventFactory {
public:
    explicit JsonEventFactory(UserSession* userSession);

    QList<JsonEvent> createJsonEvents(const EngineEvent& event) const;

private:
    Engine* engine() const;
    qint64 userId() const;
    bool isRoomVisible(qint64 roomId) const;
    QJsonObject textMessageJson(const TextMessage& textMessage) const;
    QJsonObject textMessageJsonById(qint64 textMessageId) const;
    // Empty for a room over the record bound even without its last message (logged).
    QJsonObject roomJson(qint64 roomId, const UnreadTextMessagesSummary& summary) const;
    // Nothing for an empty room form.
    static void appendRoomEvent(const JsonEventType& type, const QJsonObject& room, QList<JsonEvent>* events);
    QJsonObject roomJsonById(qint64 roomId) const;
    // The created or updated messages with their rooms, then the rooms.
    void appendMessageEvents(const QList<TextMessage>& textMessages, bool withParents, QList<JsonEvent>* events) const;

    UserSession* m_userSession;
};

} // namespace http_request_processor_impl
