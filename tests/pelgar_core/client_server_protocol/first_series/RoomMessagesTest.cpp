/*
 * Checks the room messages in both directions. RoomMessageTest starts from bodies written by hand
 * and covers lookups, creation, changes, membership and nudges; the responses that carry only an
 * outcome get their rows from outcomeCases(). BuiltRoomMessageTest starts from messages made by
 * their constructors and covers what reading cannot produce, such as null messages and refusals
 * built from an error. Both fixtures pass their row to a check() overload chosen by the row's
 * type.
 */
#include "AddUserToPublicRoomsRequest.h"
#include "AddUserToPublicRoomsResponse.h"
#include "ClonePublicRoomResponse.h"
#include "RoomsByRoomIdsRequest.h"
#include "SendNudgeRequest.h"

#include "FirstSeriesTesting.h"

namespace room_messages_test {

using namespace client_server_protocol;
using namespace first_series_testing;
using namespace hand_built_items;
using Type = NetworkMessageType;

// Runs on rows of bytes. It is instantiated twice below, once with the written table and once with
// generated rows, so the two instantiations need different prefixes.
class RoomMessageTest : public testing::TestWithParam<Case> { };
// Runs on messages already constructed, each with the body it must write and the text it must
// print.
class BuiltRoomMessageTest : public testing::TestWithParam<Built> { };

TEST_P(RoomMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

// Ids in requests are sets: 5, 3, 5 is printed as {3,5} and written back as 3, 5, so those rows
// name a second body. The list in AddUserToPublicRoomsResponse is not a set and keeps order and
// repeats, 7, 3, 7. Several texts leave out the request id, so for them only the written bytes
// show whether it was kept. Numbers are not checked for range on reading, as the private room for
// user -7 shows. In the moderator row 7 is the room and 12 the user, the reverse of the other
// membership rows.
INSTANTIATE_TEST_SUITE_P(RoomMessages, RoomMessageTest,
    testing::Values(
        // Lookups.
        Case { "chart with the sender's checksum", Type::UsersToRoomsChartRequest, int32(3) + byteArray("\x01\xab"),
            QStringLiteral("UsersToRoomsChartRequest[requestId()=3, m_slaveChartChecksum=01ab]") },
        Case { "chart without a checksum", Type::UsersToRoomsChartRequest, int32(3) + byteArray({}),
            QStringLiteral("UsersToRoomsChartRequest[requestId()=3, m_slaveChartChecksum=]") },
        Case { "chart without the checksum item", Type::UsersToRoomsChartRequest, int32(3), {},
            { "Wrong args: \"ArgList[Int32:3]\"" } },
        Case { "rooms by ids, out of order and repeated", Type::RoomsByRoomIdsRequest,
            int32(3) + int64List({ 5, 3, 5 }), QStringLiteral("RoomsByRoomIdsRequest[requestId()=3, m_roomIds={3,5}]"),
            {}, int32(3) + int64List({ 3, 5 }) },
        Case { "rooms by no ids", Type::RoomsByRoomIdsRequest, int32(3) + int64List({}),
            QStringLiteral("RoomsByRoomIdsRequest[requestId()=3, m_roomIds={}]") },
        Case { "rooms by ids in a ByteArray", Type::RoomsByRoomIdsRequest,
            int32(3) + byteArray(littleEndian<qint64>(5)), {},
            { "Wrong args: \"ArgList[Int32:3, ByteArray(8)[5, 0, 0 .. 0, 0, 0]]\"" } },
        // Creation.
        Case { "public room without a name", Type::CreatePublicRoomRequest, int32(3) + string({}),
            QStringLiteral("CreatePublicRoomRequest[m_roomName=]") },
        Case { "public room named by a number", Type::CreatePublicRoomRequest, int32(3) + int64(7), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:7]\"" } },
        Case { "private room", Type::CreatePrivateRoomRequest, int32(3) + int64(-7),
            QStringLiteral("CreatePrivateRoomRequest[m_userId=-7]") },
        Case { "clone", Type::ClonePublicRoomRequest, int32(3) + int64(4) + string(QStringLiteral("Copy")),
            QStringLiteral("ClonePublicRoomRequest[m_roomIdToBeCloned=4, m_clonedRoomName=Copy]") },
        Case { "clone without a name", Type::ClonePublicRoomRequest, int32(3) + int64(4), {},
            { "Wrong args: \"ArgList[Int32:3, Int64:4]\"" } },
        Case { "cloned", Type::ClonePublicRoomResponse, int32(5) + errorItem() + int64(42),
            "ClonePublicRoomResponse[m_requestId=5, " + noError() + ", m_createdRoomId=42]" },
        Case { "not cloned", Type::ClonePublicRoomResponse, int32(5) + errorItem(kGone) + int64(-1),
            "ClonePublicRoomResponse[m_requestId=5, " + kGoneText + ", m_createdRoomId=-1]" },
        Case { "cloned without the room", Type::ClonePublicRoomResponse, int32(5) + errorItem(), {},
            { "Wrong args: \"ArgList[Int32:5, ByteArray(0)[]]\"" } },
        // Changes.
        Case { "rename", Type::RenamePublicRoomRequest, int32(3) + int64(12) + string(QStringLiteral("New")),
            QStringLiteral("RenamePublicRoomRequest[m_roomId=12, m_roomName=New]") },
        Case {
            "delete", Type::DeleteRoomRequest, int32(3) + int64(12), QStringLiteral("DeleteRoomRequest[m_roomId=12]") },
        // Membership: the user before the room, except for moderators.
        Case { "add a user", Type::AddUserToPublicRoomRequest, int32(1) + int64(7) + int64(12),
            QStringLiteral("AddUserToPublicRoomRequest[m_userId=7, m_roomId=12]") },
        Case { "remove a user", Type::RemoveUserFromPublicRoomRequest, int32(1) + int64(7) + int64(12),
            QStringLiteral("RemoveUserFromPublicRoomRequest[m_userId=7, m_roomId=12]") },
        Case { "remove a user from no room", Type::RemoveUserFromPublicRoomRequest, int32(1) + int64(7), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:7]\"" } },
        Case { "add a user to rooms", Type::AddUserToPublicRoomsRequest, int32(1) + int64(7) + int64List({ 5, 3, 5 }),
            QStringLiteral("AddUserToPublicRoomsRequest[m_userId=7, m_roomIds={3,5}]"), {},
            int32(1) + int64(7) + int64List({ 3, 5 }) },
        Case { "add a user to rooms given as one", Type::AddUserToPublicRoomsRequest, int32(1) + int64(7) + int64(5),
            {}, { "Wrong args: \"ArgList[Int32:1, Int64:7, Int64:5]\"" } },
        Case { "added to rooms, as the server listed them", Type::AddUserToPublicRoomsResponse,
            int32(5) + errorItem() + int64List({ 7, 3, 7 }),
            "AddUserToPublicRoomsResponse[m_requestId=5, " + noError() + ", m_userAddedToRoomIds={7,3,7}]" },
        Case { "moderator", Type::SetPublicRoomModeratorRequest, int32(1) + int64(7) + int64(12) + boolean(true),
            QStringLiteral(
                "SetPublicRoomModeratorRequest[requestId()=1, m_roomId=7, m_targetUserId=12, m_isModerator=true]") },
        Case { "moderator without the flag", Type::SetPublicRoomModeratorRequest, int32(1) + int64(7) + int64(12), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:7, Int64:12]\"" } },
        // Nudges.
        Case { "nudge", Type::SendNudgeRequest, int32(7) + int64(12) + int64List({ 4, 3 }),
            QStringLiteral("SendNudgeRequest[requestId()=7, m_roomId=12, m_userIds={3,4}]"), {},
            int32(7) + int64(12) + int64List({ 3, 4 }) },
        Case { "nudge nobody", Type::SendNudgeRequest, int32(7) + int64(12) + int64List({}),
            QStringLiteral("SendNudgeRequest[requestId()=7, m_roomId=12, m_userIds={}]") },
        Case { "nudge without users", Type::SendNudgeRequest, int32(7) + int64(12), {},
            { "Wrong args: \"ArgList[Int32:7, Int64:12]\"" } }));

// Three rows for each of the six types, 18 in all: success, refusal, and the request id alone. A
// response belongs here only if its body is exactly a request id and an error item; one with a
// further item, such as ClonePublicRoomResponse, needs its own rows above.
INSTANTIATE_TEST_SUITE_P(RoomOutcomes, RoomMessageTest,
    testing::ValuesIn(
        outcomeCases({ Type::DeleteRoomResponse, Type::RenamePublicRoomResponse, Type::SetPublicRoomModeratorResponse,
            Type::AddUserToPublicRoomResponse, Type::RemoveUserFromPublicRoomResponse, Type::SendNudgeResponse })));

TEST_P(BuiltRoomMessageTest, WritesAndPrints)
{
    check(GetParam());
}

// Defaults are written out like real values, so a null message still yields a complete body: the
// null clone answer writes request id 0, an empty error item and room -1. The same empty item
// stands for success, as in the first row, so the bytes alone do not mark a message as null; only
// its text says Null. A refused clone also carries -1 as its room, and a refused adding to rooms
// an empty list. The set 9, 2 is written as 2, 9, as it is when read from bytes.
INSTANTIATE_TEST_SUITE_P(RoomMessages, BuiltRoomMessageTest,
    testing::Values(
        Built { "cloned", make<ClonePublicRoomResponse>(5, qint64(42)), int32(5) + byteArray({}) + int64(42),
            "ClonePublicRoomResponse[m_requestId=5, " + noError() + ", m_createdRoomId=42]" },
        Built { "clone refused", make<ClonePublicRoomResponse>(5, kGone), int32(5) + errorItem(kGone) + int64(-1),
            "ClonePublicRoomResponse[m_requestId=5, " + kGoneText + ", m_createdRoomId=-1]" },
        Built { "null clone answer", make<ClonePublicRoomResponse>(), int32(0) + byteArray({}) + int64(-1),
            QStringLiteral("ClonePublicRoomResponse[Null, m_createdRoomId=-1]") },
        Built { "adding to rooms refused", make<AddUserToPublicRoomsResponse>(5, kGone),
            int32(5) + errorItem(kGone) + int64List({}),
            "AddUserToPublicRoomsResponse[m_requestId=5, " + kGoneText + ", m_userAddedToRoomIds={}]" },
        Built { "null answer to adding to rooms", make<AddUserToPublicRoomsResponse>(),
            int32(0) + byteArray({}) + int64List({}),
            QStringLiteral("AddUserToPublicRoomsResponse[Null, m_userAddedToRoomIds={}]") },
        Built { "rooms by ids of the web API", make<RoomsByRoomIdsRequest>(0, FlatSet<qint64> { 9, 2 }),
            int32(0) + int64List({ 2, 9 }), QStringLiteral("RoomsByRoomIdsRequest[requestId()=0, m_roomIds={2,9}]") },
        Built { "null nudge", make<SendNudgeRequest>(), int32(0) + int64(0) + int64List({}),
            QStringLiteral("SendNudgeRequest[Null]") }));

} // namespace room_messages_test
