#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

class Room;
class TextMessage;
class UserToRoomRelation;

namespace http_request_processor_impl {

class JsonEventType {
public:
    enum Value {
        TextMessagesCreated = 0,
        TextMessagesUpdated = 1,
        TextMessageDeleted = 2,
        RoomCreated = 3,
        RoomUpdated = 4,
        RoomDeleted = 5,
    };

    JsonEventType(int value)
        : m_value(value)
    {
    }

    int value() const { return m_value; }
    // A value outside the table is logged and named by its number.
    QString name() const;

    bool operator==(const JsonEventType& other) const = default;

private:
    int m_value;
};

// One event of the WebSocket channel: {"type": name, "data": {...}}.
class JsonEvent {
public:
    JsonEvent(const JsonEventType& type, const QJsonObject& data);

    JsonEventType type() const { return m_type; }
    const QJsonObject& data() const { return m_data; }
    // Indented, as every JSON the web API writes.
    QString toJsonText() const;
    // The same text in UTF-8, in a buffer of its own size: for a frame that may wait long.
    QByteArray toJsonUtf8() const;

    // The text of JsonEvent(type, {"room": roomToJson(...)}) in UTF-8, byte for byte, written
    // straight into bytes without the tree; roomBytes gets the size of the room's own form in it.
    static QByteArray roomEventJsonUtf8(const JsonEventType& type, const Room& room, const UserToRoomRelation& relation,
        const QString& displayName, int unreadMessageCount, const TextMessage& lastMessage, qsizetype* roomBytes);

private:
    JsonEventType m_type;
    QJsonObject m_data;
};

// roomEventJsonUtf8 for the members of one room, one after another: what they all see alike is
// written once, and each member's frame is that plus its own part.
class RoomEventFrames {
public:
    RoomEventFrames(const JsonEventType& type, const Room& room, const TextMessage& lastMessage);

    // Byte for byte what roomEventJsonUtf8 writes of the same. Members whose parts are alike (in a
    // large room, most of them) get one frame, shared.
    QByteArray frameFor(const UserToRoomRelation& relation, const QString& displayName, int unreadMessageCount,
        qsizetype* roomBytes) const;

private:
    // What tells one member's frame from another's.
    struct MemberPart {
        QString displayName;
        bool isArchived = false;
        bool isPinned = false;
        int unreadMessageCount = 0;
        bool operator==(const MemberPart& other) const = default;
    };
    friend size_t qHash(const MemberPart& part, size_t seed) noexcept
    {
        return qHashMulti(seed, part.displayName, part.isArchived, part.isPinned, part.unreadMessageCount);
    }
    QByteArray write(const UserToRoomRelation& relation, const QString& displayName, int unreadMessageCount) const;

    // The frame up to the member's display name; the room from the last message to the unread
    // count's key; what follows the count.
    QByteArray m_head;
    QByteArray m_body;
    QByteArray m_tail;
    // Of the frame around the room's own form.
    qsizetype m_frameBytes = 0;
    mutable QHash<MemberPart, QByteArray> m_frames;
};

} // namespace http_request_processor_impl
