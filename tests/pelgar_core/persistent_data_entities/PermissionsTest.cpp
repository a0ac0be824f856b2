/*
 * Checks how layered permission states merge into one result, and how the global and room
 * permission records are read, written and printed. The chain tests set the merge rules on single
 * states; the record tests then apply them to every member at once through merged(). Records are
 * stored by key, so many tests build an ArgMap holding a few keys and look at what the rest
 * default to. Global permissions also accept an older list form, which the general reader
 * recognises by itself.
 */
#include "GlobalPermissions.h"
#include "PermissionStateChain.h"
#include "RoomPermissions.h"
#include "RoomPermissionsChain.h"

#include "ArgList.h"
#include "ArgMap.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Stored as numbers these are 0 for D, 1 for G and 2 for I, which the expected bytes and the
// printed room permissions below rely on.
constexpr PermissionState::Value D = PermissionState::Denied;
constexpr PermissionState::Value G = PermissionState::Granted;
constexpr PermissionState::Value I = PermissionState::Inherited;

// One step of a chain, pushed from the lowest layer up. A restricting layer can turn a granted
// state into a denied one but cannot grant over a denied one.
struct Layer {
    PermissionState::Value state;
    bool isRestricting;
};

struct ChainCase {
    const char* name;
    QList<Layer> layers;
    PermissionState::Value expected;
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class PermissionStateChainTest : public testing::TestWithParam<ChainCase> { };

TEST_P(PermissionStateChainTest, EffectiveState)
{
    PermissionStateChain chain;
    for (const Layer& layer : GetParam().layers) {
        chain.push(layer.state, layer.isRestricting);
    }
    // Compares names, so a failure shows words such as Denied instead of numbers.
    EXPECT_EQ(chain.effectiveState().name(), PermissionState(GetParam().expected).name());
}

// Among plain layers the last state other than Inherited wins. With a restricting layer the state
// below it matters: over Denied, even an Inherited one blocks a later grant (D, restricting I, G
// gives D), while a restricting Denied over Granted can still be lifted (G, restricting D, G gives
// G). A restricting first layer has nothing below it and keeps its own state.
INSTANTIATE_TEST_SUITE_P(Merges, PermissionStateChainTest,
    testing::Values(ChainCase { "Empty", {}, I },
        ChainCase { "LastNonInheritedWins", { { G, false }, { D, false }, { I, false } }, D },
        ChainCase { "RestrictingMiddleDoesNotMaskLaterGrant", { { G, false }, { D, true }, { G, false } }, G },
        ChainCase { "GrantAfterRestrictingOverDeniedIsIgnored", { { D, false }, { I, true }, { G, false } }, D },
        ChainCase { "RestrictingLayerCannotGrant", { { D, false }, { G, true } }, D },
        ChainCase { "RestrictingFirstLayerIsKept", { { G, true } }, G },
        ChainCase { "RestrictingFirstGrantedThenGrant", { { G, true }, { G, false } }, G },
        ChainCase { "RestrictingFirstDeniedThenGrant", { { D, true }, { G, false } }, D },
        ChainCase { "TwoRestrictingOverDeniedStoreDenied", { { D, true }, { I, true } }, D },
        ChainCase { "RestrictingOverGrantedMayDeny", { { G, false }, { D, true } }, D },
        ChainCase { "GrantedStaysOverRestrictingGranted", { { G, false }, { G, true }, { I, false } }, G }),
    [](const testing::TestParamInfo<ChainCase>& paramInfo) { return std::string(paramInfo.param.name); });

// The fourth argument is the odd one out, so a test can see one member merge differently from the
// other six.
GlobalPermissions globalWith(PermissionState::Value all, PermissionState::Value canChangePassword)
{
    return GlobalPermissions(all, all, all, canChangePassword, all, all, all);
}

TEST(GlobalPermissionsTest, MergeTakesTheLastOpinion)
{
    // Has an opinion on the password only. Placed last it turns that one member to Denied and
    // leaves the rest granted; placed first it is overruled completely, so the order of the list
    // decides.
    const GlobalPermissions personal = globalWith(I, D);
    EXPECT_EQ(GlobalPermissions::merged({ GlobalPermissions::allGranted(), personal }), globalWith(G, D));
    EXPECT_EQ(
        GlobalPermissions::merged({ personal, GlobalPermissions::allGranted() }), GlobalPermissions::allGranted());
    EXPECT_EQ(GlobalPermissions::merged({}), GlobalPermissions());
}

TEST(GlobalPermissionsTest, KeyedFormIsByteExactAndRoundTrips)
{
    // Per key: Int16 key, then a ByteArray holding a one-item list with the state as Int8.
    QByteArray expected;
    for (char key = 1; key <= 7; ++key) {
        // A char joins a QByteArray as one raw byte and not as digits, so key 3 adds the byte 03.
        // The 00 after it is the high byte of the Int16 key.
        expected += QByteArray::fromHex("04") + key + QByteArray::fromHex("00 18 02000000 02 01");
    }
    EXPECT_EQ(GlobalPermissions::allGranted().toByteArray(), expected);

    const GlobalPermissions record(G, D, I, G, D, I, G);
    // Starts from denied, so a member that should be Granted or Inherited but was not filled in
    // would differ from the record.
    GlobalPermissions read = GlobalPermissions::allDenied();
    EXPECT_TRUE(GlobalPermissions::fromByteArray(record.toByteArray(), &read));
    EXPECT_EQ(read, record);
}

TEST(GlobalPermissionsTest, LegacyFormIsReadFirst)
{
    // The two Bools set the first two permissions, and the other five come out as Granted. The
    // Int32 behind them is ignored.
    ArgList legacy;
    legacy.appendBool(true);
    legacy.appendBool(false);
    legacy.appendInt32(99);
    GlobalPermissions read;
    EXPECT_TRUE(GlobalPermissions::fromLegacyByteArray(legacy.toByteArray(), &read));
    EXPECT_EQ(read, GlobalPermissions(G, D, G, G, G, G, G));
    EXPECT_EQ(GlobalPermissions::fromByteArray(legacy.toByteArray()), GlobalPermissions(G, D, G, G, G, G, G));

    // Keyed bytes and lists not starting with two Bools are not legacy.
    EXPECT_FALSE(GlobalPermissions::fromLegacyByteArray(GlobalPermissions::allDenied().toByteArray(), &read));
    ArgList oneBool;
    oneBool.appendBool(true);
    EXPECT_FALSE(GlobalPermissions::fromLegacyByteArray(oneBool.toByteArray(), &read));
    EXPECT_FALSE(GlobalPermissions::fromLegacyByteArray(QByteArray(), &read));
    // Still the value from the successful read, so none of the three failed calls touched the
    // result.
    EXPECT_EQ(read, GlobalPermissions(G, D, G, G, G, G, G));
}

// Each key falls back to Inherited by itself. The unknown state 7 under key 3 does so with a
// message, the wrong type under key 4 silently, and key 1 keeps its Denied regardless.
TEST(GlobalPermissionsTest, KeyedReaderDefaultsPerKey)
{
    ArgMap map;
    map.setInt8(1, D);
    map.setInt8(3, 7);
    map.setInt32(4, G); // wrong type: missing
    map.setInt8(99, D); // unknown key: ignored
    LogCapture log;
    const GlobalPermissions read = GlobalPermissions::fromByteArray(map.toByteArray());
    EXPECT_EQ(read, GlobalPermissions(D, I, I, I, I, I, I));
    EXPECT_EQ(log.texts(QtCriticalMsg), QStringList { "Unexpected intValue: 7" });

    log.clear();
    // Empty bytes are a readable map without keys, not an error, so nothing is logged.
    EXPECT_EQ(GlobalPermissions::fromByteArray(QByteArray()), GlobalPermissions());
    EXPECT_EQ(log.count(), 0);
}

TEST(GlobalPermissionsTest, UnreadableBytesLeaveTheResultAlone)
{
    LogCapture log;
    GlobalPermissions read = GlobalPermissions::allDenied();
    // With a result pointer, failure shows in the return value and the target keeps its old
    // content. The overload without one can only hand back a default record. Each call logs once,
    // which gives the two equal messages.
    EXPECT_FALSE(GlobalPermissions::fromByteArray(QByteArray("\xFF\x01", 2), &read));
    EXPECT_EQ(read, GlobalPermissions::allDenied());
    EXPECT_EQ(GlobalPermissions::fromByteArray(QByteArray("\xFF\x01", 2)), GlobalPermissions());
    EXPECT_EQ(
        log.texts(QtCriticalMsg), (QStringList { "ArgMap::fromByteArray failed", "ArgMap::fromByteArray failed" }));
}

TEST(GlobalPermissionsTest, PrintsStateNames)
{
    EXPECT_EQ(GlobalPermissions(G, D, I, G, G, G, G).toString(),
        QStringLiteral("GlobalPermissions[m_canCreatePrivateRoom.name()=Granted, "
                       "m_canCreatePublicRoom.name()=Denied, "
                       "m_canSeeOtherUsersPropertiesPersonalDetails.name()=Inherited, "
                       "m_canChangePassword.name()=Granted, m_uiCanSeeTaskBoard.name()=Granted, "
                       "m_uiCanSeeMeetingBoard.name()=Granted, m_canRenewWebApiAccessToken.name()=Granted]"));
}

// Passes the same state for all 24 members, one for each key from 1 to 24.
RoomPermissions roomWith(PermissionState::Value all)
{
    return RoomPermissions(all, all, all, all, all, all, all, all, all, all, all, all, all, all, all, all, all, all,
        all, all, all, all, all, all);
}

TEST(RoomPermissionsTest, EveryKeyRoundTrips)
{
    // One record per key with only that member Denied shows every member has its own key.
    for (qint16 key = 1; key <= 24; ++key) {
        ArgMap map;
        map.setInt8(key, D);
        const RoomPermissions read = RoomPermissions::fromByteArray(map.toByteArray());
        EXPECT_EQ(RoomPermissions::fromByteArray(read.toByteArray()), read);
        // The text prints states as numbers, so counting =0 and =2 counts the denied and inherited
        // members. Two members sharing a key would give two zeros.
        EXPECT_EQ(read.toString().count(QStringLiteral("=0")), 1) << key;
        EXPECT_EQ(read.toString().count(QStringLiteral("=2")), 23) << key;
    }
    ArgMap map;
    map.setInt8(22, D);
    // The loop shows that keys are distinct but not which member each belongs to; this ties key 22
    // to its getter.
    const RoomPermissions sidebar = RoomPermissions::fromByteArray(map.toByteArray());
    EXPECT_EQ(sidebar.uiCanSeeRoomSidebar(), PermissionState::Denied);
    EXPECT_EQ(RoomPermissions::fromByteArray(roomWith(G).toByteArray()), RoomPermissions::allGranted());
}

TEST(RoomPermissionsTest, SelectorsPickMainThreadOrDiscussion)
{
    ArgMap map;
    // Even keys hold the discussion variants and odd keys the main thread ones. Opposite states
    // make a selector that picks the wrong side fail.
    for (const qint16 key : { 2, 4, 6, 8 }) {
        map.setInt8(key, G);
    }
    for (const qint16 key : { 1, 3, 5, 7 }) {
        map.setInt8(key, D);
    }
    const RoomPermissions p = RoomPermissions::fromByteArray(map.toByteArray());
    for (const bool isDiscussion : { false, true }) {
        const PermissionState expected = isDiscussion ? G : D;
        EXPECT_EQ(p.canSendTextMessages(isDiscussion), expected);
        EXPECT_EQ(p.canEditOrDeleteOwnTextMessages(isDiscussion), expected);
        EXPECT_EQ(p.canAttachOrDeleteFilesInOwnTextMessages(isDiscussion), expected);
        EXPECT_EQ(p.canSendFilesIntoRoom(isDiscussion), expected);
    }
}

TEST(RoomPermissionsTest, MergeHonoursRestrictingLayers)
{
    RoomPermissionsChain overGranted;
    overGranted.append(RoomPermissions::allGranted(), false);
    // Only key 13 is set, so the other members are Inherited in this layer and keep the grant from
    // below.
    ArgMap map;
    map.setInt8(13, D);
    overGranted.append(RoomPermissions::fromByteArray(map.toByteArray()), false);
    const RoomPermissions merged = RoomPermissions::merged(overGranted);
    EXPECT_EQ(merged.canUseIntercom(), PermissionState::Denied);
    EXPECT_EQ(merged.canCreateMeetings(), PermissionState::Granted);

    RoomPermissionsChain restricted;
    restricted.append(roomWith(D), false);
    // The restricting grant cannot lift the denial beneath it, and the Inherited layer on top
    // changes nothing, so all members end up Denied.
    restricted.append(roomWith(G), true);
    restricted.append(roomWith(I), false);
    EXPECT_EQ(RoomPermissions::merged(restricted), RoomPermissions::allDenied());
    EXPECT_EQ(RoomPermissions::merged(RoomPermissionsChain()), RoomPermissions());
}

// Room permissions print state numbers, unlike the global ones, which print names. Only the first
// two and last two members are spelled out; the count of =1 covers the others, one for each of the
// 24.
TEST(RoomPermissionsTest, PrintsStateNumbers)
{
    const QString text = RoomPermissions::allGranted().toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("RoomPermissions[m_canSendTextMessagesInMainThread=1, "
                                               "m_canSendTextMessagesInDiscussion=1, ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("m_canCreateIssues=1, m_canCreateMeetings=1]")));
    EXPECT_EQ(text.count(QStringLiteral("=1")), 24);
}

} // namespace
