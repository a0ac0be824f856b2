// Rooms and memberships changed through the gate: what is stored, what is refused in which
// words, which engine events follow and what the members' clients hear.
#include "HandlerInboxFixture.h"

#include "AddUserToPublicRoomRequest.h"
#include "AddUserToPublicRoomResponse.h"
#include "AddUserToPublicRoomsRequest.h"
#include "AddUserToPublicRoomsResponse.h"
#include "ClonePublicRoomRequest.h"
#include "ClonePublicRoomResponse.h"
#include "CreatePrivateRoomRequest.h"
#include "CreatePrivateRoomResponse.h"
#include "CreatePublicRoomRequest.h"
#include "CreatePublicRoomResponse.h"
#include "DataSyncRequiredEvent.h"
#include "DeleteRoomRequest.h"
#include "DeleteRoomResponse.h"
#include "LogCapture.h"
#include "RemoveUserFromPublicRoomRequest.h"
#include "RemoveUserFromPublicRoomResponse.h"
#include "RenamePublicRoomRequest.h"
#include "RenamePublicRoomResponse.h"
#include "RoomPermissions.h"
#include "RoomSet.h"
#include "RoomsByRoomIdsRequest.h"
#include "RoomsByRoomIdsResponse.h"
#include "SetAutoAddNewUsersToRoomRequest.h"
#include "SetAutoAddNewUsersToRoomResponse.h"
#include "SetCanUsersSelfAddToRoomRequest.h"
#include "SetCanUsersSelfAddToRoomResponse.h"
#include "SetCanUsersSelfRemoveFromRoomRequest.h"
#include "SetCanUsersSelfRemoveFromRoomResponse.h"
#include "SetPublicRoomModeratorRequest.h"
#include "SetPublicRoomModeratorResponse.h"
#include "SetRoomArchivedRequest.h"
#include "SetRoomArchivedResponse.h"
#include "SetRoomNotificationsMutedRequest.h"
#include "SetRoomNotificationsMutedResponse.h"
#include "SetRoomPinnedRequest.h"
#include "SetRoomPinnedResponse.h"
#include "Storage.h"
#include "User.h"
#include "UserDao.h"

#include <functional>

namespace room_handlers_test {

using namespace client_server_protocol;
using namespace handler_test;

// Some expectations spell these ids out as text: the name "room10" that addRoom gives, and
// "roomId=11." in the refusal for a missing membership. Changing an id means changing those texts
// too.
constexpr qint64 kRoom = 10;
constexpr qint64 kOtherRoom = 11;

// M is deduced from the argument, so the copy on the heap keeps its concrete request type behind
// the base pointer. This lets one table of cases hold different requests under a single function
// signature.
template <typename M> QSharedPointer<Request> shared(const M& request)
{
    // Copying as M matters: a copy made through Request would keep only the base part and lose the
    // room id and the values of the concrete request.
    return QSharedPointer<Request>(new M(request));
}

// The error of any response of these handlers.
const ResponseError& errorOf(const NetworkMessage* answer)
{
    // The function returns a reference, so the fallback has to outlive the call and is static. A
    // null answer is recorded as a failure, and the caller still gets an error object it can
    // compare.
    static const ResponseError none;
    EXPECT_NE(answer, nullptr);
    // The cast is not checked at run time, so the function may only be given messages that derive
    // from Response.
    return answer == nullptr ? none : static_cast<const Response&>(*answer).error();
}

// Room 10 of Alice (its moderator, pinned and with a personal permission) and Bob; room 11 of
// Carol; the administrator in neither.
class RoomHandlersTest : public handler_test::HandlerInboxTest {
protected:
    // The base SetUp comes first because the steps after it already work through the engine. Tests
    // that count engine events start recording after this, so the changes made here are not among
    // them.
    void SetUp() override
    {
        HandlerInboxTest::SetUp();
        addPeople();
        addRoom(kRoom, { kAlice, kBob });
        // addRoom has to come first: this replaces the membership it created for Alice. Bob and
        // Carol keep the one they were given.
        relations()->updateUserToRoomRelation(UserToRoomRelation(kAlice, kRoom, aliceMembership()));
        addRoom(kOtherRoom, { kCarol });
        reserveFixedIds();
        endTurn();
    }

    // The flags stand in the order moderator, archived, pinned, muted, followed by the personal
    // permissions. Here true, false, true, false gives a pinned moderator whose notifications are
    // not muted.
    static UserToRoomRelationProperties aliceMembership()
    {
        return UserToRoomRelationProperties(true, false, true, false, RoomPermissions::allGranted());
    }

    RoomEngine* rooms() const { return m_engine->roomEngine(); }
    UserToRoomRelationEngine* relations() const { return m_engine->userToRoomRelationEngine(); }
    // A missing membership fails the test with the user and the room named, but the null
    // relation's properties are still returned and the test goes on. To check that a membership is
    // gone, test isNull on the relation instead of calling this.
    UserToRoomRelationProperties membership(qint64 userId, qint64 roomId) const
    {
        const UserToRoomRelation relation = relations()->userToRoomRelation(userId, roomId);
        EXPECT_FALSE(relation.isNull()) << userId << " in " << roomId;
        return relation.properties();
    }

    // Properties are compared as text, so a failed expectation shows both sides readably. The
    // comparison covers just what toString writes: a property missing from that text would go
    // unnoticed here.
    static std::string printed(const UserToRoomRelationProperties& properties)
    {
        return properties.toString().toStdString();
    }
    static std::string printed(const RoomProperties& properties) { return properties.toString().toStdString(); }
};

TEST_F(RoomHandlersTest, APublicRoomIsNamedWithoutSurroundingBlanksAndHasItsCreatorAsOnlyModerator)
{
    Client& adminClient = clientOf(kAdmin);
    // Taken before the request, so it is a lower bound for the creation time. The bound includes
    // equality because both can fall into the same millisecond.
    const qint64 before = nowUtcMillis();
    // The member template has to be called through this, because the local variable of the same
    // name is already in scope in its own initializer and would hide it.
    const auto answer = this->answer<CreatePublicRoomResponse>(
        CreatePublicRoomRequest(kRequestId, QStringLiteral("  Team  ")), kAdmin);
    expectError(answer.error(), {});
    const Room room = rooms()->roomByRoomId(answer.createdRoomId());
    // An assertion that ends the test, since what follows reads the room and would only add
    // misleading failures for a null one.
    ASSERT_FALSE(room.isNull());
    EXPECT_EQ(room.roomType(), RoomType::Public);
    EXPECT_EQ(room.roomName(), QStringLiteral("Team"));
    EXPECT_EQ(printed(room.properties()), printed(RoomProperties()));
    // Checked on its own, because the comparison with default properties would still pass if the
    // default itself changed.
    EXPECT_TRUE(room.properties().canUserSelfRemoveFromThisRoom());
    EXPECT_GE(room.createdUtcMillis(), before);
    EXPECT_EQ(room.createdUtcMillis(), room.lastModifiedUtcMillis());
    // Comparing the whole list shows both that the administrator is in the room and that nobody
    // else was added.
    EXPECT_EQ(relations()->userIdsByRoomId(room.roomId()), QList<qint64> { kAdmin });
    EXPECT_EQ(printed(membership(kAdmin, room.roomId())), printed(UserToRoomRelationProperties().withModerator(true)));
    // The clients are told after a delay, so it has to pass before the inbox is read. The new room
    // and its first membership together lead to one event.
    passDataSyncDelay();
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(adminClient).size(), 1);
}

TEST_F(RoomHandlersTest, ABlankPublicRoomNameIsRefused)
{
    const auto answer
        = this->answer<CreatePublicRoomResponse>(CreatePublicRoomRequest(kRequestId, QStringLiteral(" \t ")), kAdmin);
    // The blanks and the tab are trimmed before the check for an empty name, so such a name counts
    // as empty. The answer then carries -1 for the room, and the two rooms of SetUp remain the
    // only ones.
    expectError(answer.error(), QStringLiteral("Room name is empty."));
    EXPECT_EQ(answer.createdRoomId(), -1);
    EXPECT_EQ(rooms()->allRooms().size(), 2);
}

TEST_F(RoomHandlersTest, APrivateRoomIsReopenedOnlyAfterItWasArchivedAndThenWithFreshSettings)
{
    const auto created = answer<CreatePrivateRoomResponse>(CreatePrivateRoomRequest(kRequestId, kCarol), kAlice);
    expectError(created.error(), {});
    const Room room = rooms()->privateRoomOfUsers(kAlice, kCarol);
    ASSERT_FALSE(room.isNull());
    EXPECT_EQ(created.createdRoomId(), room.roomId());

    // Alice's membership is not archived yet, so asking again is an error and does not hand back
    // the existing room: the answer carries -1 although the room exists.
    const auto again = sendPastTheGate(CreatePrivateRoomRequest(kRequestId, kCarol), kAlice);
    expectError(errorOf(again.get()), QStringLiteral("UserToRoomRelationState::Abandoned expected"));
    EXPECT_EQ(static_cast<const CreatePrivateRoomResponse&>(*again).createdRoomId(), -1);

    // The second flag archives the room for Alice, which is what permits reopening. The other
    // flags and the denied permissions are set as well, so the later comparison with defaults
    // shows that the whole membership is reset and not just the archived flag.
    relations()->updateUserToRoomRelation(UserToRoomRelation(
        kAlice, room.roomId(), UserToRoomRelationProperties(true, true, true, true, RoomPermissions::allDenied())));
    const auto reopened = sendPastTheGate(CreatePrivateRoomRequest(kRequestId, kCarol), kAlice);
    expectError(errorOf(reopened.get()), {});
    // Reopening finds the room these two users already have, so the id is the one from the first
    // request and no second room appears.
    EXPECT_EQ(static_cast<const CreatePrivateRoomResponse&>(*reopened).createdRoomId(), room.roomId());
    EXPECT_EQ(printed(membership(kAlice, room.roomId())), printed(UserToRoomRelationProperties()));
}

TEST_F(RoomHandlersTest, RenamingTakesTheNameAsSentAndStampsTheRoom)
{
    const qint64 before = nowUtcMillis();
    // Unlike creation, renaming neither trims nor refuses: an empty name is accepted and stored.
    expectError(
        answer<RenamePublicRoomResponse>(RenamePublicRoomRequest(kRequestId, kRoom, QString()), kAlice).error(), {});
    const Room room = rooms()->roomByRoomId(kRoom);
    EXPECT_TRUE(room.roomName().isEmpty());
    // 2000 is the time the rooms of SetUp carry for both creation and last change. A rename must
    // leave the first alone and move the second to the present.
    EXPECT_EQ(room.createdUtcMillis(), 2000);
    EXPECT_GE(room.lastModifiedUtcMillis(), before);
}

// Requests for a room that does not exist, past the gate, which would refuse them itself.
struct MissingRoomCase {
    const char* name;
    // A function and not a finished request, so the request is made when the test runs and not
    // while the table of cases is being built.
    std::function<QSharedPointer<Request>()> request;
};

class MissingRoomTest : public RoomHandlersTest, public ::testing::WithParamInterface<MissingRoomCase> { };

// The number in the text is the value of kMissing. The unchanged count of rooms matters most for
// the clone, the one request here that could have created a room before failing.
TEST_P(MissingRoomTest, IsRefusedWithTheEnginesText)
{
    expectError(
        errorOf(sendPastTheGate(*GetParam().request(), kAdmin).get()), QStringLiteral("Room not found by roomId=42."));
    EXPECT_EQ(rooms()->allRooms().size(), 2);
}

// The last argument names each test after its case. GoogleTest requires these names to be unique
// within the suite and accepts no blanks or punctuation in them, so a new case needs a plain word.
INSTANTIATE_TEST_SUITE_P(Cases, MissingRoomTest,
    ::testing::Values(MissingRoomCase { "Delete", [] { return shared(DeleteRoomRequest(kRequestId, kMissing)); } },
        MissingRoomCase {
            "Rename", [] { return shared(RenamePublicRoomRequest(kRequestId, kMissing, QStringLiteral("x"))); } },
        MissingRoomCase {
            "Clone", [] { return shared(ClonePublicRoomRequest(kRequestId, kMissing, QStringLiteral("x"))); } },
        MissingRoomCase {
            "AutoAdd", [] { return shared(SetAutoAddNewUsersToRoomRequest(kRequestId, kMissing, true)); } },
        MissingRoomCase {
            "SelfAdd", [] { return shared(SetCanUsersSelfAddToRoomRequest(kRequestId, kMissing, true)); } },
        MissingRoomCase {
            "SelfRemove", [] { return shared(SetCanUsersSelfRemoveFromRoomRequest(kRequestId, kMissing, false)); } }),
    [](const ::testing::TestParamInfo<MissingRoomCase>& param) { return std::string(param.param.name); });

TEST_F(RoomHandlersTest, ACloneCopiesTheMembersWithTheirFlagsMakesTheRequesterAModeratorAndHasDefaultSettings)
{
    // The source gets settings of its own, so that a clone taking them over would differ from the
    // defaults it is compared with below.
    rooms()->updateRoom(
        rooms()->roomByRoomId(kRoom).withProperties(RoomProperties(RoomPermissions::allDenied(), true, true, false)));
    // Bob is archived and muted but no moderator. In the clone he is expected with true, true,
    // false, true: his own flags kept and the moderator flag added because he is the requester.
    relations()->updateUserToRoomRelation(UserToRoomRelation(
        kBob, kRoom, UserToRoomRelationProperties(false, true, false, true, RoomPermissions::allDenied())));
    const auto answer = this->answer<ClonePublicRoomResponse>(
        ClonePublicRoomRequest(kRequestId, kRoom, QStringLiteral(" Copy ")), kBob);
    expectError(answer.error(), {});
    const Room clone = rooms()->roomByRoomId(answer.createdRoomId());
    ASSERT_FALSE(clone.isNull());
    // The blanks around the name survive: cloning stores the name as sent, whereas creating a
    // public room trims it.
    EXPECT_EQ(clone.roomName(), QStringLiteral(" Copy "));
    EXPECT_EQ(clone.roomType(), RoomType::Public);
    EXPECT_EQ(printed(clone.properties()), printed(RoomProperties()));
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping and would split the macro's arguments at the comma. Lists with a single element do
    // without them.
    EXPECT_EQ(relations()->userIdsByRoomId(clone.roomId()), (QList<qint64> { kAlice, kBob }));
    EXPECT_EQ(printed(membership(kAlice, clone.roomId())), printed(aliceMembership()));
    EXPECT_EQ(printed(membership(kBob, clone.roomId())),
        printed(UserToRoomRelationProperties(true, true, false, true, RoomPermissions::allDenied())));
}

TEST_F(RoomHandlersTest, AnAdministratorOutsideTheSourceDoesNotJoinTheClone)
{
    // The gate lets only members clone; the handler itself does not add the requester.
    const auto answer = sendPastTheGate(ClonePublicRoomRequest(kRequestId, kRoom, QStringLiteral("Copy")), kAdmin);
    expectError(errorOf(answer.get()), {});
    EXPECT_EQ(relations()->userIdsByRoomId(static_cast<const ClonePublicRoomResponse&>(*answer).createdRoomId()),
        (QList<qint64> { kAlice, kBob }));
}

// The engine makes no room of nothing: no members to copy, or a private room with nobody. The
// answer carries the engine's reason, which is logged once.
TEST_F(RoomHandlersTest, ARoomTheEngineDoesNotMakeIsNoSuccess)
{
    // Carol was the sole member of this room, so without her there is nothing to copy. The room
    // itself stays and still counts as one of the two at the end.
    relations()->deleteUserToRoomRelation(kCarol, kOtherRoom);
    // The capture has to exist before the first of the two requests, since its texts are later
    // compared as a complete list.
    LogCapture log;
    const auto clone = sendPastTheGate(ClonePublicRoomRequest(kRequestId, kOtherRoom, QStringLiteral("Copy")), kAdmin);
    const QString noMembers = QStringLiteral("Wrong userToRoomRelations argument: is empty");
    expectError(errorOf(clone.get()), noMembers);
    EXPECT_EQ(static_cast<const ClonePublicRoomResponse&>(*clone).createdRoomId(), -1);
    const auto privateRoom = sendPastTheGate(CreatePrivateRoomRequest(kRequestId, kMissing), kAlice);
    const QString noPartner = QStringLiteral("User not found by user-id=") + QString::number(kMissing);
    expectError(errorOf(privateRoom.get()), noPartner);
    // The exact list proves that each reason is logged once, in the order of the requests, and
    // that no other critical message was written in between.
    EXPECT_EQ(log.texts(QtCriticalMsg), (QStringList { noMembers, noPartner }));
    EXPECT_EQ(static_cast<const CreatePrivateRoomResponse&>(*privateRoom).createdRoomId(), -1);
    EXPECT_EQ(rooms()->allRooms().size(), 2);
}

// The request and the reader of a case must concern the same setting: the test learns the current
// value through the reader and sends that value, then its opposite, through the request.
struct SettingCase {
    const char* name;
    std::function<QSharedPointer<Request>(bool value)> request;
    std::function<bool(const RoomProperties&)> value;
};

class RoomSettingTest : public RoomHandlersTest, public ::testing::WithParamInterface<SettingCase> { };

TEST_P(RoomSettingTest, IsWrittenOnlyWhenItChanges)
{
    const SettingCase& c = GetParam();
    recordEngineEvents();
    // The starting value is read from the room, so the cases need not know the default. If a
    // setting is false, the test sends false first and expects no write, then true and expects
    // one.
    const bool current = c.value(rooms()->roomByRoomId(kRoom).properties());
    expectError(errorOf(send(*c.request(current), kAlice).get()), {});
    // The untouched stamp and the empty list of events show that the handler succeeds without
    // writing when the value is already set.
    EXPECT_EQ(rooms()->roomByRoomId(kRoom).lastModifiedUtcMillis(), 2000);
    EXPECT_TRUE(m_engineEvents.isEmpty());

    Client& bobClient = clientOf(kBob);
    expectError(errorOf(send(*c.request(!current), kAlice).get()), {});
    const Room room = rooms()->roomByRoomId(kRoom);
    EXPECT_EQ(c.value(room.properties()), !current);
    EXPECT_GT(room.lastModifiedUtcMillis(), 2000);
    // The update stores the whole room, so the name is checked to make sure that changing one
    // setting does not disturb the rest.
    EXPECT_EQ(room.roomName(), QStringLiteral("room10"));
    // The list has been collecting since before the first request, so a single entry means that
    // only the changed value reached the engine.
    EXPECT_EQ(m_engineEvents, QList<EngineEventType::Value> { EngineEventType::RoomUpdated });
    passDataSyncDelay();
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(bobClient).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoomSettingTest,
    ::testing::Values(
        SettingCase { "AutoAdd", [](bool v) { return shared(SetAutoAddNewUsersToRoomRequest(kRequestId, kRoom, v)); },
            [](const RoomProperties& p) { return p.autoAddNewUsersToThisRoom(); } },
        SettingCase { "SelfAdd", [](bool v) { return shared(SetCanUsersSelfAddToRoomRequest(kRequestId, kRoom, v)); },
            [](const RoomProperties& p) { return p.canUserSelfAddToThisRoom(); } },
        SettingCase { "SelfRemove",
            [](bool v) { return shared(SetCanUsersSelfRemoveFromRoomRequest(kRequestId, kRoom, v)); },
            [](const RoomProperties& p) { return p.canUserSelfRemoveFromThisRoom(); } }),
    [](const ::testing::TestParamInfo<SettingCase>& param) { return std::string(param.param.name); });

TEST_F(RoomHandlersTest, ADeletedRoomIsGoneWithItsMembershipsAndItsMembersHearOfIt)
{
    Client& bobClient = clientOf(kBob);
    expectError(answer<DeleteRoomResponse>(DeleteRoomRequest(kRequestId, kRoom), kAdmin).error(), {});
    EXPECT_TRUE(rooms()->roomByRoomId(kRoom).isNull());
    EXPECT_TRUE(relations()->userIdsByRoomId(kRoom).isEmpty());
    passDataSyncDelay();
    // Bob still hears of the deletion although his membership is already gone by the time the
    // delay has passed.
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(bobClient).size(), 1);
}

TEST_F(RoomHandlersTest, RoomsByIdsAreOnlyTheRequestersOwnEvenForAnAdministrator)
{
    // One id of a room Bob is in, one of a room he is not in and one that does not exist. He gets
    // the first alone, and the administrator, a member of neither room, gets nothing.
    const FlatSet<qint64> asked({ kRoom, kOtherRoom, kMissing });
    const auto ofBob = answer<RoomsByRoomIdsResponse>(RoomsByRoomIdsRequest(kRequestId, asked), kBob);
    EXPECT_EQ(ofBob.rooms().roomIds(), FlatSet<qint64>({ kRoom }));
    EXPECT_EQ(ofBob.userToRoomRelations().toString(), relations()->userToRoomRelationsByRoomId(kRoom).toString());
    // Keeps the comparison above from passing with two empty sets: Alice and Bob are both
    // expected.
    EXPECT_EQ(ofBob.userToRoomRelations().size(), 2);
    const auto ofAdmin = answer<RoomsByRoomIdsResponse>(RoomsByRoomIdsRequest(kRequestId, asked), kAdmin);
    EXPECT_TRUE(ofAdmin.rooms().isEmpty());
    EXPECT_TRUE(ofAdmin.userToRoomRelations().isEmpty());
}

// A room stored larger than any answer carries (before room names were bounded) is left out;
// the others are answered with their memberships.
TEST_F(RoomHandlersTest, RoomsByIdsLeaveOutARoomNoAnswerCarries)
{
    addRoom(12, { kBob });
    // The name alone is 8 × 1024 × 1024 = 8388608 characters. It is written through the engine
    // directly, as no request is needed to store it.
    rooms()->updateRoom(rooms()->roomByRoomId(12).withRoomName(QString(8 * 1024 * 1024, QLatin1Char('n'))));
    endTurn();
    const auto ofBob = answer<RoomsByRoomIdsResponse>(RoomsByRoomIdsRequest(kRequestId, { kRoom, 12 }), kBob);
    EXPECT_EQ(ofBob.rooms().roomIds(), FlatSet<qint64>({ kRoom }));
    EXPECT_EQ(ofBob.userToRoomRelations().toString(), relations()->userToRoomRelationsByRoomId(kRoom).toString());
}

// One flag of a membership each, set to true on Bob's default membership in room 10.
struct FlagCase {
    const char* name;
    // Requester and member differ in the moderator case: Alice asks, but the membership that
    // changes, and that a refusal names, is Bob's.
    qint64 requester;
    // Takes the room because the test sends the same request twice for room 10 and then for room
    // 11, where Bob has no membership.
    std::function<QSharedPointer<Request>(qint64 roomId)> request;
    // The complete membership after the request, so the flags that should stay false are checked
    // along with the one that is set.
    UserToRoomRelationProperties expected;
    // The refusal's user id when the membership is missing.
    qint64 member;
};

class MembershipFlagTest : public RoomHandlersTest, public ::testing::WithParamInterface<FlagCase> { };

TEST_P(MembershipFlagTest, ReplacesTheOneFlagAndRewritesAlsoAnUnchangedValue)
{
    const FlagCase& c = GetParam();
    // Bob starts with every flag off, so a case's expected membership differs from this in one
    // flag. It is done before recording begins and so does not add to the events counted below.
    relations()->updateUserToRoomRelation(UserToRoomRelation(
        kBob, kRoom, UserToRoomRelationProperties(false, false, false, false, RoomPermissions::allDenied())));
    recordEngineEvents();
    Client& aliceClient = clientOf(kAlice);
    expectError(errorOf(send(*c.request(kRoom), c.requester).get()), {});
    // The gate may refuse a value the member has already; the handler writes it anew.
    expectError(errorOf(sendPastTheGate(*c.request(kRoom), c.requester).get()), {});
    EXPECT_EQ(printed(membership(kBob, kRoom)), printed(c.expected));
    // Two requests, two updates: unlike room settings, a membership is written even if the value
    // is the same.
    EXPECT_EQ(m_engineEvents,
        (QList<EngineEventType::Value> {
            EngineEventType::UserToRoomRelationUpdated, EngineEventType::UserToRoomRelationUpdated }));
    passDataSyncDelay();
    // Both writes fall within one delay, so Alice's client is told once and not twice.
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(aliceClient).size(), 1);

    expectError(errorOf(sendPastTheGate(*c.request(kOtherRoom), c.requester).get()),
        QStringLiteral("UserToRoomRelation not found by userId=%1 and roomId=11.").arg(c.member));
}

INSTANTIATE_TEST_SUITE_P(Cases, MembershipFlagTest,
    ::testing::Values(
        FlagCase { "Archived", kBob, [](qint64 room) { return shared(SetRoomArchivedRequest(kRequestId, room, true)); },
            UserToRoomRelationProperties(false, true, false, false, RoomPermissions::allDenied()), kBob },
        FlagCase { "Pinned", kBob, [](qint64 room) { return shared(SetRoomPinnedRequest(kRequestId, room, true)); },
            UserToRoomRelationProperties(false, false, true, false, RoomPermissions::allDenied()), kBob },
        FlagCase { "Muted", kBob,
            [](qint64 room) { return shared(SetRoomNotificationsMutedRequest(kRequestId, room, true)); },
            UserToRoomRelationProperties(false, false, false, true, RoomPermissions::allDenied()), kBob },
        FlagCase { "ModeratorOfAnother", kAlice,
            [](qint64 room) { return shared(SetPublicRoomModeratorRequest(kRequestId, room, kBob, true)); },
            UserToRoomRelationProperties(true, false, false, false, RoomPermissions::allDenied()), kBob }),
    [](const ::testing::TestParamInfo<FlagCase>& param) { return std::string(param.param.name); });

TEST_F(RoomHandlersTest, AddingToSeveralRoomsReportsEveryRoomAndAddingAMemberAgainLeavesItsFlags)
{
    const auto answer = this->answer<AddUserToPublicRoomsResponse>(
        AddUserToPublicRoomsRequest(kRequestId, kCarol, FlatSet<qint64>({ kRoom })), kAdmin);
    expectError(answer.error(), {});
    EXPECT_EQ(answer.userAddedToRoomIds(), QList<qint64> { kRoom });
    EXPECT_EQ(printed(membership(kCarol, kRoom)), printed(UserToRoomRelationProperties()));

    // The gate refuses a member; past it the engine keeps the membership as it is.
    expectError(this->answer<AddUserToPublicRoomResponse>(AddUserToPublicRoomRequest(kRequestId, kAlice, kRoom), kAdmin)
                    .error(),
        QStringLiteral("Permission denied: User is already in Room."));
    // The membership already exists, yet the room is still reported as added. A caller therefore
    // cannot tell from this list whether a membership is new.
    const auto past
        = sendPastTheGate(AddUserToPublicRoomsRequest(kRequestId, kAlice, FlatSet<qint64>({ kRoom })), kAdmin);
    expectError(errorOf(past.get()), {});
    EXPECT_EQ(static_cast<const AddUserToPublicRoomsResponse&>(*past).userAddedToRoomIds(), QList<qint64> { kRoom });
    EXPECT_EQ(printed(membership(kAlice, kRoom)), printed(aliceMembership()));
}

struct DeletionBegunCase {
    const char* name;
    qint64 requester;
    std::function<QSharedPointer<Request>()> request;
    QString errorText;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it the parameter would be printed as raw bytes, which tell a reader nothing.
void PrintTo(const DeletionBegunCase& test, std::ostream* os)
{
    *os << test.name;
}

class DeletionBegunTest : public RoomHandlersTest, public ::testing::WithParamInterface<DeletionBegunCase> {
protected:
    // Carol, of room 11, is being deleted: written below the engine, which would delete her a
    // second after the write.
    void markCarolForDeletion()
    {
        const User carol = m_sqliteStorage->userDao()->selectUserByUserId(kCarol);
        m_sqliteStorage->userDao()->insertOrReplaceUser(carol.withStatus(UserStatus::DeletionInProgress));
        // The write went past the engine, so the cached user would still have the old status.
        // Without clearing the cache the requests could be judged by it and go through.
        m_engine->findChild<Storage*>(QString(), Qt::FindDirectChildrenOnly)->clearCache();
        endTurn();
    }
};

// No request makes her a member of a room she is not in, and the reason says why.
TEST_P(DeletionBegunTest, AUserWhoseDeletionHasBegunJoinsNoRoom)
{
    markCarolForDeletion();
    const qsizetype roomsBefore = rooms()->allRooms().size();
    const auto answer = send(*GetParam().request(), GetParam().requester);
    expectError(errorOf(answer.get()), GetParam().errorText);
    // Her earlier membership remains: the mark keeps her from joining rooms but does not take her
    // out of the one she is in.
    EXPECT_EQ(relations()->roomIdsByUserId(kCarol), QList<qint64> { kOtherRoom });
    EXPECT_EQ(rooms()->allRooms().size(), roomsBefore);
}

// The expected words differ: both ways of adding her are refused with the prefix "Permission
// denied: ", while the private room is refused with the bare reason.
INSTANTIATE_TEST_SUITE_P(Requests, DeletionBegunTest,
    ::testing::Values(DeletionBegunCase { "OneRoom", kAdmin,
                          [] { return shared(AddUserToPublicRoomRequest(kRequestId, kCarol, kRoom)); },
                          QStringLiteral("Permission denied: User deletion is in progress.") },
        DeletionBegunCase { "SeveralRooms", kAdmin,
            [] { return shared(AddUserToPublicRoomsRequest(kRequestId, kCarol, FlatSet<qint64>({ kRoom }))); },
            QStringLiteral("Permission denied: User deletion is in progress.") },
        DeletionBegunCase { "PrivateRoom", kAlice, [] { return shared(CreatePrivateRoomRequest(kRequestId, kCarol)); },
            QStringLiteral("User deletion is in progress.") }),
    [](const ::testing::TestParamInfo<DeletionBegunCase>& param) { return std::string(param.param.name); });

// The clone is made without her.
TEST_F(DeletionBegunTest, AUserWhoseDeletionHasBegunIsLeftOutOfAClone)
{
    // Alice has to join first, for two reasons: the gate lets only members clone, and with Carol
    // left out there must still be someone to copy, or the engine would make no room.
    relations()->createUserToRoomRelation(UserToRoomRelation(kAlice, kOtherRoom, UserToRoomRelationProperties()));
    markCarolForDeletion();
    const auto answer = this->answer<ClonePublicRoomResponse>(
        ClonePublicRoomRequest(kRequestId, kOtherRoom, QStringLiteral("Copy")), kAlice);
    expectError(answer.error(), {});
    EXPECT_EQ(relations()->userIdsByRoomId(answer.createdRoomId()), QList<qint64> { kAlice });
    EXPECT_EQ(relations()->roomIdsByUserId(kCarol), QList<qint64> { kOtherRoom });
}

TEST_F(RoomHandlersTest, AnAddedMemberAndTheRoomHearOfIt)
{
    Client& aliceClient = clientOf(kAlice);
    Client& carolClient = clientOf(kCarol);
    expectError(
        answer<AddUserToPublicRoomResponse>(AddUserToPublicRoomRequest(kRequestId, kCarol, kRoom), kAdmin).error(), {});
    EXPECT_EQ(printed(membership(kCarol, kRoom)), printed(UserToRoomRelationProperties()));
    passDataSyncDelay();
    // Both sides are told: Alice, who was in the room before, and Carol, who has just been added.
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(aliceClient).size(), 1);
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(carolClient).size(), 1);
}

TEST_F(RoomHandlersTest, RemovingDeletesTheMembershipAndANonMemberIsAlreadyRemoved)
{
    Client& bobClient = clientOf(kBob);
    expectError(
        answer<RemoveUserFromPublicRoomResponse>(RemoveUserFromPublicRoomRequest(kRequestId, kBob, kRoom), kAlice)
            .error(),
        {});
    // Read directly and not through the membership helper, which reports a missing relation as a
    // failure.
    EXPECT_TRUE(relations()->userToRoomRelation(kBob, kRoom).isNull());
    passDataSyncDelay();
    EXPECT_EQ(Inbox::takeReceived<DataSyncRequiredEvent>(bobClient).size(), 1);

    // Removing someone who is no longer a member is an error and not a silent success. It is sent
    // past the gate so that the handler's own answer is seen.
    const auto again = sendPastTheGate(RemoveUserFromPublicRoomRequest(kRequestId, kBob, kRoom), kAdmin);
    expectError(errorOf(again.get()), QStringLiteral("User already removed from room"));
}

} // namespace room_handlers_test
