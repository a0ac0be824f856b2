/*
 * Reads and writes user accounts in the storage's user table and announces creations, updates and
 * deletions through engineEvent. Deleting a user is the long path: updateUser or resumeDeletions
 * sets a timer, the timer calls deleteUser, and runDeletionSlice then repeats deleteUserStep until
 * its time is up, queues itself again and gives the event loop a turn. The progress between slices
 * lives in one UserDeletion, shared by the queued calls, while m_deletingUserIds keeps two
 * deletions of the same user from overlapping. The user row goes last, so a deletion cut short
 * still finds its user and can begin again.
 */
#include "UserEngineImpl.h"

#include "ApplicationKind.h"
#include "AttachmentDao.h"
#include "AttachmentDownloadTaskEngine.h"
#include "AttachmentSet.h"
#include "AttachmentUploadTaskEngine.h"
#include "ChatHistoryClearing.h"
#include "EngineErrors.h"
#include "EngineImpl.h"
#include "GreenTimer.h"
#include "LogRateLimiter.h"
#include "RoomEngine.h"
#include "RoomType.h"
#include "Storage.h"
#include "TextMessage.h"
#include "TextMessageDao.h"
#include "User.h"
#include "UserCreatedEngineEvent.h"
#include "UserDao.h"
#include "UserDeletedEngineEvent.h"
#include "UserPictureEngine.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotDao.h"
#include "UserSet.h"
#include "UserToRoomRelationDao.h"
#include "UserToRoomRelationEngine.h"
#include "UserToRoomRelationSet.h"
#include "UserUpdatedEngineEvent.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace engine_impl {

namespace {

// The wait applies to deletions asked for by updateUser and resumeDeletions; a direct call of
// deleteUser starts at once.
constexpr qint64 kDeferredUserDeletionDelayMsec = 1000;
// A slice ends at the first step past this: other clients wait at most about this long.
constexpr qint64 kDeletionSliceMsec = 20;
// Messages deleted in one step, a few milliseconds' work.
constexpr int kMessagesPerDeletionStep = 256;

} // namespace

// What one deletion remembers from slice to slice. The queued lambda holds it by shared_ptr, so it
// lives until the last slice ends or the queued call is dropped.
struct UserDeletion {
    User user;
    // Taken at the start, while the user's memberships still name them.
    QList<qint64> usersToNotify;
    // Gathered by deleteOwnTextMessages over all its steps and sent out once, in
    // UserDeletedEngineEvent.
    FlatSet<qint64> deletedAttachmentIds;
    // The user's own messages go first, then the private rooms one at a time.
    bool areMessagesDeleted = false;
    // Read once, after the last own message is gone; nextPrivateRoom is an index into this list,
    // so the set must not change afterwards.
    FlatSet<qint64> privateRoomIds;
    qsizetype nextPrivateRoom = 0;
    // Progress within the current private room; null before a room is begun and again once it is
    // done.
    std::unique_ptr<ChatHistoryClearing> roomDeletion;
};

UserEngineImpl::UserEngineImpl(Storage* storage, EngineImpl* engine)
    : UserEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
    , m_deletionSliceMsec(kDeletionSliceMsec)
{
}

qint64 UserEngineImpl::nextUserId()
{
    return m_storage->userDao()->nextUserId();
}

// A user does not collide with itself: when user 7 is saved with its name unchanged, the holder
// found is 7 and the name counts as free.
bool UserEngineImpl::isUserNameTakenByAnotherUser(const User& user)
{
    const User holder = m_storage->userDao()->selectUserByUserName(user.userName());
    if (holder.isNull() || holder.userId() == user.userId()) {
        return false;
    }
    REDUV_LIMITED_CRITICAL().noquote().nospace()
        << "User name already taken: userName=" << user.userName() << " belongs to userId=" << holder.userId();
    return true;
}

void UserEngineImpl::createUser(const User& user)
{
    // The write below replaces an existing row, so a known id has to be refused here or the
    // account would be overwritten.
    if (!userByUserId(user.userId()).isNull()) {
        REDUV_LIMITED_CRITICAL().nospace() << "User already exists with userId=" << user.userId();
        return;
    }
    if (isUserNameTakenByAnotherUser(user)) {
        return;
    }
    m_storage->userDao()->insertOrReplaceUser(user);
    emit engineEvent(UserCreatedEngineEvent(user.userId()));
}

void UserEngineImpl::updateUser(const User& user)
{
    // Read before the write, because the event carries both the new and the old record.
    const User oldUser = userByUserId(user.userId());
    if (oldUser.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(user.userId());
        return;
    }
    if (isUserNameTakenByAnotherUser(user)) {
        return;
    }
    m_storage->userDao()->insertOrReplaceUser(user);
    emit engineEvent(UserUpdatedEngineEvent(user, oldUser));
    // Checked on each update, not just when the status changes, so a repeated update sets another
    // timer. If the first deletion is still running by then, deleteUser ignores the second; if it
    // has finished, deleteUser logs that the user is not found.
    if (isConsoleApplication() && user.status() == UserStatus::DeletionInProgress) {
        scheduleDeletion(user.userId());
    }
}

void UserEngineImpl::scheduleDeletion(qint64 userId)
{
    // A child of this engine: destroying the engine cancels the deletion.
    GreenTimer* timer = new GreenTimer(this);
    timer->setSingleShot(true);
    connect(timer, &GreenTimer::timeout, this, [this, timer, userId] {
        // Deleted later, not here, since the timer is still emitting the signal that runs this
        // lambda.
        timer->deleteLater();
        deleteUser(userId);
    });
    timer->start(kDeferredUserDeletionDelayMsec);
}

void UserEngineImpl::deleteUser(qint64 userId)
{
    // Between slices the event loop runs other work, so a second request can arrive while the
    // first is half done.
    if (m_deletingUserIds.contains(userId)) {
        return;
    }
    const User user = userByUserId(userId);
    if (user.isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(userId);
        return;
    }
    qDebug().noquote() << "Starting to delete a user:" << user.toString();
    auto deletion = std::make_shared<UserDeletion>();
    deletion->user = user;
    deletion->usersToNotify = relatedUserIds(userId);
    // Marked before the first slice, as a small deletion may finish inside that call and take the
    // mark off again.
    m_deletingUserIds.insert(userId);
    runDeletionSlice(deletion);
}

void UserEngineImpl::runDeletionSlice(const std::shared_ptr<UserDeletion>& deletion)
{
    QElapsedTimer slice;
    slice.start();
    try {
        while (!deleteUserStep(deletion.get())) {
            // The time is looked at after a step, so each slice makes progress even with a limit
            // of 0. With steps of 8 ms and a limit of 20 ms, the checks see 8, 16 and 24, and the
            // slice ends after the third step.
            if (slice.elapsed() >= m_deletionSliceMsec) {
                // Queued on this engine: destroying it drops the rest, which the next start resumes.
                QTimer::singleShot(0, this, [this, deletion] { runDeletionSlice(deletion); });
                return;
            }
        }
    } catch (...) {
        // A storage failure ends this deletion; a later request for the user begins anew.
        m_deletingUserIds.remove(deletion->user.userId());
        throw;
    }
    // Taken off before the finish, which is outside the try block: an exception there leaves no
    // mark that would block a later request.
    m_deletingUserIds.remove(deletion->user.userId());
    finishUserDeletion(deletion.get());
}

bool UserEngineImpl::deleteUserStep(UserDeletion* deletion)
{
    const qint64 userId = deletion->user.userId();
    if (!deletion->areMessagesDeleted) {
        // No position is kept: each step asks for the first messages still stored and relies on
        // the previous step having deleted its own. For 600 messages the steps take 256, 256 and
        // 88; the fourth call finds none and goes on to the rooms.
        const FlatSet<qint64> textMessageIds
            = m_storage->textMessageDao()->selectFirstTextMessageIdsByUserId(userId, kMessagesPerDeletionStep);
        if (!textMessageIds.isEmpty()) {
            deleteOwnTextMessages(deletion, textMessageIds);
            return false;
        }
        deletion->areMessagesDeleted = true;
        deletion->privateRoomIds = m_engine->roomEngine()->roomIdsByUserIdAndRoomType(userId, RoomType::Private);
    }
    if (deletion->nextPrivateRoom < deletion->privateRoomIds.size()) {
        if (deletion->roomDeletion == nullptr) {
            deletion->roomDeletion = std::make_unique<ChatHistoryClearing>();
            deletion->roomDeletion->roomId = deletion->privateRoomIds.list().at(deletion->nextPrivateRoom);
        }
        // True means the room is finished; otherwise roomDeletion is kept and the next step
        // continues the same room.
        if (m_engine->roomEngine()->deleteRoomStep(deletion->roomDeletion.get(), kMessagesPerDeletionStep)) {
            deletion->roomDeletion.reset();
            ++deletion->nextPrivateRoom;
        }
    }
    // Without private rooms this is 0 >= 0, so the call that finds no more messages also ends the
    // deletion.
    return deletion->nextPrivateRoom >= deletion->privateRoomIds.size();
}

// The attachment ids are looked up through the messages, so they are read before anything is
// deleted; then go the transfer tasks, the attachments and finally the messages.
void UserEngineImpl::deleteOwnTextMessages(UserDeletion* deletion, const FlatSet<qint64>& textMessageIds)
{
    // Through the batch delete a clearing uses, so that every cache follows each message. Replies
    // of others stay, as they did when the user's messages went in one statement.
    const FlatSet<qint64> attachmentIds
        = m_storage->attachmentDao()->selectAttachmentsByTextMessageIds(textMessageIds).attachmentIds();
    m_engine->attachmentUploadTaskEngine()->deleteTasksByAttachmentIds(attachmentIds);
    m_engine->attachmentDownloadTaskEngine()->deleteTasksByAttachmentIds(attachmentIds);
    for (const qint64 attachmentId : attachmentIds) {
        m_storage->attachmentDao()->deleteAttachmentByAttachmentId(attachmentId);
        deletion->deletedAttachmentIds.insert(attachmentId);
    }
    m_storage->textMessageDao()->deleteTextMessagesByTextMessageIds(textMessageIds.list());
}

void UserEngineImpl::finishUserDeletion(UserDeletion* deletion)
{
    const User& user = deletion->user;
    const qint64 userId = user.userId();
    // Records that refer to the user are removed before the user row itself.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelationsByUserId(userId);
    m_engine->userPictureEngine()->deleteUserPicture(userId);
    deleteUserSessionSnapshotsOfUser(userId);
    m_storage->userDao()->deleteUserByUserId(userId);
    // The row is read back to learn whether the delete worked; if it is still there, no event is
    // sent and listeners keep the user.
    if (!m_storage->userDao()->selectUserByUserId(userId).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << "Cannot delete user:" << user.toString();
        return;
    }
    qDebug().noquote() << "User deleted successfully:" << user.toString();
    emit engineEvent(UserDeletedEngineEvent(userId, deletion->deletedAttachmentIds.list(), deletion->usersToNotify));
}

void UserEngineImpl::deleteUserSessionSnapshotsOfUser(qint64 userId)
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    for (const UserSessionSnapshot& snapshot : dao->selectAllUserSessionSnapshots()) {
        if (snapshot.userId() == userId) {
            dao->deleteUserSessionSnapshotByUserSessionId(snapshot.userSessionId());
        }
    }
}

// Only sets the timers, so no deletion starts within this call. Each one begins from the stored
// data, and what an earlier run already deleted is simply no longer found.
void UserEngineImpl::resumeDeletions()
{
    if (!isConsoleApplication()) {
        return;
    }
    for (const User& user : allUsers()) {
        if (user.status() == UserStatus::DeletionInProgress) {
            qInfo().noquote() << "Resuming the deletion of a user:" << user.userId();
            scheduleDeletion(user.userId());
        }
    }
}

UserSet UserEngineImpl::allUsers()
{
    return m_storage->userDao()->selectAllUsers();
}

UserSet UserEngineImpl::searchUsers(const QString& text, int maxCount)
{
    return m_storage->userDao()->searchUsers(text, maxCount);
}

User UserEngineImpl::userByUserId(qint64 userId)
{
    return m_storage->userDao()->selectUserByUserId(userId);
}

User UserEngineImpl::userByUserName(const QString& userName)
{
    return m_storage->userDao()->selectUserByUserName(userName);
}

// Walks through all users and compares in lower case on both sides; the first match wins, and a
// null User means there was none.
User UserEngineImpl::userByEmailAddress(const QString& emailAddress)
{
    const QString wanted = emailAddress.toLower();
    for (const User& user : m_storage->userDao()->selectAllUsers()) {
        if (user.properties().firstEmailAddress().toLower() == wanted) {
            return user;
        }
    }
    return User();
}

UserSet UserEngineImpl::usersByUserIds(const QList<qint64>& userIds)
{
    return m_storage->userDao()->selectAllUsers().filteredByUserIds(userIds);
}

UserSet UserEngineImpl::usersByRoomId(qint64 roomId)
{
    return usersByUserIds(userIdsByRoomId(roomId));
}

QList<qint64> UserEngineImpl::userIdsByRoomId(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds().list();
}

QList<qint64> UserEngineImpl::relatedUserIds(qint64 userId)
{
    // Both ascending: merged in one walk, or the cached roommates shared as they are, since
    // every login and logout asks this of a room that may have thousands of members.
    const QList<qint64> administrators = m_storage->userDao()->selectUsersByIsAdmin(true).userIds();
    const QList<qint64> roommates = m_storage->userToRoomRelationDao()->selectRoommateUserIds(userId).list();
    if (administrators.isEmpty()) {
        return roommates;
    }
    QList<qint64> userIds;
    userIds.reserve(administrators.size() + roommates.size());
    // std::set_union needs both inputs in ascending order and writes an id found in both once:
    // administrators 1, 5 and roommates 3, 5, 9 give 1, 3, 5, 9. The space reserved, 5 here, is
    // the upper bound.
    std::set_union(administrators.cbegin(), administrators.cend(), roommates.cbegin(), roommates.cend(),
        std::back_inserter(userIds));
    return userIds;
}

} // namespace engine_impl
