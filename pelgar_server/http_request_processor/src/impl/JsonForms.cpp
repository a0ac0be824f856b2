#include "JsonForms.h"

#include "Attachment.h"
#include "Room.h"
#include "TextMessage.h"
#include "User.h"
#include "UserToRoomRelation.h"

namespace http_request_processor_impl {

QJsonObject roomToJson(const Room& room, const UserToRoomRelation& relation, const QString& displayName,
    int unreadMessageCount, const TextMessage& lastMessage)
{
    const UserToRoomRelationProperties properties = relation.properties();
    QJsonObject json {
        { QStringLiteral("roomId"), room.roomId() },
        { QStringLiteral("roomType"), room.roomType().name() },
        { QStringLiteral("displayName"), displayName },
        { QStringLiteral("createdUtc"), room.createdUtcMillis() },
        { QStringLiteral("lastModifiedUtc"), room.lastModifiedUtcMillis() },
        { QStringLiteral("unreadMessageCount"), unreadMessageCount },
        { QStringLiteral("isArchived"), properties.isArchived() },
        { QStringLiteral("isPinned"), properties.isPinned() },
    };
    if (!lastMessage.isNull()) {
        json.insert(QStringLiteral("lastMessage"),
            QJsonObject { { QStringLiteral("messageId"), lastMessage.textMessageId() },
                { QStringLiteral("createdUtc"), lastMessage.createdUtcMillis() } });
    }
    return json;
}

QJsonObject userToJson(const User& user)
{
    return QJsonObject {
        { QStringLiteral("userId"), user.userId() },
        { QStringLiteral("userName"), user.userName() },
        { QStringLiteral("displayName"), user.displayName() },
        { QStringLiteral("status"), user.status().name() },
        { QStringLiteral("isAdmin"), user.isAdmin() },
        { QStringLiteral("createdUtc"), user.createdUtcMillis() },
        { QStringLiteral("lastModifiedUtc"), user.lastModifiedUtcMillis() },
    };
}

QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount)
{
    const TextMessageProperties& properties = textMessage.properties();
    QJsonObject json {
        { QStringLiteral("messageId"), textMessage.textMessageId() },
        { QStringLiteral("userId"), textMessage.userId() },
        { QStringLiteral("roomId"), textMessage.roomId() },
        { QStringLiteral("markupType"), textMessage.textMarkupType().name() },
        { QStringLiteral("text"), textMessage.text() },
        { QStringLiteral("priority"), properties.priority().name() },
        { QStringLiteral("messageType"), textMessage.textMessageType().name() },
        { QStringLiteral("parentMessageId"), textMessage.parentTextMessageId() },
        { QStringLiteral("readTimestamps"), readTimestampsToJson(properties.textMessageReadTimestamps()) },
    };
    if (textMessage.textMessageType() == TextMessageType::Issue) {
        json.insert(QStringLiteral("issueProperties"), issuePropertiesToJson(properties));
    } else if (textMessage.textMessageType() == TextMessageType::Meeting) {
        const DateTimeDuration meeting = properties.dateTimeDuration();
        json.insert(QStringLiteral("meetingProperties"),
            QJsonObject { { QStringLiteral("timeUtc"), meeting.dateTimeUtcMillis() },
                { QStringLiteral("duration"), meeting.durationMillis() } });
    }
    json.insert(QStringLiteral("createdUtc"), textMessage.createdUtcMillis());
    json.insert(QStringLiteral("lastModifiedUtc"), textMessage.lastModifiedUtcMillis());
    json.insert(QStringLiteral("lastEditedUtc"), properties.lastEditedUtcMillis());
    QJsonArray attachmentsJson;
    for (const Attachment& attachment : attachments) {
        if (attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient
            && attachment.textMessageId() == textMessage.textMessageId()) {
            attachmentsJson.append(attachmentToJson(attachment));
        }
    }
    json.insert(QStringLiteral("attachments"), attachmentsJson);
    json.insert(QStringLiteral("commentCount"), commentCount);
    return json;
}

QJsonObject attachmentToJson(const Attachment& attachment)
{
    return QJsonObject {
        { QStringLiteral("attachmentId"), attachment.attachmentId() },
        { QStringLiteral("textMessageId"), attachment.textMessageId() },
        { QStringLiteral("roomId"), attachment.roomId() },
        { QStringLiteral("attachmentState"), attachment.attachmentState().name() },
        { QStringLiteral("fileName"), attachment.fileName() },
        { QStringLiteral("fileSize"), attachment.fileSize() },
        { QStringLiteral("fileChecksum"), QString::fromLatin1(attachment.fileChecksum().toHex()) },
        { QStringLiteral("hasThumbnail"), attachment.properties().hasThumbnail() },
        { QStringLiteral("createdUtc"), attachment.createdUtcMillis() },
        { QStringLiteral("lastModifiedUtc"), attachment.lastModifiedUtcMillis() },
    };
}

QJsonObject issuePropertiesToJson(const TextMessageProperties& properties)
{
    QJsonArray assignees;
    for (qint64 userId : properties.issueAssignees()) {
        assignees.append(userId);
    }
    return QJsonObject {
        { QStringLiteral("type"), properties.issueType().name() },
        { QStringLiteral("status"), properties.issueStatus().name() },
        { QStringLiteral("assignees"), assignees },
    };
}

QJsonArray readTimestampsToJson(const TextMessageReadTimestamps& readTimestamps)
{
    QJsonArray json;
    for (auto it = readTimestamps.cbegin(); it != readTimestamps.cend(); ++it) {
        json.append(QJsonObject { { QStringLiteral("userId"), it.key() }, { QStringLiteral("readUtc"), it.value() } });
    }
    return json;
}

} // namespace http_request_processor_impl
