#include "UserEngineImpl.h"

#include "EngineImpl.h"
#include "NotImplementedYet.h"
#include "User.h"
#include "UserSet.h"

#include <QByteArray>

namespace engine_impl {

UserEngineImpl::UserEngineImpl(Storage* storage, EngineImpl* engine)
    : UserEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

qint64 UserEngineImpl::nextUserId()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

void UserEngineImpl::createUser(const User&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void UserEngineImpl::updateUser(const User&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void UserEngineImpl::deleteUser(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

UserSet UserEngineImpl::allUsers()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return UserSet();
}

User UserEngineImpl::userByUserId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return User();
}

User UserEngineImpl::userByUserName(const QString&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return User();
}

User UserEngineImpl::userByEmailAddress(const QString&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return User();
}

UserSet UserEngineImpl::usersByUserIds(const QList<qint64>&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return UserSet();
}

UserSet UserEngineImpl::usersByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return UserSet();
}

QList<qint64> UserEngineImpl::userIdsByRoomId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QList<qint64>();
}

QList<qint64> UserEngineImpl::relatedUserIds(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QList<qint64>();
}

} // namespace engine_impl
