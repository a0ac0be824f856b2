/*
 * Tests which users, rooms and memberships a user's chart contains, and how mentions in a text
 * turn into user names. The builder, which makes a chart from the engine, is first checked against
 * fixed expectations and then serves as the measure for charts assembled from kept parts. Those
 * parts and their checksums are filled, a change is written through the engine, and the result
 * must match a freshly built chart. The mention tests stand apart from this and run through a
 * table of texts.
 */
#include "EngineDataFixture.h"
#include "LogCapture.h"
#include "MentionUtil.h"
#include "RoomEngine.h"
#include "TextMessageEngine.h"
#include "UserEngine.h"
#include "UserToRoomRelationEngine.h"
#include "UsersToRoomsChart.h"
#include "UsersToRoomsChartBuilder.h"
#include "UsersToRoomsChartParts.h"

#include <QHash>
#include <QSignalBlocker>

#include <functional>

namespace {

// Administrator 1; rooms 2 (members 3 and 4; former member 5 wrote there) and 6 (members
// 7 and 8); user 9 in no room.
class UsersToRoomsChartTest : public EngineDataTest {
protected:
    void SetUp() override
    {
        EngineDataTest::SetUp();
        m_storage->userDao()->insertOrReplaceUser(
            User(1, "admin", "hash", UserStatus::Active, true, UserProperties(), 1000, 1001));
        // Each user's last modification is 1000 plus its id, so a value in a chart can be traced
        // to its user: user 5 has 1005.
        for (qint64 userId = 3; userId <= 9; ++userId) {
            m_storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId), "hash",
                UserStatus::Active, false, UserProperties(), 1000, 1000 + userId));
        }
        addRoom(2);
        addRoom(6);
        addMembers(2, { 3, 4, 5 });
        addMembers(6, { 1, 7, 8 });
        // The order counts: user 5 writes while still a member and then leaves, so only message 10
        // ties it to room 2 from here on.
        addMessage(10, 5, 2);
        m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(5, 2);
        // The leave above went through the engine and left an event behind.
        m_events->clear();
    }

    // The tests compare these ids with ascending lists, so the order of the keys is checked too.
    static QList<qint64> userIdsOf(const UsersToRoomsChart& chart) { return chart.userIdToLastModifiedPairs().keys(); }
    static QList<qint64> roomIdsOf(const UsersToRoomsChart& chart) { return chart.roomIdToLastModifiedPairs().keys(); }
};

TEST_F(UsersToRoomsChartTest, AnAdministratorSeesEveryUserButOnlyItsOwnRooms)
{
    const UsersToRoomsChart chart = UsersToRoomsChartBuilder(1, m_engine.get()).build();
    EXPECT_EQ(chart.targetUserId(), 1);
    EXPECT_EQ(userIdsOf(chart), (QList<qint64> { 1, 3, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ(chart.userIdToLastModifiedPairs().value(1), 1001);
    // Room 2 is missing although its members 3 and 4 are in the list of users: being administrator
    // widens the users, not the rooms.
    EXPECT_EQ(roomIdsOf(chart), QList<qint64> { 6 });
    EXPECT_EQ(chart.roomIdToLastModifiedPairs().value(6), 2000);
    EXPECT_EQ(chart.userToRoomRelations().userIds(), (FlatSet<qint64> { 1, 7, 8 }));
}

TEST_F(UsersToRoomsChartTest, AUserSeesRoommatesAndFormerMembersWhoWroteInItsRooms)
{
    const UsersToRoomsChart chart = UsersToRoomsChartBuilder(3, m_engine.get()).build();
    // User 4 is there as a member of room 2, user 5 as the author of message 10. The administrator
    // shares no room with user 3 and is left out.
    EXPECT_EQ(userIdsOf(chart), (QList<qint64> { 3, 4, 5 }));
    EXPECT_EQ(chart.userIdToLastModifiedPairs().value(5), 1005);
    EXPECT_EQ(roomIdsOf(chart), QList<qint64> { 2 });
    // Only the memberships of 3 and 4. User 5 is listed as a user but no longer has a membership
    // in the room.
    EXPECT_EQ(chart.userToRoomRelations().size(), 2);
}

TEST_F(UsersToRoomsChartTest, AUserIsInItsOwnChartAlsoWithoutRooms)
{
    const UsersToRoomsChart chart = UsersToRoomsChartBuilder(9, m_engine.get()).build();
    EXPECT_EQ(userIdsOf(chart), QList<qint64> { 9 });
    EXPECT_TRUE(roomIdsOf(chart).isEmpty());
    EXPECT_TRUE(chart.userToRoomRelations().isEmpty());

    LogCapture log;
    // An unknown user gives an empty chart that is not null, along with one critical log line.
    const UsersToRoomsChart missing = UsersToRoomsChartBuilder(99, m_engine.get()).build();
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(userIdsOf(missing).isEmpty());
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "User not found by userId=99." });
}

// The charts assembled from kept parts are the builder's, byte for byte, for everybody: also
// after each kind of change, with the parts of before kept up to it, and when the change was
// written with the engine's signals blocked (as a bulk import writes), its checksums kept too.
class UsersToRoomsChartChangeTest : public UsersToRoomsChartTest, public ::testing::WithParamInterface<bool> { };

// Each round fills the parts and checksums for all listed users, makes one change, and compares
// every assembled chart with one the builder makes on the spot. Both sides read the same engine,
// so the expected charts need no fixed values.
TEST_P(UsersToRoomsChartChangeTest, ChartsOfKeptPartsAreTheBuildersAfterEveryKindOfChange)
{
    const bool writesWithSignalsBlocked = GetParam();
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // Only the administrator flag and the modification time can vary. Each case passes a time not
    // used before, so the record differs in every chart that shows the user.
    const auto user = [](qint64 userId, bool isAdmin, qint64 lastModified) {
        return User(userId, QStringLiteral("user%1").arg(userId), "hash", UserStatus::Active, isAdmin, UserProperties(),
            1000, lastModified);
    };
    // The changes are not undone, so each case starts from what the earlier ones left and their
    // order matters. User 3, for one, is an administrator from the fourth case on, and message 10
    // can keep user 5 in room 2's charts only until the case that deletes it.
    const QList<Case> cases {
        { "nothing", [] {} },
        { "a member's record", [&] { m_engine->userEngine()->updateUser(user(4, false, 5000)); } },
        { "a former author's record", [&] { m_engine->userEngine()->updateUser(user(5, false, 5001)); } },
        { "a member made administrator", [&] { m_engine->userEngine()->updateUser(user(3, true, 5002)); } },
        { "a new user", [&] { m_engine->userEngine()->createUser(user(11, false, 5003)); } },
        { "a room's record",
            [&] {
                m_engine->roomEngine()->updateRoom(
                    Room(2, RoomType::Public, QStringLiteral("renamed"), RoomProperties(), 2000, 6000));
            } },
        { "a join",
            [&] {
                m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
                    UserToRoomRelation(9, 2, UserToRoomRelationProperties()));
            } },
        { "a membership's flags",
            [&] {
                m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(
                    UserToRoomRelation(4, 2, UserToRoomRelationProperties().withModerator(true)));
            } },
        { "a leave", [&] { m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(4, 2); } },
        { "a message by a stranger to the room",
            [&] { m_engine->textMessageEngine()->createTextMessage(testTextMessage(20, 7, 2)); } },
        { "a message by a member",
            [&] { m_engine->textMessageEngine()->createTextMessage(testTextMessage(21, 3, 2)); } },
        { "a former member's last message gone", [&] { m_engine->textMessageEngine()->deleteTextMessage(10); } },
        { "a new room",
            [&] {
                m_engine->roomEngine()->createRoom(
                    Room(12, RoomType::Public, QStringLiteral("room12"), RoomProperties(), 2000, 2000),
                    UserToRoomRelationSet({ UserToRoomRelation(3, 12, UserToRoomRelationProperties()),
                        UserToRoomRelation(7, 12, UserToRoomRelationProperties()) }));
            } },
        { "a room gone", [&] { m_engine->roomEngine()->deleteRoom(6); } },
    };
    UsersToRoomsChartParts* parts = UsersToRoomsChartParts::instance(m_engine.get());
    // User 11 exists only from the case that creates it, and 99 never does, so charts of missing
    // users are compared as well.
    const QList<qint64> userIds { 1, 3, 4, 5, 7, 8, 9, 11, 99 };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QHash<qint64, QByteArray> before;
        for (const qint64 userId : userIds) {
            const UsersToRoomsChartParts::Assembly assembly = parts->assemble(userId);
            // A checksum that outlived the round before is left as it is. That way it is also
            // tested over several changes in a row.
            if (assembly.keptChecksum.isEmpty()) {
                parts->keepChecksum(assembly, assembly.chart().checksum());
            }
            // Looked up anew, because the assembly above was taken before the checksum was kept.
            before.insert(userId, parts->look(userId).keptChecksum);
        }
        {
            // A blocker given a null pointer does nothing, so one line serves both runs. It ends
            // with this scope, before the charts are compared: in the blocked run no signal of the
            // engine has reported the change by then.
            const QSignalBlocker blocker(writesWithSignalsBlocked ? m_engine.get() : nullptr);
            c.change();
        }
        for (const qint64 userId : userIds) {
            SCOPED_TRACE(userId);
            const UsersToRoomsChartParts::Assembly assembly = parts->assemble(userId);
            // Stops here on failure, because the body of the assembly is dereferenced below.
            ASSERT_TRUE(assembly.isComplete());
            const UsersToRoomsChart expected = UsersToRoomsChartBuilder(userId, m_engine.get()).build();
            const UsersToRoomsChart assembled = assembly.chart();
            // A checksum still kept is that of the chart the client would be given now.
            if (!assembly.keptChecksum.isEmpty()) {
                EXPECT_EQ(assembly.keptChecksum, expected.checksum());
            }
            // The chart did change, so the earlier checksum must be gone. If the chart came out
            // the same, it may be kept but need not be.
            if (expected.checksum() != before.value(userId)) {
                EXPECT_NE(assembly.keptChecksum, before.value(userId));
            }
            EXPECT_EQ(assembled.targetUserId(), userId);
            EXPECT_EQ(assembled.userIdToLastModifiedPairs(), expected.userIdToLastModifiedPairs());
            EXPECT_EQ(assembled.roomIdToLastModifiedPairs(), expected.roomIdToLastModifiedPairs());
            EXPECT_EQ(assembled.checksum(), expected.checksum());
            // Working from the checksum body of the shared part must lead to the same checksum as
            // working from the whole chart.
            EXPECT_EQ(assembled.checksumWithBody(assembly.body->checksumBody()), expected.checksum());
        }
    }
}

// Runs the whole list of changes twice, with the engine's signals on and with them blocked.
INSTANTIATE_TEST_SUITE_P(Writes, UsersToRoomsChartChangeTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& param) {
        return param.param ? std::string("WithTheEnginesSignalsBlocked") : std::string("Announced");
    });

// Members of the same rooms share one body; a checksum is kept only with the parts it was
// computed from, and any change to them forgets it.
TEST_F(UsersToRoomsChartTest, MembersShareOneBodyAndAChecksumLastsAsLongAsItsParts)
{
    UsersToRoomsChartParts* parts = UsersToRoomsChartParts::instance(m_engine.get());
    // Looking builds nothing: it only reports what is there and which rooms are missing.
    // Assembling fills the gaps.
    EXPECT_FALSE(parts->look(3).isComplete());
    EXPECT_EQ(parts->look(3).missingRoomIds, QList<qint64> { 2 });
    const UsersToRoomsChartParts::Assembly first = parts->assemble(3);
    // User 4 was never assembled, but is in the same single room as user 3, whose parts therefore
    // complete its chart too.
    const UsersToRoomsChartParts::Assembly second = parts->look(4);
    ASSERT_TRUE(second.isComplete());
    // The very same body, not an equal copy.
    EXPECT_EQ(first.body, second.body);
    EXPECT_EQ(parts->roomPartCount(), 1);
    EXPECT_TRUE(first.keptChecksum.isEmpty());

    parts->keepChecksum(first, first.chart().checksum());
    EXPECT_EQ(parts->look(3).keptChecksum, first.chart().checksum());
    // The body is shared but the checksum belongs to one user, so keeping that of user 3 gives
    // user 4 none.
    EXPECT_TRUE(parts->look(4).keptChecksum.isEmpty());

    // User 3 is already in the room's chart as a member, so writing there adds nothing and the
    // checksum may stay.
    m_engine->textMessageEngine()->createTextMessage(testTextMessage(21, 3, 2));
    EXPECT_EQ(parts->look(3).keptChecksum, first.chart().checksum());

    // A new member changes the content of room 2, so its part has to go and the checksum with it.
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(9, 2, UserToRoomRelationProperties()));
    EXPECT_FALSE(parts->look(3).isComplete());
    const UsersToRoomsChartParts::Assembly after = parts->assemble(3);
    EXPECT_TRUE(after.keptChecksum.isEmpty());
    // A checksum computed from parts dropped meanwhile is not kept.
    parts->keepChecksum(first, first.chart().checksum());
    // The earlier assembly can still give its chart, but its parts are no longer the current ones.
    EXPECT_TRUE(parts->look(3).keptChecksum.isEmpty());
}

struct MentionCase {
    const char* name;
    QString text;
    QString result;
    // Where each name begins in the resulting text, just after its "@". In "Hello @lynx" the "@"
    // is at 6 and the position is 7.
    QList<int> positions;
    // The whole list after the call, including the 5 that the test puts in beforehand.
    QList<qint64> userIds;
};

class MentionTest : public EngineTest, public ::testing::WithParamInterface<MentionCase> {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        for (const auto& [userId, userName] :
            { std::pair<qint64, const char*> { 12, "lynx" }, { 3, "fox" }, { 5, "owl" } }) {
            m_storage->userDao()->insertOrReplaceUser(
                User(userId, userName, "hash", UserStatus::Active, false, UserProperties(), 1, 1));
        }
    }
};

TEST_P(MentionTest, ReplacesMentionsByUserNames)
{
    const MentionUtil mentions(m_engine.get());
    QList<int> positions;
    // Starts with an id, to see how found ids are merged: 12 makes it {5,12}, while 3 and a
    // repeated 5 make it {3,5}, without duplicates.
    QList<qint64> userIds { 5 };
    EXPECT_EQ(mentions.replaceUserMentions(GetParam().text, &positions, &userIds), GetParam().result);
    EXPECT_EQ(positions, GetParam().positions);
    // The ids already in the list take part in the sorting.
    EXPECT_EQ(userIds, GetParam().userIds);
    // Both lists may be left out, and the text must come out the same.
    EXPECT_EQ(mentions.replaceUserMentions(GetParam().text, nullptr, nullptr), GetParam().result);
}

// In "@@@user#12" the first two signs are an escaped "@" and the third begins the mention, which
// gives "@@lynx" with the name at 2. An unknown user becomes "@unknown99" and adds neither a
// position nor an id. A number of twenty digits does not fit into a qint64, so that mention stays
// as written, while the "@@x" before it is still unescaped.
INSTANTIATE_TEST_SUITE_P(Cases, MentionTest,
    ::testing::Values(MentionCase { "One", "Hello @user#12", "Hello @lynx", { 7 }, { 5, 12 } },
        MentionCase { "EscapedAt", "Mail me at x@@y and @@user#12", "Mail me at x@y and @user#12", {}, { 5 } },
        MentionCase { "EscapedAtThenMention", "@@@user#12", "@@lynx", { 2 }, { 5, 12 } },
        MentionCase { "UnknownUser", "@user#99", "@unknown99", {}, { 5 } },
        MentionCase { "RepeatsSorted", "@user#5 @user#3 @user#5!", "@owl @fox @owl!", { 1, 6, 11 }, { 3, 5 } },
        MentionCase { "TooLongANumber", "@@x @user#99999999999999999999", "@x @user#99999999999999999999", {}, { 5 } },
        MentionCase { "NoMention", "", "", {}, { 5 } }),
    [](const ::testing::TestParamInfo<MentionCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
