// What a room shows all its readers alike, kept under the room's revision: after every kind of
// change, what is still served equals what a fresh read gives, and what a change leaves as it
// was stays kept.
#include "RoomRevisions.h"
#include "Attachment.h"
#include "AttachmentEngine.h"
#include "AttachmentSet.h"
#include "DiscussionChart.h"
#include "EngineDataFixture.h"
#include "KeptPerRoom.h"
#include "RoomEngine.h"
#include "TextMessageEngine.h"
#include "TextMessageSet.h"
#include "TimeRange.h"
#include "UserEngine.h"
#include "UserToRoomRelationEngine.h"

#include <QDateTime>
#include <QSignalBlocker>

#include <functional>

namespace room_revisions_test {

constexpr qint64 kRoom = 2;
constexpr qint64 kOtherRoom = 6;

// Users 1, 3, 4 in room 2 and 1, 5 in room 6; message 10 of user 3 with reply 11 of user 4 and
// attachment 30 in room 2, message 12 of user 5 in room 6.
class RoomRevisionsTest : public EngineDataTest {
protected:
    void SetUp() override
    {
        EngineDataTest::SetUp();
        for (const qint64 userId : { 1, 3, 4, 5 }) {
            addUser(userId, userId == 1);
        }
        addRoom(kRoom);
        addMembers(kRoom, { 1, 3, 4 });
        addRoom(kOtherRoom);
        addMembers(kOtherRoom, { 1, 5 });
        addMessage(10, 3, kRoom);
        addMessage(11, 4, kRoom, 10);
        addMessage(12, 5, kOtherRoom);
        addAttachment(30, 10);
        endTurn();
    }

    // Everything of the room its readers are shown alike, read afresh: the room, its latest
    // messages with their attachments and reply counts, and its last message of the main thread.
    QString freshView(qint64 roomId)
    {
        TextMessageEngine* textMessages = m_engine->textMessageEngine();
        QStringList view { m_engine->roomEngine()->roomByRoomId(roomId).toString(),
            textMessages->lastTopLevelTextMessageByRoomId(roomId).toString() };
        const DiscussionChart chart = textMessages->discussionChartByRoomId(roomId);
        for (const qint64 parentId : { qint64(0), qint64(10) }) {
            for (const TextMessage& message : textMessages->textMessagesBefore(roomId, parentId, 1000000, 50)) {
                view.append(message.toString());
                view.append(QString::number(chart.discussionTextMessageIds(message.textMessageId()).size()));
                for (const Attachment& attachment :
                    m_engine->attachmentEngine()->attachmentsByTextMessageId(message.textMessageId())) {
                    view.append(attachment.toString());
                }
            }
        }
        return view.join(QLatin1Char('\n'));
    }

    KeptPerRoom<qint64, QString>* views()
    {
        return KeptPerRoom<qint64, QString>::instance(m_engine.get(), QStringLiteral("test room views"), 16, 1 << 20);
    }

    void keepView(qint64 roomId)
    {
        const quint64 revision = views()->revision(roomId);
        const QString view = freshView(roomId);
        views()->keep(roomId, roomId, revision, view, view.size());
    }
};

struct Change {
    const char* name;
    std::function<void()> apply;
    // Whether each room's view, as its readers see it alike, is left as it was.
    bool keepsRoom;
    bool keepsOtherRoom;
};

TEST_F(RoomRevisionsTest, WhatIsStillServedAfterEveryKindOfChangeIsWhatAFreshReadGives)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto edited = [this](qint64 textMessageId, const QString& text) {
        TextMessage message = m_engine->textMessageEngine()->textMessageByTextMessageId(textMessageId);
        message.setText(text);
        return message;
    };
    const QList<Change> changes {
        { "a member's flags",
            [&] {
                m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(
                    UserToRoomRelation(3, kRoom, UserToRoomRelationProperties().withPinned(true)));
            },
            true, true },
        { "a member's own permissions",
            [&] {
                m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(4, kRoom,
                    UserToRoomRelationProperties().withPersonalRoomPermissions(RoomPermissions::allDenied())));
            },
            true, true },
        { "a join",
            [&] {
                m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
                    UserToRoomRelation(5, kRoom, UserToRoomRelationProperties()));
            },
            true, true },
        { "a leave", [&] { m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(5, kRoom); }, true, true },
        { "a rename",
            [&] {
                m_engine->roomEngine()->updateRoom(
                    Room(kRoom, RoomType::Public, QStringLiteral("renamed"), RoomProperties(), 2000, 2500));
            },
            false, true },
        { "the room's own permissions",
            [&] {
                m_engine->roomEngine()->updateRoom(Room(kRoom, RoomType::Public, QStringLiteral("renamed"),
                    RoomProperties().withSpecificRoomPermissions(RoomPermissions::allDenied()), 2000, 2600));
            },
            false, true },
        { "a post", [&] { m_engine->textMessageEngine()->createTextMessage(testTextMessage(20, 3, kRoom, 0, 5000)); },
            false, true },
        { "a reply", [&] { m_engine->textMessageEngine()->createTextMessage(testTextMessage(21, 4, kRoom, 10, 5100)); },
            false, true },
        { "an edit", [&] { m_engine->textMessageEngine()->updateTextMessage(edited(20, QStringLiteral("edited"))); },
            false, true },
        { "read marks",
            [&] {
                m_engine->textMessageEngine()->setTextMessagesReadTimestamps(4, { { 10, now } });
            },
            false, true },
        { "an attachment",
            [&] {
                m_engine->attachmentEngine()->createAttachment(Attachment(31, 20, kRoom, AttachmentState::Initial,
                    QStringLiteral("file31"), 10, QByteArray(), AttachmentProperties(), 5200, 5200));
            },
            false, true },
        { "an attachment ready",
            [&] {
                m_engine->attachmentEngine()->setAttachmentState(
                    30, AttachmentState::ReadyForDownloadFromServerToClient);
            },
            false, true },
        { "an attachment gone", [&] { m_engine->attachmentEngine()->deleteAttachment(31); }, false, false },
        { "a reply deleted", [&] { m_engine->textMessageEngine()->deleteTextMessage(21); }, false, true },
        { "a message in the other room",
            [&] { m_engine->textMessageEngine()->createTextMessage(testTextMessage(22, 5, kOtherRoom, 0, 5300)); },
            true, false },
        { "a user deleted with a reply of theirs",
            [&] {
                m_engine->userEngine()->deleteUser(4);
                ASSERT_TRUE(runUntil([this] { return m_engine->userEngine()->userByUserId(4).isNull(); }));
            },
            false, false },
        { "a post with the engine's signals blocked",
            [&] {
                const QSignalBlocker blocker(m_engine.get());
                m_engine->textMessageEngine()->createTextMessage(testTextMessage(23, 3, kRoom, 0, 5020));
            },
            false, true },
        { "a clearing", [&] { m_engine->roomEngine()->clearChatHistory(kRoom, TimeRange(0, 5050)); }, false, true },
        { "the other room deleted", [&] { m_engine->roomEngine()->deleteRoom(kOtherRoom); }, true, false },
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        keepView(kRoom);
        keepView(kOtherRoom);
        const QString before = freshView(kRoom);
        change.apply();
        endTurn();
        for (const qint64 roomId : { kRoom, kOtherRoom }) {
            SCOPED_TRACE(roomId);
            const QString* kept = views()->find(roomId);
            if (kept != nullptr) {
                EXPECT_EQ(*kept, freshView(roomId));
            }
            EXPECT_EQ(kept != nullptr, roomId == kRoom ? change.keepsRoom : change.keepsOtherRoom);
        }
        // A change the room's view must follow is seen in it: a view it leaves stale would show.
        EXPECT_EQ(freshView(kRoom) == before, change.keepsRoom);
    }
}

// A user's deletion takes the user's messages over several turns and tells of it at its end:
// while it runs nothing is kept, and afterwards values are kept again.
TEST_F(RoomRevisionsTest, NothingIsKeptWhileAUserIsBeingDeleted)
{
    const User user = m_engine->userEngine()->userByUserId(4);
    m_engine->userEngine()->updateUser(User(user.userId(), user.userName(), user.passwordHash(),
        UserStatus::DeletionInProgress, user.isAdmin(), user.properties(), user.createdUtcMillis(), 3000));
    keepView(kRoom);
    EXPECT_EQ(views()->find(kRoom), nullptr);

    m_engine->userEngine()->deleteUser(4);
    ASSERT_TRUE(runUntil([this] { return m_engine->userEngine()->userByUserId(4).isNull(); }));
    endTurn();
    keepView(kRoom);
    ASSERT_NE(views()->find(kRoom), nullptr);
    EXPECT_EQ(*views()->find(kRoom), freshView(kRoom));
}

// A value read before a change that came meanwhile is not kept; past the bound of values or of
// bytes, the longest kept go first.
TEST_F(RoomRevisionsTest, KeptValuesAreCurrentAndBounded)
{
    auto* kept = KeptPerRoom<qint64, QString>::instance(m_engine.get(), QStringLiteral("bounded"), 3, 100);
    const quint64 before = kept->revision(kRoom);
    m_engine->textMessageEngine()->createTextMessage(testTextMessage(20, 3, kRoom, 0, 5000));
    kept->keep(1, kRoom, before, QStringLiteral("stale"), 10);
    EXPECT_EQ(kept->find(1), nullptr);

    for (qint64 key = 1; key <= 4; ++key) {
        kept->keep(key, kOtherRoom, kept->revision(kOtherRoom), QString::number(key), 10);
    }
    EXPECT_EQ(kept->size(), 3);
    EXPECT_EQ(kept->find(1), nullptr);
    ASSERT_NE(kept->find(2), nullptr);
    EXPECT_EQ(*kept->find(2), QStringLiteral("2"));

    kept->keep(5, kOtherRoom, kept->revision(kOtherRoom), QStringLiteral("large"), 90);
    EXPECT_LE(kept->bytes(), 100);
    EXPECT_NE(kept->find(5), nullptr);
    EXPECT_EQ(kept->find(2), nullptr);
    // Over the whole bound: not kept at all.
    kept->keep(6, kOtherRoom, kept->revision(kOtherRoom), QStringLiteral("too large"), 101);
    EXPECT_EQ(kept->find(6), nullptr);
    EXPECT_NE(kept->find(5), nullptr);
}

} // namespace room_revisions_test
