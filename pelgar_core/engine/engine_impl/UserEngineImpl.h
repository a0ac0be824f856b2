#pragma once

#include "UserEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Accounts over the user table. A user written with status DeletionInProgress is deleted
// 1000 ms later, on a green timer owned by this engine.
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

signals:
    void engineEvent(const EngineEvent& event);

private:
    // Logs and gives true when another account holds the user's name.
    bool isUserNameTakenByAnotherUser(const User& user);
    void scheduleDeletion(qint64 userId);
    // Stored sessions name their user by a foreign key: they go before the user row.
    void deleteUserSessionSnapshotsOfUser(qint64 userId);

    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
