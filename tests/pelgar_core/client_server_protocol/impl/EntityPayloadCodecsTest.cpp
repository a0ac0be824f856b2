/*
 * Checks the serializers of messages, attachments, server health, users, rooms, pictures and
 * session descriptions against bytes built by hand, item by item. A table of cases feeds one input
 * to one serializer and compares the text of the value read, the lines logged and the bytes
 * written back. The items helpers build the input and the text helpers the expected text from the
 * same sample values, so a value changed in one must change in the other. The tests after the
 * table cover what it cannot show: null records, the password hash, the size cap, the largest
 * message and the source of log lines.
 */
#include "AttachmentSerializer.h"
#include "RoomSerializer.h"
#include "ServerHealthSerializer.h"
#include "TextMessageSerializer.h"
#include "UserPictureSerializer.h"
#include "UserSerializer.h"
#include "UserSessionInfoSerializer.h"
#include "UserToImportSerializer.h"

#include "ArgList.h"
#include "TextMessageUserReactions.h"
#include "UserValueBounds.h"

#include "CodecTesting.h"
#include "HandBuiltItems.h"

#include <limits>

namespace entity_payload_codecs_test {

using namespace client_server_protocol;
using namespace client_server_protocol_impl;
using namespace hand_built_items;
using codec_testing::Case;
using codec_testing::run;

namespace {

// The capped writer with no cap, as the responses that send whole sets use it.
struct UncappedTextMessages {
    static bool fromByteArray(const QByteArray& bytes, TextMessageSet* set)
    {
        return TextMessageSerializer::fromByteArray(bytes, set);
    }
    static QByteArray toByteArray(const TextMessageSet& set)
    {
        // No set in the table comes near the largest int, so nothing is cut and the bytes written
        // back stand for the whole set.
        return TextMessageSerializer::toByteArray(set, std::numeric_limits<int>::max());
    }
};

// Each reader ties a serializer to the value type it reads, which tells a single record from a
// collection. They all fit the same field of Case, so one table can mix the codecs. Text message
// sets go through the adapter above, because a case has no field for a cap.
const auto readTextMessage = run<TextMessageSerializer, TextMessage>;
const auto readTextMessages = run<UncappedTextMessages, TextMessageSet>;
const auto readAttachment = run<AttachmentSerializer, Attachment>;
const auto readAttachments = run<AttachmentSerializer, AttachmentSet>;
const auto readServerHealth = run<ServerHealthSerializer, PelgarServerHealth>;
const auto readUserToImport = run<UserToImportSerializer, UserToImport>;
const auto readUsersToImport = run<UserToImportSerializer, QList<UserToImport>>;
const auto readSessionInfo = run<UserSessionInfoSerializer, UserSessionInfo>;
const auto readSessionInfos = run<UserSessionInfoSerializer, UserSessionInfoList>;
const auto readUser = run<UserSerializer, User>;
const auto readUsers = run<UserSerializer, QList<User>>;
const auto readRoom = run<RoomSerializer, Room>;
const auto readRooms = run<RoomSerializer, RoomSet>;
const auto readUserPicture = run<UserPictureSerializer, UserPicture>;

// One byte that ArgList refuses to parse, so reading fails before it looks at an item. Empty input
// is a different matter: it is a valid list of no items, which the null cases read without an
// error.
const QByteArray kNotAList = QByteArray::fromHex("ff");
// The inner quotes belong to the expected line, since QDebug puts quotes around the strings it
// prints.
const QString kNoList = QStringLiteral("\"Cannot create ArgList from QByteArray\"");

// Builds ten items, at indexes 0 to 9. An Int64 item takes nine bytes, one for its type and eight
// for its value, so chopping nine bytes removes just the last time and reading fails at index 9.
// The type is a raw number so that a case can send one that is not defined: 5 is logged, read as
// Regular and written back as 0.
QByteArray textMessageItems(qint64 id, qint16 type = 256)
{
    return int64(id) + int64(3) + int64(5) + int64(0) + int16(type) + int8(3) + string(QStringLiteral("hi"))
        + byteArray(TextMessageProperties().toByteArray()) + int64(1000) + int64(2000);
}
// The default type must match the one in textMessageItems, where 256 is the wire value of Issue.
// The text comes from TextMessage's own toString, so a case checks the values that were read and
// not the wording of the printout.
QString textMessageText(qint64 id, TextMessageType type = TextMessageType::Issue)
{
    return TextMessage(
        id, 3, 5, 0, type, TextMarkupType::TextMarkdown, QStringLiteral("hi"), TextMessageProperties(), 1000, 2000)
        .toString();
}

// The state is a raw number for the same reason as the type above: 15 stands for
// ReadyForDownloadFromServerToClient, while the undefined 6 is read as Initial and so goes back
// out as 1. The size, 12, is the item at index 5, which one case swaps for a String to show that
// the item's type has to match.
QByteArray attachmentItems(qint64 id, qint8 state = 15)
{
    return int64(id) + int64(7) + int64(5) + int8(state) + string(QStringLiteral("a.txt")) + int64(12)
        + byteArray("\x01\x02") + byteArray(AttachmentProperties().toByteArray()) + int64(1000) + int64(2000);
}
QString attachmentText(qint64 id, AttachmentState state = AttachmentState::ReadyForDownloadFromServerToClient)
{
    return Attachment(id, 7, 5, state, QStringLiteral("a.txt"), 12, "\x01\x02", AttachmentProperties(), 1000, 2000)
        .toString();
}

// Fifteen items: eight Int64, three Double and four Int32. All the values differ, so two fields
// read in the wrong order would show in the text. The three fractions are exact in binary and
// survive the round trip unchanged. The last Int32 is five bytes long, which is what the case with
// an Int64 rate chops off before it appends its own item.
const QByteArray kHealthItems = int64(1) + int64(2) + int64(3) + int64(4) + int64(5) + int64(6) + int64(7) + int64(8)
    + float64(12.5) + float64(3.25) + float64(1.5) + int32(100) + int32(200) + int32(300) + int32(400);
const QString kHealthText = PelgarServerHealth(1, 2, 3, 4, 5, 6, 7, 8, 12.5, 3.25, 1.5, 100, 200, 300, 400).toString();

// The room ids are written as given, with their order and repeats, so that a case can send 5, 3, 3
// and expect 3, 5 back. The closing list with its single id takes thirteen bytes; chopping that
// many removes the whole item, and the user is then refused without a log line.
QByteArray userToImportItems(const QString& name, const QList<qint64>& roomIds)
{
    return string(name) + string(QStringLiteral("pw")) + int8(1) + boolean(true)
        + byteArray(UserProperties().toByteArray()) + int64List(roomIds) + int64List({ 9 });
}
// Spelled out by hand, unlike the other text helpers, which shows that the password is printed
// only as its length. The room ids come in as finished text because the value read holds them
// sorted and without repeats, so they can differ from the list that was sent.
QString userToImportText(const QString& name, const QString& roomIds)
{
    // The arg overload with several strings replaces all the markers in one pass, so a percent
    // sign inside an inserted text is not taken for a marker.
    return QStringLiteral("UserToImport[userName=%1, password.length()=2, status.name()=Suspended, isAdmin=true, "
                          "properties=%2, roomIds=%3, moderatedRoomIds={9}]")
        .arg(name, UserProperties().toString(), roomIds);
}

// The byte that fills the hash tells two descriptions apart. The list case sends 0x0b before 0x0a
// and expects that order back, which a sorting reader would turn round.
QByteArray sessionInfoItems(char hashByte)
{
    // The address must be a UInt32 item. The same number sent as an Int32 is refused at index 2,
    // because an item is matched by its type and not converted.
    return byteArray(QByteArray(16, hashByte)) + int64(1000) + uint32(0x7f000001) + int8(4);
}

// The hash is a parameter so that the same user can be sent with a hash or with a cleared one;
// both forms must be written back byte for byte. The id fills the first nine bytes, which the Bool
// id case cuts off with mid(9) to put its own item there.
QByteArray userItems(qint64 id, const QString& passwordHash)
{
    return int64(id) + string(QStringLiteral("kim")) + string(passwordHash) + int8(0) + boolean(false)
        + byteArray(UserProperties().toByteArray()) + int64(1000) + int64(2000);
}
// Takes no hash, because User prints the same text with or without one. A hash lost in reading
// would therefore show only in the bytes written back, not in this text.
QString userText(qint64 id)
{
    return User(id, QStringLiteral("kim"), QString(), UserStatus::Active, false, UserProperties(), 1000, 2000)
        .toString();
}

// The Int8 1 is the wire value of RoomType::Public. A room set sent as 5, 1 is read and written as
// 1, 5, since it is ordered by id, whereas a list of users sent as 8, 2 stays 8, 2.
QByteArray roomItems(qint64 id)
{
    return int64(id) + int8(1) + string(QStringLiteral("team")) + byteArray(RoomProperties().toByteArray())
        + int64(1000) + int64(2000);
}
QString roomText(qint64 id)
{
    return Room(id, RoomType::Public, QStringLiteral("team"), RoomProperties(), 1000, 2000).toString();
}

// The properties are raw bytes so that a case can send ones that mean nothing. The two bytes ff ff
// are accepted without a log line and written back as an empty item, so the item must be present
// but its content is dropped.
QByteArray pictureItems(const QByteArray& properties)
{
    // The two times at the end take eighteen bytes together. With both chopped off, the picture
    // still has items 0 to 2 and reading fails at index 3.
    return int64(3) + byteArray("JFIF") + byteArray(properties) + int64(1000) + int64(2000);
}

} // namespace

class EntityPayloadCodecTest : public testing::TestWithParam<Case> { };

TEST_P(EntityPayloadCodecTest, ReadsPrintsAndWritesBack)
{
    codec_testing::check(GetParam());
}

// After the input, a case gives the expected text, the expected log lines and the bytes to be
// written back. An empty text in braces marks input that must be refused. The last field is given
// where the output differs from the input, as for a message with an item more, whose extra Int8 is
// dropped. The users to import that are no list need an explicit empty QByteArray there: the input
// is one byte, but the list read from it is empty and writes nothing.
INSTANTIATE_TEST_SUITE_P(EntityPayloadCodecs, EntityPayloadCodecTest,
    testing::Values(
        // Text messages.
        Case { "text message", readTextMessage, textMessageItems(7), textMessageText(7) },
        Case { "text message with an item more", readTextMessage, textMessageItems(7) + int8(1), textMessageText(7), {},
            textMessageItems(7) },
        Case { "text message of nine items", readTextMessage, textMessageItems(7).chopped(9), {},
            { "\"Cannot read qint64 by index 9\"" } },
        Case { "text message of an undefined type", readTextMessage, textMessageItems(7, 5),
            textMessageText(7, TextMessageType::Regular), { "Unexpected value: 5" }, textMessageItems(7, 0) },
        Case { "null text message", readTextMessage, {}, QStringLiteral("TextMessage[Null]") },
        Case { "text message that is no list", readTextMessage, kNotAList, {}, { kNoList } },
        Case { "text message set, sorted by id", readTextMessages,
            byteArray(textMessageItems(9)) + byteArray(textMessageItems(7)),
            "TextMessageSet[" + textMessageText(7) + ", " + textMessageText(9) + "]", {},
            byteArray(textMessageItems(7)) + byteArray(textMessageItems(9)) },
        Case { "text message set holding the null message", readTextMessages, byteArray({}),
            QStringLiteral("TextMessageSet[TextMessage[Null]]") },
        Case { "empty text message set", readTextMessages, {}, QStringLiteral("TextMessageSet[]") },
        Case { "text message set with an Int64 item", readTextMessages, byteArray(textMessageItems(7)) + int64(9), {},
            { "\"Cannot read QByteArray by index 1\"" } },
        Case { "text message set with a broken message", readTextMessages, byteArray(int64(9)), {},
            { "\"Cannot read qint64 by index 1\"" } },
        Case { "text message set that is no list", readTextMessages, kNotAList, {}, { kNoList } },
        // Attachments.
        Case { "attachment", readAttachment, attachmentItems(4), attachmentText(4) },
        Case { "attachment of an undefined state", readAttachment, attachmentItems(4, 6),
            attachmentText(4, AttachmentState::Initial), { "Unexpected intValue: 6" }, attachmentItems(4, 1) },
        Case { "attachment with a String size", readAttachment,
            attachmentItems(4).replace(int64(12), string(QStringLiteral("12"))), {},
            { "\"Cannot read qint64 by index 5\"" } },
        Case { "null attachment", readAttachment, {}, QStringLiteral("Attachment[Null]") },
        Case { "attachment set", readAttachments, byteArray(attachmentItems(6)) + byteArray(attachmentItems(4)),
            "AttachmentSet[" + attachmentText(4) + ", " + attachmentText(6) + "]", {},
            byteArray(attachmentItems(4)) + byteArray(attachmentItems(6)) },
        // Server health: never empty.
        Case { "server health", readServerHealth, kHealthItems, kHealthText },
        Case { "server health with an item more", readServerHealth, kHealthItems + int8(1), kHealthText, {},
            kHealthItems },
        Case { "server health of no items", readServerHealth, {}, {}, { "Wrong args: \"ArgList[]\"" } },
        Case { "server health with an Int64 rate", readServerHealth, kHealthItems.chopped(5) + int64(400), {},
            { "Wrong args: \"ArgList[Int64:1, Int64:2, Int64:3, Int64:4, Int64:5, Int64:6, Int64:7, Int64:8, "
              "Double:12.5, Double:3.25, Double:1.5, Int32:100, Int32:200, Int32:300, Int64:400]\"" } },
        Case { "server health that is no list", readServerHealth, kNotAList, {}, { "Cannot create args" } },
        // Users to import: silent, and lenient as a list.
        Case { "user to import, its room ids as a set", readUserToImport,
            userToImportItems(QStringLiteral("kim"), { 5, 3, 3 }),
            userToImportText(QStringLiteral("kim"), QStringLiteral("{3,5}")), {},
            userToImportItems(QStringLiteral("kim"), { 3, 5 }) },
        Case { "user to import without the moderated rooms", readUserToImport,
            userToImportItems(QStringLiteral("kim"), {}).chopped(13), {} },
        Case { "user to import that is no list", readUserToImport, kNotAList, {} },
        Case { "null user to import", readUserToImport, {}, QStringLiteral("UserToImport[Null]") },
        Case { "users to import", readUsersToImport,
            byteArray(userToImportItems(QStringLiteral("b"), {}))
                + byteArray(userToImportItems(QStringLiteral("a"), {})),
            "{" + userToImportText(QStringLiteral("b"), QStringLiteral("{}")) + ", "
                + userToImportText(QStringLiteral("a"), QStringLiteral("{}")) + "}" },
        Case {
            "users to import that are no list", readUsersToImport, kNotAList, QStringLiteral("{}"), {}, QByteArray() },
        Case { "users to import ended by an Int64 item", readUsersToImport,
            byteArray(userToImportItems(QStringLiteral("a"), {})) + int64(7) + byteArray({}),
            "{" + userToImportText(QStringLiteral("a"), QStringLiteral("{}")) + ", UserToImport[Null]}", {},
            byteArray(userToImportItems(QStringLiteral("a"), {})) + byteArray({}) },
        Case { "users to import with a broken user", readUsersToImport, byteArray(int64(7)), {} },
        // Session descriptions keep their order.
        Case { "session description", readSessionInfo, sessionInfoItems('\x0a'),
            UserSessionInfo(QByteArray(16, '\x0a'), 1000, 0x7f000001, ClientType::Android).toString() },
        Case { "session description with a signed address", readSessionInfo,
            sessionInfoItems('\x0a').replace(uint32(0x7f000001), int32(0x7f000001)), {},
            { "\"Cannot read quint32 by index 2\"" } },
        Case { "session descriptions", readSessionInfos,
            byteArray(sessionInfoItems('\x0b')) + byteArray(sessionInfoItems('\x0a')),
            "{" + UserSessionInfo(QByteArray(16, '\x0b'), 1000, 0x7f000001, ClientType::Android).toString() + ", "
                + UserSessionInfo(QByteArray(16, '\x0a'), 1000, 0x7f000001, ClientType::Android).toString() + "}" },
        // Users: the password hash travels as given.
        Case { "user", readUser, userItems(8, QStringLiteral("5baa61e4")), userText(8) },
        Case { "user with a cleared hash", readUser, userItems(8, QString()), userText(8) },
        Case { "users, in their order", readUsers,
            byteArray(userItems(8, QString())) + byteArray(userItems(2, QString())),
            "{" + userText(8) + ", " + userText(2) + "}" },
        Case { "user with a Bool id", readUser, boolean(true) + userItems(8, QString()).mid(9), {},
            { "\"Cannot read qint64 by index 0\"" } },
        // Rooms.
        Case { "room", readRoom, roomItems(5), roomText(5) },
        Case { "room set", readRooms, byteArray(roomItems(5)) + byteArray(roomItems(1)),
            "RoomSet[" + roomText(1) + ", " + roomText(5) + "]", {},
            byteArray(roomItems(1)) + byteArray(roomItems(5)) },
        Case { "null room", readRoom, {}, QStringLiteral("Room[Null]") },
        // User pictures: the properties item is there but says nothing.
        Case { "user picture", readUserPicture, pictureItems({}),
            UserPicture(3, "JFIF", UserPictureProperties(), 1000, 2000).toString() },
        Case { "user picture with odd properties", readUserPicture, pictureItems("\xff\xff"),
            UserPicture(3, "JFIF", UserPictureProperties(), 1000, 2000).toString(), {}, pictureItems({}) },
        Case { "user picture without its times", readUserPicture, pictureItems({}).chopped(18), {},
            { "\"Cannot read qint64 by index 3\"" } },
        Case { "null user picture", readUserPicture, {}, QStringLiteral("UserPicture[Null]") }));

// Null records write nothing, except the server-health sample, which always has its values.
TEST(EntityPayloadCodecsTest, NullRecordsWriteNothingButServerHealth)
{
    // This is the reverse of the null cases in the table, where empty bytes are read as the null
    // record.
    EXPECT_TRUE(TextMessageSerializer::toByteArray(TextMessage()).isEmpty());
    EXPECT_TRUE(AttachmentSerializer::toByteArray(Attachment()).isEmpty());
    EXPECT_TRUE(UserSerializer::toByteArray(User()).isEmpty());
    EXPECT_TRUE(RoomSerializer::toByteArray(Room()).isEmpty());
    EXPECT_TRUE(UserPictureSerializer::toByteArray(UserPicture()).isEmpty());
    EXPECT_TRUE(UserSessionInfoSerializer::toByteArray(UserSessionInfo()).isEmpty());
    EXPECT_TRUE(UserToImportSerializer::toByteArray(UserToImport()).isEmpty());

    // The same fifteen items as in kHealthItems, all zero. The count and the types must follow
    // that layout, or the reading below fails.
    const QByteArray zeros = int64(0) + int64(0) + int64(0) + int64(0) + int64(0) + int64(0) + int64(0) + int64(0)
        + float64(0) + float64(0) + float64(0) + int32(0) + int32(0) + int32(0) + int32(0);
    EXPECT_EQ(ServerHealthSerializer::toByteArray(PelgarServerHealth()), zeros);
    PelgarServerHealth health;
    ASSERT_TRUE(ServerHealthSerializer::fromByteArray(zeros, &health));
    // Zeros on the wire are a real sample and not a missing one. Empty bytes cannot stand for a
    // missing one either, since the table shows them refused.
    EXPECT_FALSE(health.isNull());
}

// The user codec sends the hash it is given; the senders clear it.
TEST(EntityPayloadCodecsTest, UserKeepsThePasswordHashItIsGiven)
{
    User user;
    ASSERT_TRUE(UserSerializer::fromByteArray(userItems(8, QStringLiteral("5baa61e4")), &user));
    // The accessor is needed here because the printed text of a user does not show its hash.
    EXPECT_EQ(user.passwordHash(), QStringLiteral("5baa61e4"));
    EXPECT_EQ(UserSerializer::toByteArray(user), userItems(8, QStringLiteral("5baa61e4")));
}

// The set writer stops before the message that would take it past the cap, so the messages
// left out are always the highest ids.
TEST(EntityPayloadCodecsTest, CappedSetWriterCutsBeforeTheCap)
{
    // The ids are fixed-width items, so the three wrapped messages are equally long. With that
    // length as n, a cap of 3n keeps all three, 3n - 1 keeps two and n - 1 keeps none: the cap
    // itself may be reached, and a message is never cut in the middle.
    const QByteArray first = byteArray(textMessageItems(1));
    const QByteArray second = byteArray(textMessageItems(2));
    const QByteArray third = byteArray(textMessageItems(3));
    TextMessageSet set;
    // The messages arrive as 3, 1, 2, but the set holds them by id, so the writer starts with 1
    // and drops 3 first.
    ASSERT_TRUE(TextMessageSerializer::fromByteArray(third + first + second, &set));

    const struct {
        int maxByteCount;
        QByteArray bytes;
        int count;
    } cases[] = {
        { std::numeric_limits<int>::max(), first + second + third, 3 },
        { 7549747, first + second + third, 3 },
        { int(first.size() + second.size() + third.size()), first + second + third, 3 },
        { int(first.size() + second.size() + third.size()) - 1, first + second, 2 },
        { int(first.size() + second.size()), first + second, 2 },
        { int(first.size()), first, 1 },
        { int(first.size()) - 1, QByteArray(), 0 },
        { 0, QByteArray(), 0 },
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so a writer that left the count alone would fail
        // even where the count is 0.
        int count = -1;
        const QByteArray bytes = TextMessageSerializer::toByteArray(set, c.maxByteCount, &count);
        EXPECT_EQ(bytes, c.bytes) << c.maxByteCount;
        EXPECT_EQ(count, c.count) << c.maxByteCount;
        // The count is optional, and leaving it out must not change the bytes.
        EXPECT_EQ(TextMessageSerializer::toByteArray(set, c.maxByteCount), c.bytes);
        TextMessageSet back;
        // What a cap leaves must still be a complete list that can be read, down to the empty
        // output, which reads as an empty set.
        ASSERT_TRUE(TextMessageSerializer::fromByteArray(bytes, &back));
        EXPECT_EQ(back.size(), c.count);
    }
}

// A message at every bound of what users put in it (the longest text, its assignees, reactions of
// every kind, attachments of the longest names and checksums), each character three bytes on the
// wire, with its attachments in a page: less than half of what a page carries.
TEST(EntityPayloadCodecsTest, TheLargestMessageOfEveryBoundTakesLessThanHalfAPage)
{
    namespace bounds = user_value_bounds;
    // The euro sign takes three bytes in UTF-8, the most that a single QChar can need.
    const auto text = [](qsizetype length) { return QString(length, QChar(0x20AC)); };
    TextMessageProperties properties;
    QList<qint64> assignees;
    for (qint64 userId = 0; userId < bounds::kMaxIssueAssignees; ++userId) {
        assignees.append(userId);
    }
    properties.setIssueAssignees(assignees);
    TextMessageUserReactions reactions;
    for (qsizetype i = 0; i < bounds::kMaxReactionsPerMessage; ++i) {
        // Spreads the reactions over the allowed number of different texts, going round them in
        // turn, so that both bounds are reached together.
        const qsizetype group = i % bounds::kMaxReactionTextsPerMessage;
        // The last four characters are a number that makes the text of each group distinct, 1000
        // for group 0 and 1001 for group 1, while the length stays at the bound.
        reactions.add(UserReaction(text(bounds::kMaxReactionLength - 4) + QString::number(1000 + group), i, 1000));
    }
    reactions.normalize();
    properties.setTextMessageUserReactions(reactions);
    const TextMessage message(1, 2, 3, 0, TextMessageType::Issue, TextMarkupType::TextPlain,
        text(bounds::kMaxTextMessageLength), properties, 1000, 2000);
    // Makes sure that the message really carries its full number of reaction groups. If some had
    // been merged or dropped, the size measured below would be too small to prove anything.
    ASSERT_EQ(message.properties().textMessageUserReactions().groups().size(), bounds::kMaxReactionTextsPerMessage);
    // Each record with the allowance for its item header that a page counts.
    qint64 bytes = TextMessageSerializer::toByteArray(message).size() + 16;
    for (qint64 id = 1; id <= bounds::kMaxAttachmentsPerMessage; ++id) {
        // The size of 1 << 30 adds nothing to the count, because it is written as a fixed-width
        // Int64; the name and the checksum are what make the record long.
        bytes += AttachmentSerializer::toByteArray(
                     Attachment(id, 1, 3, AttachmentState::Initial, text(bounds::kMaxShortTextLength), 1 << 30,
                         QByteArray(bounds::kMaxAttachmentChecksumBytes, 'x'), AttachmentProperties(), 1000, 2000))
                     .size()
            + 16;
    }
    EXPECT_LT(bytes, 7549747 / 2);
}

// Each codec logs from its own source, also for the elements of a collection.
TEST(EntityPayloadCodecsTest, FailuresAreLoggedWhereTheCodecIs)
{
    // Has to exist before the first reading, as the entries are compared by their position.
    LogCapture log;
    TextMessageSet textMessages;
    // The inner list has a single item, so the message reader fails at its index 1. The set reader
    // returns false without adding a line of its own, which is why three failures make exactly
    // three entries.
    EXPECT_FALSE(TextMessageSerializer::fromByteArray(byteArray(int64(1)), &textMessages));
    PelgarServerHealth health;
    EXPECT_FALSE(ServerHealthSerializer::fromByteArray(QByteArray(), &health));
    Room room;
    EXPECT_FALSE(RoomSerializer::fromByteArray(kNotAList, &room));
    const QList<LogCapture::Entry> entries = log.entries();
    // Stops the test here on a wrong count, before at() is called with an index out of range.
    ASSERT_EQ(entries.size(), 3);
    // Only the end of the path is compared, since what comes before it depends on where the
    // program was built.
    EXPECT_TRUE(entries.at(0).file.endsWith(QLatin1String("TextMessageSerializer.cpp")))
        << entries.at(0).file.toStdString();
    EXPECT_TRUE(entries.at(0).function.contains(QLatin1String("TextMessageSerializer::fromByteArray")));
    EXPECT_TRUE(entries.at(1).file.endsWith(QLatin1String("ServerHealthSerializer.cpp")))
        << entries.at(1).file.toStdString();
    EXPECT_TRUE(entries.at(2).file.endsWith(QLatin1String("RoomSerializer.cpp"))) << entries.at(2).file.toStdString();
}

} // namespace entity_payload_codecs_test
