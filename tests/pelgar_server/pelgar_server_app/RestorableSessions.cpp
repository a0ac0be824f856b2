/*
 * Fills an engine with users and one mobile session snapshot for each, and counts the snapshots
 * that an engine opened on a given database path returns.
 */
#include "RestorableSessions.h"

#include "ByteArrayUtil.h"
#include "ClientType.h"
#include "Engine.h"
#include "User.h"
#include "UserEngine.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotEngine.h"
#include "UserSessionSnapshotProperties.h"
#include "engine_impl/EngineImpl.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include <QDateTime>
#include <QList>

#include <memory>

void addRestorableMobileSessions(Engine& engine, int count)
{
    // Read once, so all users and snapshots carry the same time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<UserSessionSnapshot> snapshots;
    snapshots.reserve(count);
    // Ids start at 1 and tie the names together: a count of 2 gives user1 with device1 and voip1,
    // then user2 with device2 and voip2.
    for (qint64 userId = 1; userId <= count; ++userId) {
        engine.userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QStringLiteral("hash"),
            UserStatus::Active, false, UserProperties(), now, now));
        const UserSessionSnapshotProperties properties(ClientType::iOS, QStringLiteral("device%1").arg(userId),
            QStringLiteral("voip%1").arg(userId), QByteArray(), false);
        snapshots.append(UserSessionSnapshot(ByteArrayUtil::randomBytes(32), userId, properties, now));
    }
    // Handed over in one call after the loop; a count of 0 still makes it, with an empty list.
    engine.userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(snapshots);
}

int takeStoredSessionCount(const QString& databasePath)
{
    auto* storage = new StorageImpl(databasePath, nullptr);
    // This engine lives only for the call and is destroyed after the count has been computed.
    const auto engine = std::make_unique<engine_impl::EngineImpl>(createStorageCache(storage, nullptr), nullptr);
    return int(engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots().size());
}
