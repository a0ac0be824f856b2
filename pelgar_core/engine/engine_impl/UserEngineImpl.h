#pragma once

#include "FlatSet.h"
#include "UserEngine.h"

#include <QSet>

#include <memory>

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;
struct UserDeletion;

// Accounts over the user table. A user written with status DeletionInProgress is deleted
// 1000 ms later, on a green timer owned by this engine. A deletion runs in slices of the event
// loop, chained on this engine: destroying the engine stops it, and the user, still marked,
// is deleted at the next start.
class UserEngineImpl : public UserEngine {
    Q_OBJECT

public:
    UserEngineImpl(Storage* storage, EngineImpl* engine);

    qint64 nextUserId() override;
    void createUser(const User& user) override;
    void updateUser(const User& user) override;
    void deleteUser(qint64 userId) override;
    void resumeDeletions() override;
    UserSet allUsers() override;
    UserSet searchUsers(const QString& text, int maxCount) override;
    User userByUserId(qint64 userId) override;
    User userByUserName(const QString& userName) override;
    User userByEmailAddress(const QString& emailAddress) override;
    UserSet usersByUserIds(const QList<qint64>& userIds) override;
    UserSet usersByRoomId(qint64 roomId) override;
    QList<qint64> userIdsByRoomId(qint64 roomId) override;
    QList<qint64> relatedUserIds(qint64 userId) override;

    // Tests end a slice after each step.
    void setDeletionSliceMsec(qint64 msec) { m_deletionSliceMsec = msec; }

signals:
    void engineEvent(const EngineEvent& event);

private:
    // Logs and gives true when another account holds the user's name.
    bool isUserNameTakenByAnotherUser(const User& user);
    void scheduleDeletion(qint64 userId);
    void runDeletionSlice(const std::shared_ptr<UserDeletion>& deletion);
    // Gives true when the deletion has ended.
    bool deleteUserStep(UserDeletion* deletion);
    void deleteOwnTextMessages(UserDeletion* deletion, const FlatSet<qint64>& textMessageIds);
    void finishUserDeletion(UserDeletion* deletion);
    // Stored sessions name their user by a foreign key: they go before the user row.
    void deleteUserSessionSnapshotsOfUser(qint64 userId);

    Storage* m_storage;
    EngineImpl* m_engine;
    // Users whose deletion is under way: a second request for one joins it.
    QSet<qint64> m_deletingUserIds;
    qint64 m_deletionSliceMsec;
};

} // namespace engine_impl
