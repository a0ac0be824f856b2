#include "JsonEvent.h"

#include "UserToRoomRelation.h"
#include "impl/JsonForms.h"

#include <QDebug>
#include <QJsonDocument>

namespace http_request_processor_impl {

QString JsonEventType::name() const
{
    switch (m_value) {
    case TextMessagesCreated:
        return QStringLiteral("TextMessagesCreated");
    case TextMessagesUpdated:
        return QStringLiteral("TextMessagesUpdated");
    case TextMessageDeleted:
        return QStringLiteral("TextMessageDeleted");
    case RoomCreated:
        return QStringLiteral("RoomCreated");
    case RoomUpdated:
        return QStringLiteral("RoomUpdated");
    case RoomDeleted:
        return QStringLiteral("RoomDeleted");
    default:
        qCritical().noquote() << "Unexpected JsonEventType value:" << m_value;
        return QString::number(m_value);
    }
}

JsonEvent::JsonEvent(const JsonEventType& type, const QJsonObject& data)
    : m_type(type)
    , m_data(data)
{
}

QString JsonEvent::toJsonText() const
{
    return QString::fromUtf8(toJsonUtf8());
}

QByteArray JsonEvent::toJsonUtf8() const
{
    const QJsonObject json { { QStringLiteral("type"), m_type.name() }, { QStringLiteral("data"), m_data } };
    QByteArray written = QJsonDocument(json).toJson(QJsonDocument::Indented);
    // The writer's buffer has grown by doubling: a frame that waits keeps just what it needs.
    written.squeeze();
    return written;
}

QByteArray JsonEvent::roomEventJsonUtf8(const JsonEventType& type, const Room& room, const UserToRoomRelation& relation,
    const QString& displayName, int unreadMessageCount, const TextMessage& lastMessage, qsizetype* roomBytes)
{
    return RoomEventFrames(type, room, lastMessage).frameFor(relation, displayName, unreadMessageCount, roomBytes);
}

RoomEventFrames::RoomEventFrames(const JsonEventType& type, const Room& room, const TextMessage& lastMessage)
{
    // The members in key order ("data" before "type"), indented as QJsonDocument writes them.
    constexpr int kRoomDepth = 2;
    m_head.append("{\n    \"data\": {\n        \"room\": ");
    m_frameBytes = m_head.size();
    appendRoomJsonHead(&m_head, kRoomDepth, room);
    appendRoomJsonBody(&m_body, kRoomDepth, room, lastMessage);
    // The count is the member's: what follows it is shared.
    appendRoomJsonEnd(&m_tail, kRoomDepth);
    const qsizetype roomEnd = m_tail.size();
    m_tail.append("\n    },\n    \"type\": ");
    appendJsonString(&m_tail, type.name());
    m_tail.append("\n}\n");
    m_frameBytes += m_tail.size() - roomEnd;
}

QByteArray RoomEventFrames::frameFor(
    const UserToRoomRelation& relation, const QString& displayName, int unreadMessageCount, qsizetype* roomBytes) const
{
    const UserToRoomRelationProperties properties = relation.properties();
    const MemberPart part { displayName, properties.isArchived(), properties.isPinned(), unreadMessageCount };
    auto found = m_frames.constFind(part);
    if (found == m_frames.cend()) {
        found = m_frames.insert(part, write(relation, displayName, unreadMessageCount));
    }
    *roomBytes = found->size() - m_frameBytes;
    return *found;
}

QByteArray RoomEventFrames::write(
    const UserToRoomRelation& relation, const QString& displayName, int unreadMessageCount) const
{
    // Room ahead of the text for the header of the WebSocket frame that carries it: written there,
    // the frame needs no copy of its own (the bytes' start moves, the room stays in front).
    constexpr qsizetype kFrameHeaderRoom = 10;
    QByteArray written;
    // The member's part: a name, two flags and a count.
    written.reserve(kFrameHeaderRoom + m_head.size() + m_body.size() + m_tail.size() + displayName.size() * 3 + 96);
    written.append(kFrameHeaderRoom, '\0');
    written.append(m_head);
    written.remove(0, kFrameHeaderRoom);
    appendRoomJsonMemberPart(&written, 2, relation, displayName);
    written.append(m_body);
    appendJsonNumber(&written, unreadMessageCount);
    written.append(m_tail);
    return written;
}

} // namespace http_request_processor_impl
