#include "UserSessionSnapshotEngineImpl.h"

#include "EngineImpl.h"
#include "NotImplementedYet.h"
#include "UserSessionSnapshot.h"

#include <QByteArray>

namespace engine_impl {

UserSessionSnapshotEngineImpl::UserSessionSnapshotEngineImpl(Storage* storage, EngineImpl* engine)
    : UserSessionSnapshotEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

QList<UserSessionSnapshot> UserSessionSnapshotEngineImpl::takeAllUserSessionSnapshots()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QList<UserSessionSnapshot>();
}

void UserSessionSnapshotEngineImpl::replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void UserSessionSnapshotEngineImpl::saveUserSessionSnapshot(const UserSessionSnapshot&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void UserSessionSnapshotEngineImpl::deleteUserSessionSnapshot(const QByteArray&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

} // namespace engine_impl
