/*
 * Pins down the JSON that messages, rooms and users are turned into, and the session cookie as it
 * is read from a request and written to a response. The early tests compare the trees built by
 * textMessageToJson and roomToJson with literal keys and values. The later room tests take
 * roomToJson as the reference: RoomListJsonWriter, JsonEvent::roomEventJsonUtf8 and
 * RoomEventFrames are compared byte by byte with the serialised tree of the same input. Their
 * input comes from roomFormNumber, which derives a whole room from one index, so the index in a
 * failure trace is enough to rebuild the case. A change to a room's form therefore has to reach
 * the tree and the byte writers together.
 */
#include "Attachment.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LogCapture.h"
#include "Room.h"
#include "TestPrinters.h"
#include "TextMessage.h"
#include "User.h"
#include "UserToRoomRelation.h"
#include "impl/JsonForms.h"
#include "impl/PelgarUserSessionIdCookie.h"
#include "impl/websockets/JsonEvent.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <iterator>
#include <limits>

#include <gtest/gtest.h>

using namespace http_request_processor_impl;

namespace {

TextMessage messageOfType(const TextMessageType& type, const TextMessageProperties& properties = {})
{
    // The numbers differ from each other so that swapped fields show up in the tests: message 41
    // by user 2 in room 7, with parent 0, created at 1000 and modified at 2000.
    return TextMessage(41, 2, 7, 0, type, TextMarkupType::TextPlain, QStringLiteral("hello"), properties, 1000, 2000);
}

Attachment attachmentOf(qint64 attachmentId, qint64 textMessageId, const AttachmentState& state)
{
    // The checksum begins with a zero byte, so a conversion to hex that dropped leading zeros
    // would not give back "0001ab".
    return Attachment(attachmentId, textMessageId, 7, state, QStringLiteral("a.txt"), 3, QByteArray::fromHex("0001ab"),
        AttachmentProperties(), 10, 20);
}

} // namespace

TEST(WebApiRecordsTest, PlainMessageHasTheDocumentedKeysOnly)
{
    const QJsonObject json = textMessageToJson(messageOfType(TextMessageType::Regular), {}, 0);
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical, and comparing the
    // whole list also catches a key that was added.
    EXPECT_EQ(json.keys(),
        QStringList({ "attachments", "commentCount", "createdUtc", "lastEditedUtc", "lastModifiedUtc", "markupType",
            "messageId", "messageType", "parentMessageId", "priority", "readTimestamps", "roomId", "text", "userId" }));
    EXPECT_EQ(json.value("markupType").toString(), "TextPlain");
    EXPECT_EQ(json.value("messageType").toString(), "Regular");
    EXPECT_EQ(json.value("priority").toString(), "Normal");
    EXPECT_EQ(json.value("parentMessageId").toInteger(), 0);
    // The key stays, with an empty array, when nobody has read the message.
    EXPECT_EQ(json.value("readTimestamps").toArray(), QJsonArray());
    EXPECT_EQ(json.value("createdUtc").toInteger(), 1000);
    EXPECT_EQ(json.value("lastModifiedUtc").toInteger(), 2000);
}

TEST(WebApiRecordsTest, IssuesAndMeetingsCarryOnlyTheirOwnProperties)
{
    // One set of properties holds both issue and meeting data and goes to all three message types,
    // so it is the type, not the presence of data, that must decide what is written.
    TextMessageProperties properties;
    properties.setIssueType(IssueType::Bug);
    properties.setIssueStatus(IssueStatus::InProgress);
    // Deliberately out of numeric order: the expected text below has [9,3], so the assignees must
    // keep the order they were given in.
    properties.setIssueAssignees({ 9, 3 });
    properties.setDateTimeDuration(DateTimeDuration(5000, 600));
    struct Row {
        TextMessageType type;
        bool hasIssue;
        bool hasMeeting;
    };
    for (const Row& row : { Row { TextMessageType::Regular, false, false }, Row { TextMessageType::Issue, true, false },
             Row { TextMessageType::Meeting, false, true } }) {
        SCOPED_TRACE(row.type.name().toStdString());
        const QJsonObject json = textMessageToJson(messageOfType(row.type, properties), {}, 0);
        EXPECT_EQ(json.contains("issueProperties"), row.hasIssue);
        EXPECT_EQ(json.contains("meetingProperties"), row.hasMeeting);
        if (row.hasIssue) {
            EXPECT_EQ(QJsonDocument(json.value("issueProperties").toObject()).toJson(QJsonDocument::Compact),
                R"({"assignees":[9,3],"status":"InProgress","type":"Bug"})");
        }
        if (row.hasMeeting) {
            EXPECT_EQ(QJsonDocument(json.value("meetingProperties").toObject()).toJson(QJsonDocument::Compact),
                R"({"duration":600,"timeUtc":5000})");
        }
    }
}

TEST(WebApiRecordsTest, OnlyReadyAttachmentsOfTheMessageAreListedAndReadsGoByUserId)
{
    TextMessageProperties properties;
    // User 8 goes in before user 3, yet the expected array lists user 3 first, so insertion order
    // cannot produce it.
    properties.textMessageReadTimestamps().insert(8, 100);
    properties.textMessageReadTimestamps().insert(3, 900);
    // Each of the two unwanted entries fails on one condition alone: attachment 1 belongs to
    // message 41 but is still uploading, attachment 3 is ready but belongs to message 99. That
    // leaves attachment 2.
    const QList<Attachment> attachments = {
        attachmentOf(1, 41, AttachmentState::UploadFromClientToServerInProgress),
        attachmentOf(2, 41, AttachmentState::ReadyForDownloadFromServerToClient),
        attachmentOf(3, 99, AttachmentState::ReadyForDownloadFromServerToClient),
    };
    const QJsonObject json = textMessageToJson(messageOfType(TextMessageType::Regular, properties), attachments, 4);
    const QJsonArray listed = json.value("attachments").toArray();
    // Stops the test here on a wrong count, since the checks below read element 0.
    ASSERT_EQ(listed.size(), 1);
    const QJsonObject attachment = listed.at(0).toObject();
    EXPECT_EQ(attachment.value("attachmentId").toInteger(), 2);
    EXPECT_EQ(attachment.value("fileChecksum").toString(), "0001ab");
    EXPECT_EQ(attachment.value("attachmentState").toString(), "ReadyForDownloadFromServerToClient");
    // The default of true makes a missing key fail too; with the usual default of false, absence
    // would look like the right answer.
    EXPECT_EQ(attachment.value("hasThumbnail").toBool(true), false);
    EXPECT_EQ(json.value("commentCount").toInt(), 4);
    EXPECT_EQ(QJsonDocument(json.value("readTimestamps").toArray()).toJson(QJsonDocument::Compact),
        R"([{"readUtc":900,"userId":3},{"readUtc":100,"userId":8}])");
}

TEST(WebApiRecordsTest, RoomShowsItsLastMessageOnlyWhenThereIsOne)
{
    // The stored name differs from the name passed to roomToJson, which proves that displayName
    // comes from the argument.
    const Room room(7, RoomType::Public, QStringLiteral("stored"), RoomProperties(), 11, 12);
    const UserToRoomRelation relation(2, 7, UserToRoomRelationProperties().withPinned(true));
    // A default-constructed TextMessage stands for "no last message", and the lastMessage key is
    // then left out altogether rather than written as null.
    const QJsonObject without = roomToJson(room, relation, QStringLiteral("Seen"), 3, TextMessage());
    EXPECT_EQ(QJsonDocument(without).toJson(QJsonDocument::Compact),
        R"({"createdUtc":11,"displayName":"Seen","isArchived":false,"isPinned":true,"lastModifiedUtc":12,)"
        R"("roomId":7,"roomType":"Public","unreadMessageCount":3})");
    const QJsonObject with
        = roomToJson(room, relation, QStringLiteral("Seen"), 3, messageOfType(TextMessageType::Regular));
    // Only the id and the creation time of the last message are shown; its text stays out of the
    // room's form.
    EXPECT_EQ(QJsonDocument(with.value("lastMessage").toObject()).toJson(QJsonDocument::Compact),
        R"({"createdUtc":1000,"messageId":41})");
}

namespace {

// A room with everything its form shows, varied by its index over every kind of text a name may
// hold, ids at both ends and rooms with and without a last message.
struct RoomForm {
    Room room;
    UserToRoomRelation relation;
    QString displayName;
    int unread = 0;
    TextMessage last;
};

// The same index always gives the same room. Fields step through their tables at different offsets
// and periods: index 0 gives public room 1, created at 42, pinned, with no unread messages and a
// last message, while index 2 gives the largest id minus 2, unpinned, with 2000 unread and no last
// message.
RoomForm roomFormNumber(int i)
{
    // The entries are chosen for where JSON escaping and UTF-8 encoding can differ: quotes and
    // control characters, text outside ASCII, surrogates without their partner, which have no
    // valid UTF-8 form, and a null character that would cut short a C string.
    static const QString names[] = {
        QStringLiteral("plain"),
        QString(),
        QStringLiteral("quote \" backslash \\ slash / and </script>"),
        QStringLiteral("tab\tline\nreturn\rback\bfeed\f"),
        QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f) + QChar(0x80) + QChar(0x9f),
        QStringLiteral("Привет, 世界, café"),
        QString::fromUtf8("emoji \xf0\x9f\x98\x80 and a pair"),
        QString(QChar(0xd800)) + QStringLiteral("lone high"),
        QStringLiteral("lone low") + QChar(0xdc00),
        QString(QChar(0x2028)) + QChar(0x2029) + QChar(0xfeff) + QChar(0xfffd) + QChar(0xffff),
        QString(QChar(0)) + QStringLiteral("nul first"),
    };
    static const qint64 ids[] = { 1, 42, std::numeric_limits<qint64>::max(), -5 };
    // Counted down from the largest id, up from the others: never past either end.
    const qint64 base = ids[i % std::size(ids)];
    // Adding to the largest qint64 would be signed overflow, which is undefined behaviour, hence
    // the subtraction there; -5 at index 3 becomes -2.
    const qint64 roomId = base == std::numeric_limits<qint64>::max() ? base - i : base + i;
    const Room room(roomId, i % 2 == 0 ? RoomType::Public : RoomType::Private, names[i % std::size(names)],
        RoomProperties(), ids[(i + 1) % std::size(ids)], ids[(i + 2) % std::size(ids)]);
    // The periods 3 and 4 meet in every combination within twelve indexes: 0 is pinned only, 1
    // archived only, 2 neither and 9 both.
    const UserToRoomRelation relation(
        2, roomId, UserToRoomRelationProperties().withPinned(i % 3 == 0).withArchived(i % 4 == 1));
    // Every third index, from 2 on, has no last message.
    const TextMessage last = i % 3 == 2
        ? TextMessage()
        : TextMessage(ids[(i + 1) % std::size(ids)], 2, roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
            QStringLiteral("x"), TextMessageProperties(), ids[(i + 3) % std::size(ids)], 2000);
    // Since 7 and 11 share no factor, the display names run through the whole table in eleven
    // steps. Index 1 takes entry 7 while its stored name is entry 1, so the two names differ
    // except at multiples of 11, and a writer using the wrong one is found out.
    return RoomForm { room, relation, names[(i * 7) % std::size(names)], i % 5 == 0 ? 0 : i * 1000, last };
}

} // namespace

// The room list is written straight into bytes: they must be the very bytes the object tree
// gave, for every kind of text a name may hold.
TEST(WebApiRecordsTest, RoomListIsWrittenByteForByteAsItsObjectTree)
{
    // No rooms tests the empty array, one a list without separators, three the separators, and
    // sixty takes each name through each base id, which needs 44 indexes.
    for (const int roomCount : { 0, 1, 3, 60 }) {
        SCOPED_TRACE(roomCount);
        QJsonArray forms;
        // A writer serves one list: rooms are appended in order, then finish gives the whole
        // answer, status code included.
        RoomListJsonWriter writer;
        for (int i = 0; i < roomCount; ++i) {
            const RoomForm form = roomFormNumber(i);
            forms.append(roomToJson(form.room, form.relation, form.displayName, form.unread, form.last));
            writer.appendRoom(form.room, form.relation, form.displayName, form.unread, form.last);
        }
        // What the answer of the object tree sent.
        const QByteArray expected = QJsonDocument(
            QJsonObject { { QStringLiteral("rooms"), forms },
                { QStringLiteral("httpStatusCode"),
                    200 } }).toJson(QJsonDocument::Indented);
        // The tree is serialised indented, so white space and line breaks must match as well as
        // the values.
        EXPECT_EQ(writer.finish(), expected);
    }
}

// The events channel writes a room's event straight into bytes as well, once per user: the very
// bytes of the event's object tree, whatever the room and the event's type.
TEST(WebApiRecordsTest, RoomEventIsWrittenByteForByteAsItsObjectTree)
{
    // Twenty-four indexes go through all eleven names, as stored and as display name, and all
    // combinations of the two flags.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const RoomForm form = roomFormNumber(i);
        const QJsonObject room = roomToJson(form.room, form.relation, form.displayName, form.unread, form.last);
        for (const JsonEventType type : { JsonEventType::RoomCreated, JsonEventType::RoomUpdated }) {
            // Starts at zero so that a call that leaves the count unset fails the size check
            // below.
            qsizetype roomBytes = 0;
            const QByteArray written = JsonEvent::roomEventJsonUtf8(
                type, form.room, form.relation, form.displayName, form.unread, form.last, &roomBytes);
            EXPECT_EQ(written, JsonEvent(type, QJsonObject { { QStringLiteral("room"), room } }).toJsonUtf8());
            // What the bound weighs, never more than what was written.
            EXPECT_GE(roomBytes, QJsonDocument(room).toJson(QJsonDocument::Compact).size());
        }
    }
}

// A room's frames made once for all of its members: each member's frame is still the very bytes
// of that member's object tree.
TEST(WebApiRecordsTest, RoomEventFramesServeEveryMemberTheirOwnBytes)
{
    // Twelve rooms with twelve members each: either index alone covers every name and every
    // combination of flags.
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const RoomForm form = roomFormNumber(i);
        // Built once, outside the member loop, so the same object answers twelve different
        // members, and nothing of one member may remain in the frame of the next.
        const RoomEventFrames frames(JsonEventType::RoomUpdated, form.room, form.last);
        for (int j = 0; j < 12; ++j) {
            SCOPED_TRACE(j);
            // Another member: the name, flags and count of another form, of this room.
            const RoomForm member = roomFormNumber(j);
            // Only the properties come from the other form. The room id must be this room's, as
            // the relation ties the member to the room the frames were made for.
            const UserToRoomRelation relation(3, form.room.roomId(), member.relation.properties());
            const QJsonObject room = roomToJson(form.room, relation, member.displayName, member.unread, form.last);
            qsizetype roomBytes = 0;
            EXPECT_EQ(frames.frameFor(relation, member.displayName, member.unread, &roomBytes),
                JsonEvent(JsonEventType::RoomUpdated, QJsonObject { { QStringLiteral("room"), room } }).toJsonUtf8());
            EXPECT_GE(roomBytes, QJsonDocument(room).toJson(QJsonDocument::Compact).size());
        }
    }
}

// Members alike share one frame; a member who differs from another in any one thing the frame
// shows gets its own bytes, never the other's.
TEST(WebApiRecordsTest, RoomEventFramesAreSharedOnlyByMembersWhoSeeTheSameBytes)
{
    // Index 0 has a last message, so the shared frames are tested with that part present.
    const RoomForm form = roomFormNumber(0);
    const RoomEventFrames frames(JsonEventType::RoomUpdated, form.room, form.last);
    const UserToRoomRelationProperties base;
    struct Member {
        const char* name;
        qint64 userId;
        UserToRoomRelationProperties properties;
        QString displayName;
        int unread;
    };
    // Each row after the first changes one thing against it, except the last, which changes two
    // flags absent from the room's form. Positions matter: sharingTheFirst below refers to them by
    // index.
    const Member members[] = {
        { "first", 3, base, QStringLiteral("Hall"), 4 },
        { "alike, another user", 5, base, QStringLiteral("Hall"), 4 },
        { "archived", 6, base.withArchived(true), QStringLiteral("Hall"), 4 },
        { "pinned", 7, base.withPinned(true), QStringLiteral("Hall"), 4 },
        { "another count", 8, base, QStringLiteral("Hall"), 5 },
        { "another name", 9, base, QStringLiteral("Hall 2"), 4 },
        { "muted moderator, which the frame does not show", 10, base.withNotificationsMuted(true).withModerator(true),
            QStringLiteral("Hall"), 4 },
    };
    // Keeps every frame alive until the comparison at the end. If a frame were released early, a
    // later one could be allocated at the same address and seem to be shared.
    QList<QByteArray> written;
    for (const Member& member : members) {
        SCOPED_TRACE(member.name);
        const UserToRoomRelation relation(member.userId, form.room.roomId(), member.properties);
        const QJsonObject room = roomToJson(form.room, relation, member.displayName, member.unread, form.last);
        // Reset for each member, so a frame that is handed out again must still report its size.
        qsizetype roomBytes = 0;
        written.append(frames.frameFor(relation, member.displayName, member.unread, &roomBytes));
        EXPECT_EQ(written.last(),
            JsonEvent(JsonEventType::RoomUpdated, QJsonObject { { QStringLiteral("room"), room } }).toJsonUtf8());
        EXPECT_GE(roomBytes, QJsonDocument(room).toJson(QJsonDocument::Compact).size());
    }
    const QList<qsizetype> sharingTheFirst { 1, 6 };
    for (qsizetype i = 1; i < written.size(); ++i) {
        // Compares addresses, not contents: QByteArray copies share one buffer until one is
        // modified, so equal pointers mean that the frame was not built again. Equal contents in
        // two buffers would fail for rows 1 and 6.
        EXPECT_EQ(written.at(i).constData() == written.at(0).constData(), sharingTheFirst.contains(i)) << i;
    }
}

TEST(WebApiRecordsTest, UserForm)
{
    // The third argument, "hash", must not appear in the form; comparing the complete text below
    // ensures that. With default properties the display name equals the user name.
    const User user(
        5, QStringLiteral("jdoe"), QStringLiteral("hash"), UserStatus::Suspended, true, UserProperties(), 30, 40);
    EXPECT_EQ(QJsonDocument(userToJson(user)).toJson(QJsonDocument::Compact),
        R"({"createdUtc":30,"displayName":"jdoe","isAdmin":true,"lastModifiedUtc":40,"status":"Suspended",)"
        R"("userId":5,"userName":"jdoe"})");
}

// A malformed cookie is a client's mistake, and nearly a live credential: it is logged as a
// warning that never shows its value.
TEST(WebApiRecordsTest, SessionCookieIsReadFromTheFirstCookieOfItsNameAsHex)
{
    struct Row {
        const char* cookieHeader;
        QByteArray userSessionId;
        QStringList warningLines;
    };
    // Both lines are expected, in this order, and are matched as prefixes, so what follows them
    // may vary.
    const QStringList malformed { "Wrong hexEncoded arg:",
        "Cannot parse userSessionIdHex: a malformed session cookie" };
    // Hex digits are taken in either case, and the first cookie of the name wins. An odd number of
    // digits or a character that is not hex gives an empty id and the warnings. An empty value, a
    // name in other letter case and an empty header give an empty id too, but silently, since
    // there is nothing malformed in them.
    const Row rows[] = {
        { "PelgarUserSessionId=0A0b", QByteArray::fromHex("0a0b"), {} },
        { "other=1; PelgarUserSessionId=ff; PelgarUserSessionId=00", QByteArray::fromHex("ff"), {} },
        { "PelgarUserSessionId=abc", {}, malformed },
        { "PelgarUserSessionId=zz", {}, malformed },
        { "PelgarUserSessionId=5ec2e75e55101d5ec2e75e55101dz", {}, malformed },
        { "PelgarUserSessionId=", {}, {} },
        { "pelgarusersessionid=0a", {}, {} },
        { "", {}, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cookieHeader);
        HttpHeaders headers;
        headers.set(QStringLiteral("Cookie"), QString::fromLatin1(row.cookieHeader));
        const HttpRequest request(nullptr, HttpRequest::Get, QStringLiteral("/api/v1/status"), headers, {}, {});
        // A new capture for each row keeps its lines apart from those of the rows before.
        LogCapture log;
        EXPECT_EQ(PelgarUserSessionIdCookie::getFrom(&request).userSessionId(), row.userSessionId);
        // Every captured line has to be a warning, so a message at another level fails here even
        // when the warnings themselves are right.
        EXPECT_EQ(log.texts(QtWarningMsg).size(), log.count()) << log.texts().join('|').toStdString();
        const QStringList warnings = log.texts(QtWarningMsg);
        // Must stop on a mismatch, because the loop below uses the index of a warning to look up
        // its expected line.
        ASSERT_EQ(warnings.size(), row.warningLines.size()) << warnings.join('|').toStdString();
        for (qsizetype i = 0; i < warnings.size(); ++i) {
            EXPECT_TRUE(warnings.at(i).startsWith(row.warningLines.at(i))) << warnings.at(i).toStdString();
        }
        // Takes what follows the last equals sign: "PelgarUserSessionId=abc" gives "abc".
        const QString value = QString::fromLatin1(row.cookieHeader).section(QLatin1Char('='), -1);
        // The check for an empty value is needed because every string contains the empty string,
        // which would fail the rows that have no value.
        EXPECT_TRUE(value.isEmpty() || !warnings.join('|').contains(value)) << warnings.join('|').toStdString();
    }
}

// Any client can send a malformed cookie with every request: its lines come at most once a second.
TEST(WebApiRecordsTest, MalformedSessionCookiesAreLoggedAtMostOnceASecond)
{
    HttpHeaders headers;
    headers.set(QStringLiteral("Cookie"), QStringLiteral("PelgarUserSessionId=zz"));
    const HttpRequest request(nullptr, HttpRequest::Get, QStringLiteral("/api/v1/status"), headers, {}, {});
    LogCapture log;
    QElapsedTimer clock;
    // Started before the first request, so the measured time is never shorter than the span in
    // which lines were logged.
    clock.start();
    constexpr int kRequests = 1000;
    for (int i = 0; i < kRequests; ++i) {
        // The limit applies to the log alone: each request still gets an empty id, whether or not
        // its line was written.
        EXPECT_TRUE(PelgarUserSessionIdCookie::getFrom(&request).userSessionId().isEmpty());
    }
    const qint64 seconds = clock.elapsed() / 1000;
    // A malformed cookie logs two different lines, so only one kind is counted.
    const QStringList lines = log.texts(QtWarningMsg).filter(QStringLiteral("a malformed session cookie"));
    EXPECT_GE(lines.size(), 1);
    // The first line may come at once, hence the one extra: a run of 0.4 seconds allows one line,
    // a run of 2.3 seconds allows three.
    EXPECT_LE(lines.size(), seconds + 1) << lines.join('\n').toStdString();
}

TEST(WebApiRecordsTest, SessionCookieIsWrittenAsAStrictSecureSessionCookieOfTheApiPath)
{
    // The empty id must give the full header with nothing after the equals sign, which getFrom
    // reads back as an empty id without a warning.
    for (const QByteArray& id : { QByteArray::fromHex("0a0bff"), QByteArray() }) {
        HttpResponse response;
        PelgarUserSessionIdCookie(id).writeTo(&response);
        // The whole value is compared, so an added Expires or Max-Age would fail; without them a
        // browser drops the cookie when its session ends.
        EXPECT_EQ(response.headers().value(QStringLiteral("Set-Cookie")),
            "PelgarUserSessionId=" + QString::fromLatin1(id.toHex())
                + ";Path=/api/v1;Secure;HttpOnly;SameSite=Strict;");
    }
}
