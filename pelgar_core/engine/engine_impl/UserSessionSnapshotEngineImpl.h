#pragma once

#include "UserSessionSnapshotEngine.h"

class EngineEvent;
class Storage;

namespace engine_impl {

class EngineImpl;

// Stored sessions over their table; a snapshot of a user that does not exist is dropped
// without a log line.
class UserSessionSnapshotEngineImpl : public UserSessionSnapshotEngine {
    Q_OBJECT

public:
    UserSessionSnapshotEngineImpl(Storage* storage, EngineImpl* engine);

    QList<UserSessionSnapshot> takeAllUserSessionSnapshots() override;
    QList<UserSessionSnapshot> allUserSessionSnapshots() override;
    void replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots) override;
    void saveUserSessionSnapshot(const UserSessionSnapshot& snapshot) override;
    void deleteUserSessionSnapshot(const QByteArray& userSessionId) override;

signals:
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    EngineImpl* m_engine;
};

} // namespace engine_impl
