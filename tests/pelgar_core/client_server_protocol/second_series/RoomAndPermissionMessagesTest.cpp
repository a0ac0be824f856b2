/*
 * Checks the messages that create and list rooms and those that carry permissions. The constants
 * at the top are sample records together with their item bytes and printed texts, and both tables
 * put their expectations together from them. One table goes from bytes to message and back, the
 * other from a constructed message to bytes. Since nested records are written by their own codecs
 * here, the rows pin how a message wraps a record, not the record's inner layout. The tests at the
 * end look at what the text does not show: the getters and the flag for undefined permission
 * states.
 */
#include "BasicGlobalPermissionsChangedEvent.h"
#include "BasicGlobalPermissionsResponse.h"
#include "BasicPrivateRoomPermissionsChangedEvent.h"
#include "BasicPrivateRoomPermissionsResponse.h"
#include "BasicPublicRoomPermissionsChangedEvent.h"
#include "BasicPublicRoomPermissionsResponse.h"
#include "CreatePrivateRoomResponse.h"
#include "CreatePublicRoomResponse.h"
#include "NetworkMessageUtil.h"
#include "RoomSerializer.h"
#include "RoomsByRoomIdsResponse.h"
#include "SetPersonalGlobalPermissionsRequest.h"
#include "SetPersonalRoomPermissionsRequest.h"
#include "SetSpecificRoomPermissionsRequest.h"
#include "UsersToRoomsChartResponse.h"

#include "MessageTesting.h"

#include "ArgMap.h"

namespace room_and_permission_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using client_server_protocol_impl::NetworkMessageUtil;
using client_server_protocol_impl::RoomSerializer;
using Type = NetworkMessageType;

namespace {

// The text has 18 characters, and a log line in the first table depends on that. The error item
// there is shown as ByteArray(25): two bytes, then the String item with 1 byte of type, 4 of
// length and 18 of text. Another text changes the 25 and the last bytes shown, 101, 100, 46, which
// are "ed.".
const ResponseError kDenied(ResponseErrorCode::ClientError, QStringLiteral("Permission denied."));
// Spelled out by hand and not built from kDenied, so a change to the code or text above has to be
// repeated here.
const QString kDeniedText
    = QStringLiteral("m_error=ResponseError[m_errorCode.name()=ClientError, m_errorText=Permission denied.]");

// Nested records in their own byte forms, which their codecs' tests pin.
const GlobalPermissions kGlobal = GlobalPermissions::allDenied();
// Constants at namespace scope in one file are initialized from top to bottom, so kGlobal has to
// stay above the bytes and text taken from it. The same holds for kRoom and its two.
const QByteArray kGp = byteArray(kGlobal.toByteArray());
const QString kGpText = kGlobal.toString();
// Granted throughout, unlike the Inherited that an empty record gives, so a reader that lost the
// record and fell back to defaults would not match kRp.
const RoomPermissions kRoom = RoomPermissions::allGranted();
const QByteArray kRp = byteArray(kRoom.toByteArray());
const QString kRpText = kRoom.toString();
// How a log line shows the bytes inside kRp: the length, then the first and last three bytes. It
// is a literal, so it has to be edited by hand when the written form of RoomPermissions changes,
// whereas kRp and kRpText follow by themselves.
const QString kRpLog = QStringLiteral("ByteArray(240)[4, 1, 0 .. 0, 2, 1]");
// Empty record bytes: every permission Inherited, written back in full.
const QByteArray kInheritedGp = byteArray(GlobalPermissions().toByteArray());
const QString kInheritedGpText = GlobalPermissions().toString();
const QByteArray kInheritedRp = byteArray(RoomPermissions().toByteArray());
const QString kInheritedRpText = RoomPermissions().toString();
// Not an ArgMap, nor the older list of two Bools.
const QByteArray kNotARecord = byteArray("\xff");

// Room 10 is also the room of kRelation and a key in kChart, so the samples describe one
// consistent user and room.
const Room kTeam(10, RoomType::Public, QStringLiteral("team"), RoomProperties(), 1000, 2000);
const UserToRoomRelation kRelation(3, 10, UserToRoomRelationProperties());
QByteArray relationItems(qint64 userId)
{
    // Gives one relation, between the given user and room 10, as a ByteArray item. Items can be
    // joined by adding their bytes, so relationItems(4) + relationItems(3) is a list of two
    // relations; the rows wrap that list in byteArray once more to make it a single item of the
    // message.
    return byteArray(NetworkMessageUtil::toByteArray(UserToRoomRelation(userId, 10, UserToRoomRelationProperties())));
}

// The keys 3 and 10 of the two maps are the user and the room of kRelation. Their values, 30 and
// 100, differ from each other and from the keys, so a mix-up changes the chart.
const UsersToRoomsChart kChart(3, { { 3, 30 } }, { { 10, 100 } }, UserToRoomRelationSet({ kRelation }));

// Gives the expected text of a response to request 5. The error prints before the rest but comes
// last in the parameters, so that successful answers can leave it out. The rest brings its own
// leading comma and space; with an empty rest the text ends right after the error.
QString response(const char* className, const QString& rest, const QString& error = noError())
{
    // The arg call with several arguments fills the three places in one pass. Chained single calls
    // would look for place marks again inside the text already put in.
    return QStringLiteral("%1[m_requestId=5, %2%3]").arg(QLatin1String(className), error, rest);
}

} // namespace

// Case and Built rows need separate fixtures because a gtest fixture has one parameter type. The
// class name links TEST_P with its table below.
class RoomAndPermissionMessageTest : public testing::TestWithParam<Case> { };
class BuiltRoomAndPermissionMessageTest : public testing::TestWithParam<Built> { };

// Runs once for each row of the table below. Rows whose nested record is broken expect two log
// lines in this order: the complaint of the record's reader, then "Wrong args" from the message
// with its whole item list. Rows with a missing or surplus item expect the second line alone. The
// byte ff in kNotARecord shows up as -1 there because logged bytes are signed.
TEST_P(RoomAndPermissionMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Rows that write other bytes than they read also name the written ones. Relations are a set
// ordered by user: user 3 twice is written once, and 4, 3 becomes 3, 4. A private room answer with
// no id, or with the String "10" in its place, reads with id -1 and is written with an Int64 of
// -1. An empty permission record is accepted and comes back in full as Inherited. The permission
// setters are sent with request id 7, which is written back though it is not printed; setter
// responses answer request 5.
INSTANTIATE_TEST_SUITE_P(RoomAndPermissionMessages, RoomAndPermissionMessageTest,
    testing::Values(
        // Answers that deliver data carry no error item.
        Case { "chart", Type::UsersToRoomsChartResponse, int32(5) + byteArray(NetworkMessageUtil::toByteArray(kChart)),
            response("UsersToRoomsChartResponse", ", m_chart=" + kChart.toString()) },
        Case { "chart that does not read", Type::UsersToRoomsChartResponse, int32(5) + kNotARecord, {},
            { "Cannot create args", "Wrong args: \"ArgList[Int32:5, ByteArray(1)[-1]]\"" } },
        Case { "rooms by id, a relation twice", Type::RoomsByRoomIdsResponse,
            int32(5) + byteArray(RoomSerializer::toByteArray(RoomSet({ kTeam })))
                + byteArray(relationItems(3) + relationItems(3)),
            response("RoomsByRoomIdsResponse",
                ", m_rooms=" + RoomSet({ kTeam }).toString()
                    + ", m_userToRoomRelations=" + UserToRoomRelationSet({ kRelation }).toString()),
            {}, int32(5) + byteArray(RoomSerializer::toByteArray(RoomSet({ kTeam }))) + byteArray(relationItems(3)) },
        Case { "rooms by id, relations ordered", Type::RoomsByRoomIdsResponse,
            int32(5) + byteArray(ArgList().toByteArray()) + byteArray(relationItems(4) + relationItems(3)),
            response("RoomsByRoomIdsResponse",
                ", m_rooms=RoomSet[], m_userToRoomRelations="
                    + UserToRoomRelationSet({ kRelation, UserToRoomRelation(4, 10, UserToRoomRelationProperties()) })
                          .toString()),
            {}, int32(5) + byteArray(ArgList().toByteArray()) + byteArray(relationItems(3) + relationItems(4)) },
        Case { "rooms by id without relations", Type::RoomsByRoomIdsResponse,
            int32(5) + byteArray(ArgList().toByteArray()), {}, { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[]]\"" } },
        Case { "rooms by id whose relations do not read", Type::RoomsByRoomIdsResponse,
            int32(5) + byteArray(ArgList().toByteArray()) + byteArray(string(QStringLiteral("x"))), {},
            { "Wrong args: \"ArgList[String[x]]\"",
                "Wrong args: \"ArgList[Int32:5, ByteArray(0)[], ByteArray(6)[26, 1, 0, 0, 0, 120]]\"" } },
        // Room creation: the private answer may lack its id, the public one may not.
        Case { "public room created", Type::CreatePublicRoomResponse, int32(5) + errorItem() + int64(10),
            response("CreatePublicRoomResponse", ", m_createdRoomId=10") },
        Case { "public room answer of two items", Type::CreatePublicRoomResponse, int32(5) + errorItem(kDenied), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(25)[2, 2, 26 .. 101, 100, 46]]\"" } },
        Case { "private room created", Type::CreatePrivateRoomResponse, int32(5) + errorItem() + int64(10),
            response("CreatePrivateRoomResponse", ", m_createdRoomId=10") },
        Case { "private room answer of two items", Type::CreatePrivateRoomResponse, int32(5) + errorItem(kDenied),
            response("CreatePrivateRoomResponse", ", m_createdRoomId=-1", kDeniedText), {},
            int32(5) + errorItem(kDenied) + int64(-1), false },
        Case { "private room answer with a String id", Type::CreatePrivateRoomResponse,
            int32(5) + errorItem(kDenied) + string(QStringLiteral("10")),
            response("CreatePrivateRoomResponse", ", m_createdRoomId=-1", kDeniedText), {},
            int32(5) + errorItem(kDenied) + int64(-1) },
        Case { "private room answer without its error", Type::CreatePrivateRoomResponse, int32(5) + int64(10), {},
            { "Wrong args: \"ArgList[Int32:5, Int64:10]\"" } },
        // The basic permissions.
        Case { "basic global permissions", Type::BasicGlobalPermissionsResponse, int32(5) + kGp,
            response("BasicGlobalPermissionsResponse", ", m_basicGlobalPermissions=" + kGpText) },
        Case { "basic global permissions, empty", Type::BasicGlobalPermissionsResponse, int32(5) + byteArray({}),
            response("BasicGlobalPermissionsResponse", ", m_basicGlobalPermissions=" + kInheritedGpText), {},
            int32(5) + kInheritedGp },
        Case { "basic global permissions that do not read", Type::BasicGlobalPermissionsResponse,
            int32(5) + kNotARecord, {},
            { "ArgMap::fromByteArray failed", "Wrong args: \"ArgList[Int32:5, ByteArray(1)[-1]]\"" } },
        Case { "basic public room permissions", Type::BasicPublicRoomPermissionsResponse, int32(5) + kRp,
            response("BasicPublicRoomPermissionsResponse", ", m_basicPublicRoomPermissions=" + kRpText) },
        Case { "basic private room permissions", Type::BasicPrivateRoomPermissionsResponse, int32(5) + kRp,
            response("BasicPrivateRoomPermissionsResponse", ", m_basicPrivateRoomPermissions=" + kRpText) },
        Case { "basic private room permissions that do not read", Type::BasicPrivateRoomPermissionsResponse,
            int32(5) + kNotARecord, {},
            { "ArgMap::fromByteArray failed", "Wrong args: \"ArgList[Int32:5, ByteArray(1)[-1]]\"" } },
        Case { "basic global permissions changed", Type::BasicGlobalPermissionsChangedEvent, kGp,
            "BasicGlobalPermissionsChangedEvent[m_basicGlobalPermissions=" + kGpText + "]" },
        Case { "basic global permissions changed, not a record", Type::BasicGlobalPermissionsChangedEvent, kNotARecord,
            {}, { "ArgMap::fromByteArray failed", "Wrong args: \"ArgList[ByteArray(1)[-1]]\"" } },
        Case { "basic public room permissions changed", Type::BasicPublicRoomPermissionsChangedEvent, kRp,
            "BasicPublicRoomPermissionsChangedEvent[m_basicPublicRoomPermissions=" + kRpText + "]" },
        Case { "basic public room permissions changed, an Int32", Type::BasicPublicRoomPermissionsChangedEvent,
            int32(5) + kRp, {}, { "Wrong args: \"ArgList[Int32:5, " + kRpLog + "]\"" } },
        Case { "basic private room permissions changed, empty", Type::BasicPrivateRoomPermissionsChangedEvent,
            byteArray({}),
            "BasicPrivateRoomPermissionsChangedEvent[m_basicPrivateRoomPermissions=" + kInheritedRpText + "]", {},
            kInheritedRp },
        // The setters print no request id.
        Case { "specific room permissions", Type::SetSpecificRoomPermissionsRequest, int32(7) + int64(34) + kRp,
            "SetSpecificRoomPermissionsRequest[m_roomId=34, m_specificRoomPermissions=" + kRpText + "]" },
        Case { "specific room permissions without the room", Type::SetSpecificRoomPermissionsRequest, int32(7) + kRp,
            {}, { "Wrong args: \"ArgList[Int32:7, " + kRpLog + "]\"" } },
        Case { "specific room permissions set", Type::SetSpecificRoomPermissionsResponse, int32(5) + errorItem(),
            response("SetSpecificRoomPermissionsResponse", QString()) },
        Case { "personal global permissions", Type::SetPersonalGlobalPermissionsRequest, int32(7) + int64(12) + kGp,
            "SetPersonalGlobalPermissionsRequest[m_userId=12, m_personalGlobalPermissions=" + kGpText + "]" },
        Case { "personal global permissions, empty", Type::SetPersonalGlobalPermissionsRequest,
            int32(7) + int64(12) + byteArray({}),
            "SetPersonalGlobalPermissionsRequest[m_userId=12, m_personalGlobalPermissions=" + kInheritedGpText + "]",
            {}, int32(7) + int64(12) + kInheritedGp },
        Case { "personal global permissions that do not read", Type::SetPersonalGlobalPermissionsRequest,
            int32(7) + int64(12) + kNotARecord, {},
            { "ArgMap::fromByteArray failed", "Wrong args: \"ArgList[Int32:7, Int64:12, ByteArray(1)[-1]]\"" } },
        Case { "personal global permissions refused", Type::SetPersonalGlobalPermissionsResponse,
            int32(5) + errorItem(kDenied), response("SetPersonalGlobalPermissionsResponse", QString(), kDeniedText) },
        // The user travels first, the room prints first.
        Case { "personal room permissions", Type::SetPersonalRoomPermissionsRequest,
            int32(7) + int64(12) + int64(34) + kRp,
            "SetPersonalRoomPermissionsRequest[m_roomId=34, m_userId=12, m_personalRoomPermissions=" + kRpText + "]" },
        Case { "personal room permissions set", Type::SetPersonalRoomPermissionsResponse, int32(5) + errorItem(),
            response("SetPersonalRoomPermissionsResponse", QString()) }));

TEST_P(BuiltRoomAndPermissionMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// A response constructed from an error still writes an id item, so a refused room creation goes
// out as request id, error and -1. The reader of the public answer depends on that third item,
// since it rejects two. The null request differs from the null remote control messages in its ids:
// user and room go out as 0, not -1, and it prints [Null] although its bytes hold a complete
// record of Inherited states.
INSTANTIATE_TEST_SUITE_P(RoomAndPermissionMessages, BuiltRoomAndPermissionMessageTest,
    testing::Values(
        Built { "public room created", make<CreatePublicRoomResponse>(5, 10), int32(5) + errorItem() + int64(10),
            response("CreatePublicRoomResponse", ", m_createdRoomId=10") },
        Built { "public room refused", make<CreatePublicRoomResponse>(5, kDenied),
            int32(5) + errorItem(kDenied) + int64(-1),
            response("CreatePublicRoomResponse", ", m_createdRoomId=-1", kDeniedText) },
        Built { "private room refused", make<CreatePrivateRoomResponse>(5, kDenied),
            int32(5) + errorItem(kDenied) + int64(-1),
            response("CreatePrivateRoomResponse", ", m_createdRoomId=-1", kDeniedText) },
        Built { "chart", make<UsersToRoomsChartResponse>(5, kChart),
            int32(5) + byteArray(NetworkMessageUtil::toByteArray(kChart)),
            response("UsersToRoomsChartResponse", ", m_chart=" + kChart.toString()) },
        Built { "basic public room permissions", make<BasicPublicRoomPermissionsResponse>(5, kRoom), int32(5) + kRp,
            response("BasicPublicRoomPermissionsResponse", ", m_basicPublicRoomPermissions=" + kRpText) },
        Built { "basic global permissions changed", make<BasicGlobalPermissionsChangedEvent>(kGlobal), kGp,
            "BasicGlobalPermissionsChangedEvent[m_basicGlobalPermissions=" + kGpText + "]" },
        Built { "basic private room permissions changed", make<BasicPrivateRoomPermissionsChangedEvent>(kRoom), kRp,
            "BasicPrivateRoomPermissionsChangedEvent[m_basicPrivateRoomPermissions=" + kRpText + "]" },
        Built { "personal room permissions refused", make<SetPersonalRoomPermissionsResponse>(5, kDenied),
            int32(5) + errorItem(kDenied), response("SetPersonalRoomPermissionsResponse", QString(), kDeniedText) },
        Built { "null personal room permissions", make<SetPersonalRoomPermissionsRequest>(),
            int32(0) + int64(0) + int64(0) + kInheritedRp,
            QStringLiteral("SetPersonalRoomPermissionsRequest[Null]") }));

TEST(RoomAndPermissionMessagesTest, TheSettersReadTheirIdsInWireOrder)
{
    // Calls fromArgs directly and not through readBody, so the result already has its own type and
    // needs no cast.
    ArgList args;
    // Without a parsed list the checks below would say nothing about the request, hence ASSERT and
    // not EXPECT.
    ASSERT_TRUE(ArgList::fromByteArray(int32(7) + int64(12) + int64(34) + kRp, &args));
    const SetPersonalRoomPermissionsRequest request = SetPersonalRoomPermissionsRequest::fromArgs(args);
    ASSERT_FALSE(request.isNull());
    // The three ids 7, 12 and 34 all differ, so reading any two of them in swapped places fails
    // here. The printed text names the room first and cannot be used as a guide to the order of
    // the items.
    EXPECT_EQ(request.requestId(), 7);
    EXPECT_EQ(request.userId(), 12);
    EXPECT_EQ(request.roomId(), 34);
    EXPECT_EQ(request.personalRoomPermissions(), kRoom);
}

// A state number that PermissionState lacks reads as Inherited; the setters tell it.
TEST(RoomAndPermissionMessagesTest, AnUndefinedPermissionStateIsTold)
{
    // A record with two entries: key 1 holds 1, a defined state, and key 5 holds 7, which is not
    // defined. Both keys mean a permission in the global record as well as in the room record, so
    // the same bytes serve all three setters.
    ArgMap undefinedState;
    undefinedState.setInt8(1, 1);
    undefinedState.setInt8(5, 7);
    const QByteArray undefined = byteArray(undefinedState.toByteArray());
    // Reads a body as the given type and returns the flag of a clone of the message, not of the
    // message itself. A clone that forgot the flag would therefore fail the checks below, just
    // like a reader that never set it.
    const auto flagOf = [](NetworkMessageType::Value type, const QByteArray& body) {
        const Read read = readBody(type, body);
        if (!read.message) {
            // ASSERT_TRUE cannot be used here, as it returns without a value and the lambda
            // returns bool. The false below would satisfy EXPECT_FALSE on its own, so this line is
            // what makes an unreadable body fail the test.
            ADD_FAILURE() << "not read";
            return false;
        }
        // clone hands over a plain pointer, and the unique_ptr deletes the copy on every return
        // path of the switch.
        const std::unique_ptr<NetworkMessage> copy(read.message->clone());
        // The casts are unchecked, so the type chosen here has to be the one the body was read as.
        switch (type) {
        case Type::SetSpecificRoomPermissionsRequest:
            return static_cast<const SetSpecificRoomPermissionsRequest&>(*copy).hasUndefinedPermissionState();
        case Type::SetPersonalGlobalPermissionsRequest:
            return static_cast<const SetPersonalGlobalPermissionsRequest&>(*copy).hasUndefinedPermissionState();
        // Any type not named above is cast to the personal room request, so a further message type
        // needs a case of its own before it is passed in.
        default:
            return static_cast<const SetPersonalRoomPermissionsRequest&>(*copy).hasUndefinedPermissionState();
        }
    };
    // The setters differ in the ids before the record: the first two carry a single id, the
    // personal room request carries user and room.
    EXPECT_TRUE(flagOf(Type::SetSpecificRoomPermissionsRequest, int32(7) + int64(34) + undefined));
    EXPECT_TRUE(flagOf(Type::SetPersonalGlobalPermissionsRequest, int32(7) + int64(12) + undefined));
    EXPECT_TRUE(flagOf(Type::SetPersonalRoomPermissionsRequest, int32(7) + int64(12) + int64(34) + undefined));
    // A full record of Granted, a full one of Inherited and one with no bytes. The last shows that
    // a permission missing from the record does not count as undefined.
    for (const QByteArray& defined : { kRp, kInheritedRp, byteArray({}) }) {
        EXPECT_FALSE(flagOf(Type::SetSpecificRoomPermissionsRequest, int32(7) + int64(34) + defined));
        EXPECT_FALSE(flagOf(Type::SetPersonalRoomPermissionsRequest, int32(7) + int64(12) + int64(34) + defined));
    }
    // The older global form of two Bools has no states to be undefined.
    ArgList legacy;
    // Two Bools in a plain list, not an ArgMap. As flagOf reports a failure for a body that does
    // not read, this also shows that the request still accepts the older form.
    legacy.appendBool(true);
    legacy.appendBool(false);
    // The global request takes GlobalPermissions bytes, so it is checked apart from the loop over
    // room records.
    EXPECT_FALSE(flagOf(Type::SetPersonalGlobalPermissionsRequest, int32(7) + int64(12) + kGp));
    EXPECT_FALSE(
        flagOf(Type::SetPersonalGlobalPermissionsRequest, int32(7) + int64(12) + byteArray(legacy.toByteArray())));

    // The record holds Inherited in its place.
    LogCapture log;
    // Reads the record with the undefined state once more, this time to look at the permissions
    // themselves and not at the flag.
    const Read read = readBody(Type::SetPersonalRoomPermissionsRequest, int32(7) + int64(12) + int64(34) + undefined);
    ASSERT_TRUE(read.message);
    const RoomPermissions& permissions
        = static_cast<const SetPersonalRoomPermissionsRequest&>(*read.message).personalRoomPermissions();
    // The undefined state does not spoil its neighbours: key 1 held 1 and reads as Granted.
    EXPECT_EQ(permissions.canSendTextMessagesInMainThread(), PermissionState::Granted);
    // Key 5 held 7 and reads as Inherited. By this value alone it looks like a permission that was
    // sent as Inherited, which is why the flag is needed.
    EXPECT_EQ(permissions.canAttachOrDeleteFilesInOwnTextMessagesInMainThread(), PermissionState::Inherited);
}

} // namespace room_and_permission_messages_test
