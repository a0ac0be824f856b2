#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class Attachment;
class Room;
class TextMessage;
class TextMessageProperties;
class TextMessageReadTimestamps;
class User;
class UserToRoomRelation;

// The JSON shapes in which web clients see the entities. They read only what they are given;
// callers look up the related values (display name, counts, last message, attachments) first.
namespace http_request_processor_impl {

QJsonObject roomToJson(const Room& room, const UserToRoomRelation& relation, const QString& displayName,
    int unreadMessageCount, const TextMessage& lastMessage);
QJsonObject userToJson(const User& user);
// Lists only the given attachments of this message that are ready for download.
QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount);
QJsonObject attachmentToJson(const Attachment& attachment);
QJsonObject issuePropertiesToJson(const TextMessageProperties& properties);
QJsonArray readTimestampsToJson(const TextMessageReadTimestamps& readTimestamps);

} // namespace http_request_processor_impl
