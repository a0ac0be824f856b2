#include "UserPictureEngineImpl.h"

#include "EngineImpl.h"
#include "NotImplementedYet.h"
#include "UserPicture.h"
#include "UserPictureProperties.h"

#include <QByteArray>

namespace engine_impl {

UserPictureEngineImpl::UserPictureEngineImpl(Storage* storage, EngineImpl* engine)
    : UserPictureEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
{
}

void UserPictureEngineImpl::saveUserPicture(const UserPicture&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void UserPictureEngineImpl::setUserPicture(qint64, const QByteArray&, const UserPictureProperties&)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

void UserPictureEngineImpl::deleteUserPicture(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
}

UserPicture UserPictureEngineImpl::userPictureByUserId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return UserPicture();
}

QByteArray UserPictureEngineImpl::userThumbnail(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QByteArray();
}

QByteArray UserPictureEngineImpl::userPicturesChecksumByUserIds(const QList<qint64>&)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return QByteArray();
}

qint64 UserPictureEngineImpl::userPictureLastModifiedByUserId(qint64)
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

qint64 UserPictureEngineImpl::userPictureCount()
{
    logNotImplementedYet(Q_FUNC_INFO);
    return qint64();
}

} // namespace engine_impl
