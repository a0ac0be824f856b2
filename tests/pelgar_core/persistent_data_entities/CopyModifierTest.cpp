// The copy-modifiers: each replaces its one field and leaves the rest, the original untouched.
#include "Room.h"
#include "User.h"
#include "UserToRoomRelation.h"

#include <gtest/gtest.h>

namespace {

TEST(CopyModifierTest, AUserCopyDiffersFromItsOriginalInTheOneFieldOnly)
{
    const User user(
        7, QStringLiteral("ann"), QStringLiteral("hash"), UserStatus::Active, false, UserProperties(), 100, 200);
    // Each modifier returns a new User, so the calls build on one another while the original stays
    // as it was. The admin flag and name of the original are checked again at the end.
    const User changed = user.withAdmin(true).withUserName(QStringLiteral("bea")).withLastModifiedUtcMillis(300);
    EXPECT_EQ(changed.toString(),
        User(7, QStringLiteral("bea"), QStringLiteral("hash"), UserStatus::Active, true, UserProperties(), 100, 300)
            .toString());
    // Checked on its own, so the test does not rely on the text form showing the hash.
    EXPECT_EQ(changed.passwordHash(), QStringLiteral("hash"));
    EXPECT_EQ(user.withPasswordHash(QStringLiteral("new")).passwordHash(), QStringLiteral("new"));
    EXPECT_EQ(user.withStatus(UserStatus::Suspended).status(), UserStatus::Suspended);
    EXPECT_FALSE(user.isAdmin());
    EXPECT_EQ(user.userName(), QStringLiteral("ann"));
}

TEST(CopyModifierTest, RoomAndMembershipSettingsChangeOneAtATime)
{
    const Room room(3, RoomType::Public, QStringLiteral("hall"), RoomProperties(), 100, 200);
    // Changing one room setting takes two copies: first the properties with the new flag, then the
    // room holding them. Calling only the inner modifier would leave the room unchanged.
    const Room changed
        = room.withProperties(room.properties().withAutoAddNewUsersToThisRoom(true)).withRoomName(QStringLiteral("x"));
    EXPECT_EQ(changed.toString(),
        Room(3, RoomType::Public, QStringLiteral("x"), RoomProperties(RoomPermissions(), true, false, true), 100, 200)
            .toString());

    const UserToRoomRelation relation(7, 3, UserToRoomRelationProperties());
    // Two flags are set in one chain; the second call must keep what the first one set.
    const UserToRoomRelation pinned
        = relation.withProperties(relation.properties().withPinned(true).withModerator(true));
    EXPECT_EQ(pinned.properties().toString(),
        UserToRoomRelationProperties(true, false, true, false, RoomPermissions()).toString());
    EXPECT_EQ(pinned.userId(), 7);
    // Neither the relation nor the properties it handed out were altered by the chain above.
    EXPECT_FALSE(relation.properties().isPinned());
}

} // namespace
