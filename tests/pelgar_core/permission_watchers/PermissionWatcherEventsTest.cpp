/*
 * Checks that concrete watchers keep their answers current while data changes, and that their
 * clones behave like the originals. The event tests build a watcher, count its changed signals
 * through follow(), and then alter memberships, rooms or basic permissions through the engines.
 * Changes must take that path, since rows written straight into the tables are not announced.
 */
#include "ClonePublicRoomPermissionWatcher.h"
#include "DeleteRoomPermissionWatcher.h"
#include "DownloadAttachmentPermissionWatcher.h"
#include "EngineErrors.h"
#include "PermissionWorldFixture.h"
#include "RoomEngine.h"
#include "SetRoomPinnedOrArchivedOrMutedPermissionWatcher.h"
#include "UpdateTextMessagePermissionWatcher.h"
#include "UserToRoomRelationEngine.h"

#include <memory>

namespace {

class PermissionWatcherEventsTest : public PermissionWorldTest {
protected:
    // Counts the changes the watcher signals from now on.
    void follow(PermissionWatcher* watcher)
    {
        // Connect after construction, so that the watcher's first answer is not counted.
        QObject::connect(watcher, &PermissionWatcher::changed, [this] { ++m_changes; });
    }

    void updateMembership(qint64 userId, qint64 roomId, bool isModerator)
    {
        // The third property is true here while putMember stores false, so the record written
        // differs from such a row even when isModerator stays the same.
        m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(
            userId, roomId, UserToRoomRelationProperties(isModerator, false, true, false, RoomPermissions())));
    }

    int m_changes = 0;
};

TEST_F(PermissionWatcherEventsTest, LiveWatcherFollowsTheData)
{
    DeleteRoomPermissionWatcher watcher(kPublic, kMember, engine(), nullptr);
    follow(&watcher);
    EXPECT_EQ(watcher.permission(), deniedPermission("Moderator or admin rights required"));

    updateMembership(kMember, kPublic, true);
    EXPECT_EQ(watcher.permission(), grantedPermission());
    EXPECT_EQ(m_changes, 1);
    // This event does not alter the answer for a room moderator, so no signal may follow.
    setBasicGlobal({ { kCreatePublicRoom, PermissionState::Denied } });
    EXPECT_EQ(m_changes, 1);
    // The cascade removes the memberships first, then the room: two more answers.
    m_engine->roomEngine()->deleteRoom(kPublic);
    EXPECT_EQ(watcher.permission(), deniedPermission(EngineErrors::roomNotFound(kPublic)));
    // One change from the promotion and two from the deletion. The requester first loses his
    // membership, which changes the denial's reason, and then the room is gone.
    EXPECT_EQ(m_changes, 3);
}

TEST_F(PermissionWatcherEventsTest, ChangedReasonAloneIsSignalled)
{
    ClonePublicRoomPermissionWatcher watcher(kOtherPublic, kOutsider, engine(), nullptr);
    follow(&watcher);
    EXPECT_EQ(
        watcher.permission(), deniedPermission(EngineErrors::userToRoomRelationNotFound(kOutsider, kOtherPublic)));
    m_engine->roomEngine()->deleteRoom(kOtherPublic);
    EXPECT_EQ(watcher.permission(), deniedPermission(EngineErrors::roomNotFound(kOtherPublic)));
    // The deletion gives one change here, not two as above, because the outsider has no membership
    // to lose: his answer stays the same until the room itself disappears.
    EXPECT_EQ(m_changes, 1);
}

// Only a changed membership of its own room makes it look again.
TEST_F(PermissionWatcherEventsTest, PinnedArchivedMutedWatcherListensToItsRoomsMemberships)
{
    SetRoomPinnedOrArchivedOrMutedPermissionWatcher watcher(kPublic, kOutsider, engine(), nullptr);
    follow(&watcher);
    EXPECT_EQ(watcher.permission(), deniedPermission());

    // This membership would already turn the answer into a grant, but a created relation is not
    // what the watcher listens for, so it keeps the old denial.
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(kOutsider, kPublic, UserToRoomRelationProperties()));
    updateMembership(kModerator, kOtherPublic, true);
    EXPECT_EQ(watcher.permission(), deniedPermission());
    EXPECT_EQ(m_changes, 0);

    // Another member's record in the same room is enough. The watcher looks again and now finds
    // the outsider's own membership created above.
    updateMembership(kMember, kPublic, false);
    EXPECT_EQ(watcher.permission(), grantedPermission());
    EXPECT_EQ(m_changes, 1);
}

TEST_F(PermissionWatcherEventsTest, ClonesKeepClassAndTargets)
{
    // Owns the clones and deletes them at the end of the test body, while the fixture's engine
    // still exists.
    QObject parent;
    const UpdateTextMessagePermissionWatcher typed(kMemberMessage, TextMessageType::Regular, kAdmin, engine(), nullptr);
    const UpdateTextMessagePermissionWatcher untyped(kMemberMessage, kOtherMember, engine(), nullptr);
    const DownloadAttachmentPermissionWatcher download(
        QList<qint64> { kMemberAttachment, kMissingAttachment }, kMember, engine(), nullptr);
    const ClonePublicRoomPermissionWatcher clonePublicRoom(kPrivate, kMember, engine(), nullptr);

    for (const PermissionWatcher* original :
        QList<const PermissionWatcher*> { &typed, &untyped, &download, &clonePublicRoom }) {
        // Called through the base pointer, so the override of the concrete class makes the copy.
        PermissionWatcher* copy = original->clone(&parent);
        EXPECT_EQ(copy->parent(), &parent);
        EXPECT_STREQ(copy->metaObject()->className(), original->metaObject()->className());
        EXPECT_EQ(copy->requesterUserId(), original->requesterUserId());
        // The four originals are denied for different reasons that depend on their targets, so a
        // clone that lost a room, message, type or attachment list would show another text.
        EXPECT_EQ(copy->permission(), original->permission()) << original->metaObject()->className();
    }
    EXPECT_EQ(typed.permission().reasonText(), "Text message is already has the same text message type");
    EXPECT_EQ(untyped.permission().reasonText(), "Requester is not the owner of this text message");
    // The missing attachment is second in the list, so this reason also shows that the check goes
    // on past the first, permitted one.
    EXPECT_EQ(download.permission().reasonText(), EngineErrors::attachmentNotFound(kMissingAttachment));
    EXPECT_EQ(clonePublicRoom.permission().reasonText(), "Only Public room can be cloned");
}

} // namespace
