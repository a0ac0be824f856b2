#pragma once

#include <QByteArray>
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

// The most bytes of one record's JSON form (a message, a room, a user) that the web answers
// and events carry: several fit the events channel's bound. A record stored before its values
// were bounded may pass it; it is left out and logged with its size, and a room whose last
// message passes it is shown without one.
constexpr qsizetype kMaxJsonRecordBytes = 1024 * 1024;
// The compact JSON form's size; checked against kMaxJsonRecordBytes, logged when over it
// ("The web API leaves out <what> <id> of <size> bytes, over the 1048576 bytes one record
// carries.").
bool isJsonRecordWithinBound(const QJsonObject& record, const char* what, qint64 id);

QJsonObject roomToJson(const Room& room, const UserToRoomRelation& relation, const QString& displayName,
    int unreadMessageCount, const TextMessage& lastMessage);
// roomToJson's object as QJsonDocument writes it indented, its opening brace where the caller
// stands and its members one level below depth: written straight into out, without the tree.
void appendRoomJson(QByteArray* out, int depth, const Room& room, const UserToRoomRelation& relation,
    const QString& displayName, int unreadMessageCount, const TextMessage& lastMessage);
// appendRoomJson in the order it writes, cut where the members of a room see it differently:
// the head, the body (up to the unread count's key) and the end are the same for all of them; the
// member part and the count (appendJsonNumber) are each one's.
void appendRoomJsonHead(QByteArray* out, int depth, const Room& room);
void appendRoomJsonMemberPart(
    QByteArray* out, int depth, const UserToRoomRelation& relation, const QString& displayName);
void appendRoomJsonBody(QByteArray* out, int depth, const Room& room, const TextMessage& lastMessage);
void appendRoomJsonEnd(QByteArray* out, int depth);
// An integer as QJsonDocument writes it.
void appendJsonNumber(QByteArray* out, qint64 value);
// A string value as QJsonDocument writes it, quotes included.
void appendJsonString(QByteArray* out, const QString& text);

// The room list's answer, byte for byte what JsonResponse writes of {"rooms": [roomToJson...]},
// written room by room straight into the body: a list of a thousand rooms built as a tree
// first cost more than all the reads behind it.
class RoomListJsonWriter {
public:
    explicit RoomListJsonWriter(qsizetype expectedRooms = 0);
    // A room over kMaxJsonRecordBytes goes without its last message, or not at all.
    void appendRoom(const Room& room, const UserToRoomRelation& relation, const QString& displayName,
        int unreadMessageCount, const TextMessage& lastMessage);
    // The whole body, "httpStatusCode" 200 included.
    QByteArray finish();

private:
    QByteArray m_body;
    bool m_hasRooms = false;
};
QJsonObject userToJson(const User& user);
// Lists only the given attachments of this message that are ready for download.
QJsonObject textMessageToJson(const TextMessage& textMessage, const QList<Attachment>& attachments, int commentCount);
QJsonObject attachmentToJson(const Attachment& attachment);
QJsonObject issuePropertiesToJson(const TextMessageProperties& properties);
QJsonArray readTimestampsToJson(const TextMessageReadTimestamps& readTimestamps);

} // namespace http_request_processor_impl
