/*
 * Pins the names of the event types and the text form of the event classes. The first tests walk
 * the type's numeric values and compare the names with a fixed list, then go one step past its
 * end. The rest is one parameterized test: each case pairs a function that builds an event and
 * returns its text with the expected string. The record constants below are shared by these cases,
 * and their own text forms are reused to build the expected strings.
 */
#include "AttachmentCreatedEngineEvent.h"
#include "AttachmentDeletedEngineEvent.h"
#include "AttachmentDownloadTaskCreatedEngineEvent.h"
#include "AttachmentDownloadTaskDeletedEngineEvent.h"
#include "AttachmentDownloadTaskUpdatedEngineEvent.h"
#include "AttachmentUpdatedEngineEvent.h"
#include "AttachmentUploadTaskCreatedEngineEvent.h"
#include "AttachmentUploadTaskDeletedEngineEvent.h"
#include "AttachmentUploadTaskUpdatedEngineEvent.h"
#include "ChatHistoryClearedEngineEvent.h"
#include "LocalDataItemCreatedEngineEvent.h"
#include "LocalDataItemDeletedEngineEvent.h"
#include "LogCapture.h"
#include "PushNotificationOptions.h"
#include "RoomCreatedEngineEvent.h"
#include "RoomDeletedEngineEvent.h"
#include "RoomUpdatedEngineEvent.h"
#include "ServerPropertyChangedEngineEvent.h"
#include "TestPrinters.h"
#include "TextMessageDeletedEngineEvent.h"
#include "TextMessagesCreatedEngineEvent.h"
#include "TextMessagesMarkedAsReadEngineEvent.h"
#include "TextMessagesUpdatedEngineEvent.h"
#include "UserCreatedEngineEvent.h"
#include "UserDeletedEngineEvent.h"
#include "UserPictureChangedEngineEvent.h"
#include "UserPictureDeletedEngineEvent.h"
#include "UserToRoomRelationCreatedEngineEvent.h"
#include "UserToRoomRelationDeletedEngineEvent.h"
#include "UserToRoomRelationUpdatedEngineEvent.h"
#include "UserUpdatedEngineEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

TEST(EngineEventTypeTest, NamesFollowTheValues)
{
    // The position in this list is the numeric value: UserCreatedEngineEvent is 0 and
    // TextMessagesMarkedAsReadEngineEvent, the last, is 29. A type inserted in the middle shifts
    // all the later ones, so the order here must follow the order of the values, not the subject
    // of the events.
    const QStringList expected = { "UserCreatedEngineEvent", "UserUpdatedEngineEvent", "UserDeletedEngineEvent",
        "UserPictureCreatedEngineEvent", "UserPictureChangedEngineEvent", "UserPictureDeletedEngineEvent",
        "RoomCreatedEngineEvent", "RoomUpdatedEngineEvent", "RoomDeletedEngineEvent", "ChatHistoryClearedEngineEvent",
        "UserToRoomRelationCreatedEngineEvent", "UserToRoomRelationUpdatedEngineEvent",
        "UserToRoomRelationDeletedEngineEvent", "TextMessagesCreatedEngineEvent", "TextMessagesUpdatedEngineEvent",
        "TextMessageDeletedEngineEvent", "AttachmentCreatedEngineEvent", "AttachmentUpdatedEngineEvent",
        "AttachmentDeletedEngineEvent", "AttachmentUploadTaskCreatedEngineEvent",
        "AttachmentUploadTaskUpdatedEngineEvent", "AttachmentUploadTaskDeletedEngineEvent",
        "AttachmentDownloadTaskCreatedEngineEvent", "AttachmentDownloadTaskUpdatedEngineEvent",
        "AttachmentDownloadTaskDeletedEngineEvent", "LocalDataItemCreatedEngineEvent",
        "LocalDataItemUpdatedEngineEvent", "LocalDataItemDeletedEngineEvent", "ServerPropertyChangedEngineEvent",
        "TextMessagesMarkedAsReadEngineEvent" };
    QStringList names;
    // The bound is the length of the list above. When a value is added, the list, this bound and
    // the unknown value in the next test have to move together.
    for (int value = 0; value < 30; ++value) {
        // The number is first converted to the enumeration and then wrapped in the type class,
        // which lets the loop reach each value without naming it.
        names.append(EngineEventType(EngineEventType::Value(value)).name());
    }
    EXPECT_EQ(names, expected);
}

TEST(EngineEventTypeTest, AnUnknownValueIsNamedByItsNumberAndLogged)
{
    // The capture has to exist before the name is requested, since the log line is written during
    // that call.
    LogCapture log;
    // 30 is the first number after the last named value, so this also checks that the named range
    // ends at 29.
    EXPECT_EQ(EngineEventType(EngineEventType::Value(30)).name(), QStringLiteral("30"));
    // The whole list of critical lines is compared, so the unknown value must be logged exactly
    // once.
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected m_value: 30" });
}

// One case of the text form test. The text is held as a function, so the event is built and
// printed inside the running test and a failure there belongs to that case. The expected string is
// already complete when the case is created.
struct TextFormCase {
    std::function<QString()> text;
    QString expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// the case type. It makes the test output show the expected text instead of the raw bytes of the
// struct.
void PrintTo(const TextFormCase& testCase, std::ostream* os)
{
    *os << testCase.expected.toStdString();
}

// Carries no state of its own; it only gives the test access to the parameter.
class EngineEventTextFormTest : public ::testing::TestWithParam<TextFormCase> { };

TEST_P(EngineEventTextFormTest, FollowsTheRecordConvention)
{
    // The function is called here for the first time, so this is the point where the event of the
    // case is constructed.
    EXPECT_EQ(GetParam().text(), GetParam().expected);
}

// Attachment 5 of message 6 in room 7. The byte array is given its length of 2 explicitly, so its
// size does not depend on a terminating zero.
const Attachment kAttachment(5, 6, 7, AttachmentState::Initial, QStringLiteral("a.txt"), 3, QByteArray("\x01\x02", 2),
    AttachmentProperties(), 10, 11);
// The upload and the download task both use attachment id 5, the id of the attachment above, so
// the events that carry a task together with an attachment get a matching pair.
const AttachmentUploadTask kUploadTask(5, QStringLiteral("/up"), AttachmentUploadTaskState::Paused);
const AttachmentDownloadTask kDownloadTask(5, QStringLiteral("/down"), AttachmentDownloadTaskState::Completed);
const LocalDataItem kLocalDataItem(4, LocalDataItemDataType::Undefined, QByteArray("x"));
// Message 8 of user 1 in room 2. The cases wrap it in a set where the event expects several
// messages. Being at namespace scope, it can be used by the lambdas without a capture.
const TextMessage kTextMessage(8, 1, 2, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("hi"),
    TextMessageProperties(), 20, 21);

// Fields without a text form of their own are shown through the class's fields; the
// records are written with their own text forms.
INSTANTIATE_TEST_SUITE_P(AllClasses, EngineEventTextFormTest,
    ::testing::Values(TextFormCase { [] { return UserCreatedEngineEvent(42).toString(); }, "UserCreatedEngineEvent[]" },
        TextFormCase { [] { return UserUpdatedEngineEvent(User(), User()).toString(); }, "UserUpdatedEngineEvent[]" },
        TextFormCase { [] {
                          // The two lists are printed differently: the three attachment ids appear
                          // only as a size of 3, while the users are written out as {1,4,9}.
                          // Different attachment ids of the same number would therefore give the
                          // same text.
                          return UserDeletedEngineEvent(9, { 30, 31, 32 }, { 1, 4, 9 }).toString();
                      },
            "UserDeletedEngineEvent[m_userId=9, m_deletedAttachmentIds.size()=3, m_usersToNotify={1,4,9}]" },
        TextFormCase {
            [] { return UserPictureChangedEngineEvent(3).toString(); }, "UserPictureChangedEngineEvent[m_userId=3]" },
        TextFormCase {
            [] { return UserPictureDeletedEngineEvent(-3).toString(); }, "UserPictureDeletedEngineEvent[m_userId=-3]" },
        TextFormCase { [] { return RoomCreatedEngineEvent(2).toString(); }, "RoomCreatedEngineEvent[m_roomId=2]" },
        TextFormCase { [] { return RoomUpdatedEngineEvent(2).toString(); }, "RoomUpdatedEngineEvent[m_roomId=2]" },
        TextFormCase { [] { return RoomDeletedEngineEvent(2, {}, {}).toString(); },
            "RoomDeletedEngineEvent[m_roomId=2, m_deletedAttachmentIds.size()=0, m_usersToNotify={}]" },
        TextFormCase { [] { return ChatHistoryClearedEngineEvent(2, { 7 }, { 5 }).toString(); },
            "ChatHistoryClearedEngineEvent[m_roomId=2, m_deletedAttachmentIds.size()=1, m_usersToNotify={5}]" },
        TextFormCase { [] { return UserToRoomRelationCreatedEngineEvent(3, 7).toString(); },
            "UserToRoomRelationCreatedEngineEvent[m_userId=3, m_roomId=7]" },
        TextFormCase { [] { return UserToRoomRelationUpdatedEngineEvent(3, 7).toString(); },
            "UserToRoomRelationUpdatedEngineEvent[m_userId=3, m_roomId=7]" },
        TextFormCase { [] {
                          // The user who left the room, 3, is also among the users to notify, and
                          // the text shows the list as given, without leaving that user out.
                          return UserToRoomRelationDeletedEngineEvent(3, 7, { 3, 8 }).toString();
                      },
            "UserToRoomRelationDeletedEngineEvent[m_userId=3, m_roomId=7, m_usersToNotify={3,8}]" },
        TextFormCase { [] { return TextMessagesCreatedEngineEvent(TextMessageSet(kTextMessage), true).toString(); },
            "TextMessagesCreatedEngineEvent[m_textMessages=" + TextMessageSet(kTextMessage).toString()
                + ", m_isNewlyCreated=true]" },
        TextFormCase {
            [] { return TextMessagesUpdatedEngineEvent(TextMessageSet(kTextMessage), TextMessageSet()).toString(); },
            "TextMessagesUpdatedEngineEvent[m_textMessages=" + TextMessageSet(kTextMessage).toString()
                + ", m_oldTextMessages=TextMessageSet[]]" },
        TextFormCase {
            [] { return TextMessageDeletedEngineEvent(kTextMessage).toString(); }, "TextMessageDeletedEngineEvent[]" },
        TextFormCase {
            [] { return TextMessagesMarkedAsReadEngineEvent(4).toString(); }, "TextMessagesMarkedAsReadEngineEvent[]" },
        TextFormCase {
            [] { return AttachmentCreatedEngineEvent(kAttachment).toString(); }, "AttachmentCreatedEngineEvent[]" },
        TextFormCase { [] { return AttachmentUpdatedEngineEvent(kAttachment, kAttachment).toString(); },
            "AttachmentUpdatedEngineEvent[]" },
        TextFormCase { [] { return AttachmentDeletedEngineEvent(5, 6).toString(); }, "AttachmentDeletedEngineEvent[]" },
        TextFormCase { [] { return AttachmentUploadTaskCreatedEngineEvent(kUploadTask, kAttachment).toString(); },
            "AttachmentUploadTaskCreatedEngineEvent[m_attachmentUploadTask=" + kUploadTask.toString()
                + ", m_attachment=" + kAttachment.toString() + "]" },
        TextFormCase {
            [] { return AttachmentUploadTaskUpdatedEngineEvent(kUploadTask, AttachmentUploadTask()).toString(); },
            "AttachmentUploadTaskUpdatedEngineEvent[m_attachmentUploadTask=" + kUploadTask.toString()
                + ", m_oldAttachmentUploadTask=AttachmentUploadTask[Null]]" },
        TextFormCase { [] { return AttachmentUploadTaskDeletedEngineEvent(kUploadTask).toString(); },
            "AttachmentUploadTaskDeletedEngineEvent[m_deletedAttachmentUploadTask=" + kUploadTask.toString() + "]" },
        TextFormCase { [] { return AttachmentDownloadTaskCreatedEngineEvent(kDownloadTask, kAttachment).toString(); },
            "AttachmentDownloadTaskCreatedEngineEvent[m_attachmentDownloadTask=" + kDownloadTask.toString()
                + ", m_attachment=" + kAttachment.toString() + "]" },
        TextFormCase { [] { return AttachmentDownloadTaskUpdatedEngineEvent(kDownloadTask, kDownloadTask).toString(); },
            "AttachmentDownloadTaskUpdatedEngineEvent[m_attachmentDownloadTask=" + kDownloadTask.toString()
                + ", m_oldAttachmentDownloadTask=" + kDownloadTask.toString() + "]" },
        TextFormCase { [] { return AttachmentDownloadTaskDeletedEngineEvent(kDownloadTask).toString(); },
            "AttachmentDownloadTaskDeletedEngineEvent[m_deletedAttachmentDownloadTask=" + kDownloadTask.toString()
                + "]" },
        TextFormCase { [] { return LocalDataItemCreatedEngineEvent(kLocalDataItem).toString(); },
            "LocalDataItemCreatedEngineEvent[m_localDataItem=" + kLocalDataItem.toString() + "]" },
        TextFormCase { [] { return LocalDataItemDeletedEngineEvent(kLocalDataItem).toString(); },
            "LocalDataItemDeletedEngineEvent[m_localDataItem=" + kLocalDataItem.toString() + "]" },
        TextFormCase { [] {
                          // The old property is default constructed and is expected to print as
                          // ServerProperty[Null]. The new one is built a second time for the
                          // expected string, so this case checks the frame around the property and
                          // not the property's own format.
                          return ServerPropertyChangedEngineEvent(
                              ServerProperty::fromPushNotificationOptions(PushNotificationOptions(false)),
                              ServerProperty())
                              .toString();
                      },
            "ServerPropertyChangedEngineEvent[m_serverProperty="
                + ServerProperty::fromPushNotificationOptions(PushNotificationOptions(false)).toString()
                + ", m_oldServerProperty=ServerProperty[Null]]" }));

} // namespace
