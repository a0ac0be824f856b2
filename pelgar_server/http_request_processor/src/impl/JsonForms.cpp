/*
 * Builds the JSON of rooms, users, messages and attachments as QJsonObject trees, and for rooms
 * also as indented text appended straight to a byte array. The two room forms must agree byte for
 * byte, so a key added to roomToJson also has to be written by the append functions, at its place
 * in sorted key order. The room text is made of pieces that stop in the middle of a member: the
 * head ends after the key of displayName, the body after the key of unreadMessageCount, and
 * whoever calls them supplies the value next. RoomListJsonWriter opens the answer in its
 * constructor, adds rooms one at a time and closes the text in finish().
 */
#include "JsonForms.h"

#include "Attachment.h"
#include "Room.h"
#include "TextMessage.h"
#include "User.h"
#include "UserToRoomRelation.h"

#include <QDebug>
#include <QJsonDocument>

#include <charconv>
#include <iterator>

namespace http_request_processor_impl {

// The order of the keys here has no effect, since QJsonObject sorts them; appendRoomJson has to
// follow that sorted order by hand.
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
    // Without a last message the key is left out altogether, not written as null;
    // appendRoomJsonBody does the same.
    if (!lastMessage.isNull()) {
        json.insert(QStringLiteral("lastMessage"),
            QJsonObject { { QStringLiteral("messageId"), lastMessage.textMessageId() },
                { QStringLiteral("createdUtc"), lastMessage.createdUtcMillis() } });
    }
    return json;
}

namespace {

// Four spaces a level, the indentation of QJsonDocument: depth 2 gives 8 spaces.
void appendIndent(QByteArray* out, int depth)
{
    out->append(qsizetype(depth) * 4, ' ');
}

// One member; members come in the order of their keys, as QJsonObject keeps them.
void appendKey(QByteArray* out, int depth, const char* key)
{
    appendIndent(out, depth);
    // The key is copied without escaping, so it must be a plain literal with no quotes,
    // backslashes or control characters.
    out->append('"').append(key).append("\": ");
}

// isLast leaves out the comma. The bool and string helpers below have no such choice and end in a
// comma, so they cannot write an object's last member.
void appendNumberMember(QByteArray* out, int depth, const char* key, qint64 value, bool isLast = false)
{
    appendKey(out, depth, key);
    appendJsonNumber(out, value);
    out->append(isLast ? "\n" : ",\n");
}

void appendBoolMember(QByteArray* out, int depth, const char* key, bool value)
{
    appendKey(out, depth, key);
    out->append(value ? "true,\n" : "false,\n");
}

void appendStringMember(QByteArray* out, int depth, const char* key, const QString& value)
{
    appendKey(out, depth, key);
    appendJsonString(out, value);
    out->append(",\n");
}

} // namespace

void appendJsonNumber(QByteArray* out, qint64 value)
{
    // Written in place: a frame per member of a large room makes this hot.
    char digits[24];
    // The longest value, -9223372036854775808, takes 20 characters, so 24 are enough and the error
    // code needs no check. to_chars writes no terminator; the length comes from the end pointer it
    // returns.
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out->append(digits, written.ptr - digits);
}

void appendJsonString(QByteArray* out, const QString& text)
{
    // Plain text, quotes and backslashes are written alike by every writer; control
    // characters and surrogates go to Qt's own writer, whose escapes stay authoritative.
    bool isPlain = true;
    bool hasEscapes = false;
    // One pass picks the cheapest way to write the text: copied whole, escaped character by
    // character, or handed to Qt at the first control character or surrogate.
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || c.isSurrogate()) {
            isPlain = false;
            break;
        }
        hasEscapes = hasEscapes || unit == u'"' || unit == u'\\';
    }
    if (!isPlain) {
        // A QJsonDocument takes an array or an object at its top, not a bare string, so the text
        // is wrapped in an array and the two brackets are cut off again. For the letter a and a
        // newline, Qt writes the 7 bytes ["a\n"] and the 5 between the brackets are kept, quotes
        // included.
        const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
        out->append(array.constData() + 1, array.size() - 2);
        return;
    }
    out->append('"');
    if (!hasEscapes) {
        out->append(text.toUtf8());
    } else {
        // Converting one UTF-16 unit at a time works only because texts with surrogates have left
        // above: half a pair alone has no valid UTF-8 form. The text a"b comes out as "a\"b".
        for (const QChar c : text) {
            if (c == u'"' || c == u'\\') {
                out->append('\\');
            }
            out->append(QStringView(&c, 1).toUtf8());
        }
    }
    out->append('"');
}

// The order of the calls is the sorted key order. It also puts the unread count last, which lets
// the body be shared while the count differs. No indentation goes before the opening brace and no
// newline after the closing one; both are the caller's.
void appendRoomJson(QByteArray* out, int depth, const Room& room, const UserToRoomRelation& relation,
    const QString& displayName, int unreadMessageCount, const TextMessage& lastMessage)
{
    appendRoomJsonHead(out, depth, room);
    appendRoomJsonMemberPart(out, depth, relation, displayName);
    appendRoomJsonBody(out, depth, room, lastMessage);
    appendJsonNumber(out, unreadMessageCount);
    appendRoomJsonEnd(out, depth);
}

void appendRoomJsonHead(QByteArray* out, int depth, const Room& room)
{
    const int inner = depth + 1;
    out->append("{\n");
    appendNumberMember(out, inner, "createdUtc", room.createdUtcMillis());
    // The value is left open on purpose: appendRoomJsonMemberPart must follow directly, as it
    // starts with the display name's string.
    appendKey(out, inner, "displayName");
}

// Events channels share a room's frame among members whose name, flags and count are alike
// (RoomEventFrames): what this writes of a member must stay within those.
void appendRoomJsonMemberPart(
    QByteArray* out, int depth, const UserToRoomRelation& relation, const QString& displayName)
{
    const UserToRoomRelationProperties properties = relation.properties();
    const int inner = depth + 1;
    appendJsonString(out, displayName);
    out->append(",\n");
    appendBoolMember(out, inner, "isArchived", properties.isArchived());
    appendBoolMember(out, inner, "isPinned", properties.isPinned());
}

// Goes after the member part, whose last line ends in a comma and a newline, and leaves the text
// open behind the key of the unread count.
void appendRoomJsonBody(QByteArray* out, int depth, const Room& room, const TextMessage& lastMessage)
{
    const int inner = depth + 1;
    // lastMessage comes before lastModifiedUtc because "lastMe" sorts before "lastMo".
    if (!lastMessage.isNull()) {
        appendKey(out, inner, "lastMessage");
        out->append("{\n");
        appendNumberMember(out, inner + 1, "createdUtc", lastMessage.createdUtcMillis());
        // messageId closes the nested object, hence no comma here; the comma after the brace is
        // always right, since lastModifiedUtc follows.
        appendNumberMember(out, inner + 1, "messageId", lastMessage.textMessageId(), true);
        appendIndent(out, inner);
        out->append("},\n");
    }
    appendNumberMember(out, inner, "lastModifiedUtc", room.lastModifiedUtcMillis());
    appendNumberMember(out, inner, "roomId", room.roomId());
    appendStringMember(out, inner, "roomType", room.roomType().name());
    appendKey(out, inner, "unreadMessageCount");
}

void appendRoomJsonEnd(QByteArray* out, int depth)
{
    // Ends the line of the unread count, which appendJsonNumber leaves open.
    out->append('\n');
    appendIndent(out, depth);
    out->append('}');
}

RoomListJsonWriter::RoomListJsonWriter(qsizetype expectedRooms)
{
    // Only an estimate to spare reallocations: 64 bytes for the frame and 320 for a room, so 10
    // rooms reserve 3264 bytes. Longer content still grows the array.
    m_body.reserve(64 + expectedRooms * 320);
    // The members in key order, as QJsonObject keeps them.
    m_body.append("{\n    \"httpStatusCode\": 200,\n    \"rooms\": [\n");
}

namespace {

void warnLeftOutOfJson(const char* what, qint64 id, qint64 size)
{
    // The text in what is filled in first, so it must hold no percent markers, or the later arg()
    // calls would replace those instead.
    qWarning().noquote() << QStringLiteral("The web API leaves out %1 %2 of %3 bytes, over the %4 bytes one record "
                                           "carries.")
                                .arg(QLatin1String(what))
                                .arg(id)
                                .arg(size)
                                .arg(kMaxJsonRecordBytes);
}

} // namespace

bool isJsonRecordWithinBound(const QJsonObject& record, const char* what, qint64 id)
{
    // Serializes the whole record just to measure it. This is the compact size, while
    // RoomListJsonWriter measures its indented text; in both, a size of exactly the bound still
    // passes.
    const qsizetype size = QJsonDocument(record).toJson(QJsonDocument::Compact).size();
    if (size > kMaxJsonRecordBytes) {
        warnLeftOutOfJson(what, id, size);
        return false;
    }
    return true;
}

void RoomListJsonWriter::appendRoom(const Room& room, const UserToRoomRelation& relation, const QString& displayName,
    int unreadMessageCount, const TextMessage& lastMessage)
{
    // Two marks are kept: start lies before the separating comma, roomStart behind it. With 200
    // bytes written and a room already there, start is 200 and roomStart 202. A retry cuts back to
    // 202 and keeps the comma; leaving the room out cuts back to 200 and takes the comma away too.
    const qsizetype start = m_body.size();
    if (m_hasRooms) {
        m_body.append(",\n");
    }
    const qsizetype roomStart = m_body.size();
    appendIndent(&m_body, 2);
    appendRoomJson(&m_body, 2, room, relation, displayName, unreadMessageCount, lastMessage);
    if (m_body.size() - roomStart > kMaxJsonRecordBytes && !lastMessage.isNull()) {
        warnLeftOutOfJson("the last message of room", room.roomId(), m_body.size() - roomStart);
        m_body.truncate(roomStart);
        appendIndent(&m_body, 2);
        // A null TextMessage makes the body omit lastMessage, so the second try is shorter by that
        // member.
        appendRoomJson(&m_body, 2, room, relation, displayName, unreadMessageCount, TextMessage());
    }
    // Covers both a room that had no last message to drop and one still too large after dropping
    // it.
    if (m_body.size() - roomStart > kMaxJsonRecordBytes) {
        warnLeftOutOfJson("room", room.roomId(), m_body.size() - roomStart);
        m_body.truncate(start);
        return;
    }
    // Set only once a room has stayed in the text, so that a first room left out does not put a
    // comma before the next one.
    m_hasRooms = true;
}

// Call it once, after the last room: it appends the closing text to m_body itself, so a second
// call would close the answer twice.
QByteArray RoomListJsonWriter::finish()
{
    // The last room ends at its brace without a newline. With no rooms, the constructor's text
    // already ends in one, and the array closes on the next line.
    if (m_hasRooms) {
        m_body.append('\n');
    }
    m_body.append("    ]\n}\n");
    return m_body;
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

// The issue and meeting blocks appear only for messages of those types, while attachments is
// always present, as an empty array when none qualifies.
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
        // The check of the message id lets a caller pass one list gathered for several messages;
        // attachments in other states are skipped silently.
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
    // Assignees go as bare user ids in their stored order; a client has to look up the names
    // itself.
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
    // An array of pairs rather than an object keyed by user, because JSON keys can only be strings
    // and the ids stay numbers this way. The entries follow the container's own iteration order.
    for (auto it = readTimestamps.cbegin(); it != readTimestamps.cend(); ++it) {
        json.append(QJsonObject { { QStringLiteral("userId"), it.key() }, { QStringLiteral("readUtc"), it.value() } });
    }
    return json;
}

} // namespace http_request_processor_impl
