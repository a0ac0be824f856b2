/*
 * Checks the messages that query and set the basic permissions: global, for public rooms and for
 * private rooms. A global setter accepts the current map record or an older list of two Bools and
 * writes the current form either way, while the room setters accept only the map. The table runs
 * through check() and takes valid map records from the permission classes' own toByteArray(), so
 * it pins how a message wraps a record, not the record's byte layout. The tests after it look at
 * the getters and at null requests.
 */
#include "BasicGlobalPermissionsRequest.h"
#include "BasicPrivateRoomPermissionsRequest.h"
#include "BasicPublicRoomPermissionsRequest.h"
#include "SetBasicGlobalPermissionsRequest.h"
#include "SetBasicGlobalPermissionsResponse.h"
#include "SetBasicPrivateRoomPermissionsRequest.h"
#include "SetBasicPrivateRoomPermissionsResponse.h"
#include "SetBasicPublicRoomPermissionsRequest.h"
#include "SetBasicPublicRoomPermissionsResponse.h"

#include "MessageTesting.h"

namespace basic_permission_messages_test {

using namespace client_server_protocol;
using namespace hand_built_items;
using namespace message_testing;
using Type = NetworkMessageType;

namespace {

const PermissionState kGranted = PermissionState::Granted;
const PermissionState kDenied = PermissionState::Denied;

// What the older clients send: [Bool private rooms, Bool public rooms].
const QByteArray kTwoFlags = boolean(true) + boolean(false);
// What kTwoFlags must turn into. Its second flag, false for public rooms, becomes the single
// Denied in second place; private rooms are granted because the first flag is true, and the other
// five because the older form has no flag for them.
const GlobalPermissions kFromTwoFlags(kGranted, kDenied, kGranted, kGranted, kGranted, kGranted, kGranted);

// Mixes all three states, so a message that turned Inherited into Granted or Denied on the way
// would no longer match.
GlobalPermissions someGlobal()
{
    return GlobalPermissions(kDenied, kGranted, PermissionState::Inherited, kDenied, kGranted, kGranted, kDenied);
}

// The permission setters print no request id, unlike the queries, so in these rows a wrong id can
// show only in the bytes written back.
QString globalText(const GlobalPermissions& permissions)
{
    return "SetBasicGlobalPermissionsRequest[m_basicGlobalPermissions=" + permissions.toString() + "]";
}

// The class name and the field label are parameters because the public and private setters print
// the same kind of record under different names.
QString roomText(const char* className, const char* label, const RoomPermissions& permissions)
{
    return QStringLiteral("%1[%2=%3]").arg(QLatin1String(className), QLatin1String(label), permissions.toString());
}

// Not an ArgMap, nor a list of two Bools.
const QByteArray kNoRecord("\x06");
// The failed map comes first, then the refusal of the whole list. The second line includes the
// request id, so this log fits only rows that start with int32(5).
const QStringList kNoRecordLog
    = { "ArgMap::fromByteArray failed", "Wrong args: \"ArgList[Int32:5, ByteArray(1)[6]]\"" };

} // namespace

class BasicPermissionMessageTest : public testing::TestWithParam<Case> { };

TEST_P(BasicPermissionMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// An empty byte array is accepted as default permissions, without a log line, and written back as
// a full record; the single byte of kNoRecord is refused. The same two flags, bytes 1, 1, 1, 0,
// appear twice: the global setter reads them without complaint, and the public-room setter logs a
// failed map and refuses them. A broken error item in an answer is only logged and then counts as
// no error.
INSTANTIATE_TEST_SUITE_P(BasicPermissionMessages, BasicPermissionMessageTest,
    testing::Values(Case { "global wanted", Type::BasicGlobalPermissionsRequest, int32(5),
                        QStringLiteral("BasicGlobalPermissionsRequest[requestId()=5]") },
        Case { "public rooms wanted", Type::BasicPublicRoomPermissionsRequest, int32(5),
            QStringLiteral("BasicPublicRoomPermissionsRequest[requestId()=5]") },
        Case { "private rooms wanted of an Int64 id", Type::BasicPrivateRoomPermissionsRequest, int64(5), {},
            { "Wrong args: \"ArgList[Int64:5]\"" } },
        Case { "global set", Type::SetBasicGlobalPermissionsRequest, int32(5) + byteArray(someGlobal().toByteArray()),
            globalText(someGlobal()) },
        // The older form reads, and is written back in the current one.
        Case { "global set in the older form", Type::SetBasicGlobalPermissionsRequest, int32(5) + byteArray(kTwoFlags),
            globalText(kFromTwoFlags), {}, int32(5) + byteArray(kFromTwoFlags.toByteArray()) },
        Case { "global set to nothing", Type::SetBasicGlobalPermissionsRequest, int32(5) + byteArray({}),
            globalText(GlobalPermissions()), {}, int32(5) + byteArray(GlobalPermissions().toByteArray()) },
        Case { "global set to no record", Type::SetBasicGlobalPermissionsRequest, int32(5) + byteArray(kNoRecord), {},
            kNoRecordLog },
        Case { "global set without a record", Type::SetBasicGlobalPermissionsRequest, int32(5), {},
            { "Wrong args: \"ArgList[Int32:5]\"" } },
        Case { "public rooms set", Type::SetBasicPublicRoomPermissionsRequest,
            int32(5) + byteArray(RoomPermissions::allDenied().toByteArray()),
            roomText(
                "SetBasicPublicRoomPermissionsRequest", "m_basicPublicRoomPermissions", RoomPermissions::allDenied()) },
        Case { "private rooms set to nothing", Type::SetBasicPrivateRoomPermissionsRequest, int32(5) + byteArray({}),
            roomText("SetBasicPrivateRoomPermissionsRequest", "m_basicPrivateRoomPermissions", RoomPermissions()), {},
            int32(5) + byteArray(RoomPermissions().toByteArray()) },
        // Rooms know no older form.
        Case { "public rooms set in the older global form", Type::SetBasicPublicRoomPermissionsRequest,
            int32(5) + byteArray(kTwoFlags), {},
            { "ArgMap::fromByteArray failed", "Wrong args: \"ArgList[Int32:5, ByteArray(4)[1, 1, 1, 0]]\"" } },
        Case { "private rooms set to no record", Type::SetBasicPrivateRoomPermissionsRequest,
            int32(5) + byteArray(kNoRecord), {}, kNoRecordLog },
        Case { "global set done", Type::SetBasicGlobalPermissionsResponse, int32(5) + errorItem(),
            "SetBasicGlobalPermissionsResponse[m_requestId=5, " + noError() + "]" },
        Case { "public rooms set done", Type::SetBasicPublicRoomPermissionsResponse, int32(5) + errorItem(),
            "SetBasicPublicRoomPermissionsResponse[m_requestId=5, " + noError() + "]" },
        Case { "private rooms set done, error item that is no error", Type::SetBasicPrivateRoomPermissionsResponse,
            int32(5) + byteArray(kNoRecord), "SetBasicPrivateRoomPermissionsResponse[m_requestId=5, " + noError() + "]",
            { "Invalid serializedResponseError" }, int32(5) + errorItem() }));

// Builds the list item by item and reads the result through the getter, where the table sees only
// text and bytes.
TEST(BasicPermissionMessagesTest, OlderFormGrantsWhatItDoesNotName)
{
    ArgList args;
    args.appendInt32(5);
    args.appendByteArray(kTwoFlags);
    const SetBasicGlobalPermissionsRequest request = SetBasicGlobalPermissionsRequest::fromArgs(args);
    ASSERT_FALSE(request.isNull());
    EXPECT_EQ(request.basicGlobalPermissions(), kFromTwoFlags);
    // The comparison above would also hold if both sides had the permissions in the wrong places.
    // This line ties the second flag to public rooms by name.
    EXPECT_EQ(request.basicGlobalPermissions().canCreatePublicRoom(), kDenied);
}

// Covers default-constructed setters, which the table cannot produce from bytes.
TEST(BasicPermissionMessagesTest, NullSettersPrintAsNull)
{
    EXPECT_EQ(SetBasicGlobalPermissionsRequest().toString(), QStringLiteral("SetBasicGlobalPermissionsRequest[Null]"));
    EXPECT_EQ(SetBasicPublicRoomPermissionsRequest().toString(),
        QStringLiteral("SetBasicPublicRoomPermissionsRequest[Null]"));
    // The getter must also work on a null request, where it gives default permissions.
    EXPECT_EQ(SetBasicPrivateRoomPermissionsRequest().basicPrivateRoomPermissions(), RoomPermissions());
}

} // namespace basic_permission_messages_test
