/*
 * Builds table-driven cases for six requests that each set one Bool flag of a room, and for the
 * six matching responses. flagCases() crosses a few item lists with two tables of flags, and the
 * suite hands each resulting Case to check(). The tables are split because the two groups treat a
 * list of other than three items differently. A new request belongs in the table whose rules it
 * follows.
 */
#include "FirstSeriesTesting.h"

namespace room_setting_messages_test {

using namespace client_server_protocol;
using namespace first_series_testing;
using namespace hand_built_items;
using Type = NetworkMessageType;

namespace {

struct Flag {
    Type::Value type;
    const char* label;
};

// The sender's own flags of a room: a list of any length but three is read without the flag.
const Flag kMemberFlags[] = {
    { Type::SetRoomArchivedRequest, "m_isRoomArchived" },
    { Type::SetRoomPinnedRequest, "m_isRoomPinned" },
    { Type::SetRoomNotificationsMutedRequest, "m_isRoomNotificationsMuted" },
};
// The room's own flags: the flag is always there.
const Flag kRoomFlags[] = {
    { Type::SetAutoAddNewUsersToRoomRequest, "m_autoAddNewUsersToRoom" },
    { Type::SetCanUsersSelfAddToRoomRequest, "m_canUsersSelfAddToRoom" },
    { Type::SetCanUsersSelfRemoveFromRoomRequest, "m_canUsersSelfRemoveFromRoom" },
};

// One function serves both tables, as name and label come from the entry. Room 12 is fixed here
// and has to match the Int64 in kFlagSet and kWithoutFlag.
QString flagText(const Flag& flag, bool value)
{
    return QStringLiteral("%1[m_roomId=12, %2=%3]")
        .arg(NetworkMessageType(flag.type).name(), QLatin1String(flag.label), value ? "true" : "false");
}

const QByteArray kFlagSet = int32(1) + int64(12) + boolean(true);
const QByteArray kWithoutFlag = int32(1) + int64(12);

std::vector<Case> flagCases()
{
    std::vector<Case> cases;
    for (const Flag& flag : kMemberFlags) {
        cases.push_back(Case { "member flag set", flag.type, kFlagSet, flagText(flag, true), {}, std::nullopt, false });
        // Two items still make a valid request: the flag reads as false, and writing back adds it,
        // so two items in become three out.
        cases.push_back(Case { "member flag of an old client", flag.type, kWithoutFlag, flagText(flag, false), {},
            int32(1) + int64(12) + boolean(false), false });
        // With exactly three items the third is looked at, so its type counts: an Int8 of 1 is
        // refused, not taken as true.
        cases.push_back(Case { "member flag as an Int8", flag.type, int32(1) + int64(12) + int8(1), {},
            { "Wrong args: \"ArgList[Int32:1, Int64:12, Int8:1]\"" } });
        // Four items: the third is not looked at.
        cases.push_back(Case { "member flag among four items", flag.type, kFlagSet + int32(0), flagText(flag, false),
            {}, int32(1) + int64(12) + boolean(false) });
        cases.push_back(Case { "member flag without a room", flag.type, int32(1) + boolean(true), {},
            { "Wrong args: \"ArgList[Int32:1, Bool:true]\"" } });
    }
    for (const Flag& flag : kRoomFlags) {
        cases.push_back(Case { "room flag set", flag.type, kFlagSet, flagText(flag, true) });
        cases.push_back(
            Case { "room flag clear", flag.type, int32(1) + int64(12) + boolean(false), flagText(flag, false) });
        // The same two items that a member flag accepts are refused here.
        cases.push_back(Case {
            "room flag missing", flag.type, kWithoutFlag, {}, { "Wrong args: \"ArgList[Int32:1, Int64:12]\"" } });
        // The flag is still read from the third place, and the extra Int32 is dropped on writing.
        cases.push_back(
            Case { "room flag among four items", flag.type, kFlagSet + int32(0), flagText(flag, true), {}, kFlagSet });
    }
    return cases;
}

} // namespace

class RoomSettingMessageTest : public testing::TestWithParam<Case> { };

TEST_P(RoomSettingMessageTest, ReadsPrintsAndWritesBack)
{
    check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(RoomSettingFlags, RoomSettingMessageTest, testing::ValuesIn(flagCases()));

INSTANTIATE_TEST_SUITE_P(RoomSettingOutcomes, RoomSettingMessageTest,
    testing::ValuesIn(outcomeCases({ Type::SetRoomArchivedResponse, Type::SetRoomPinnedResponse,
        Type::SetRoomNotificationsMutedResponse, Type::SetAutoAddNewUsersToRoomResponse,
        Type::SetCanUsersSelfAddToRoomResponse, Type::SetCanUsersSelfRemoveFromRoomResponse })));

} // namespace room_setting_messages_test
