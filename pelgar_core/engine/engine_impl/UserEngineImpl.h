#pragma once

#include "UserEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Still to be written: every operation logs that it is not implemented yet, writes nothing,
// emits nothing and gives a null or empty result.
class UserEngineImpl : public UserEngine {
    Q_OBJECT

public:
    UserEngineImpl(Storage* storage, EngineImpl* engine);

    qint64 nextUserId() override;
    void createUser(const User& user) override;
    void updateUser(const User& user) override;
    void deleteUser(qint64 userId) override;
    UserSet allUsers() override;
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
    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
