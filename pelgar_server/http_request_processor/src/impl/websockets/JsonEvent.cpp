#include "JsonEvent.h"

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
    // The members in key order ("data" before "type"), indented as QJsonDocument writes them.
    QByteArray written;
    written.reserve(512 + displayName.size() * 3);
    written.append("{\n    \"data\": {\n        \"room\": ");
    const qsizetype roomStart = written.size();
    appendRoomJson(&written, 2, room, relation, displayName, unreadMessageCount, lastMessage);
    *roomBytes = written.size() - roomStart;
    written.append("\n    },\n    \"type\": ");
    appendJsonString(&written, type.name());
    written.append("\n}\n");
    written.squeeze();
    return written;
}

} // namespace http_request_processor_impl
