#include "UserPictureEngineImpl.h"

#include "DataLayerException.h"
#include "EngineErrors.h"
#include "EngineImpl.h"
#include "LogRateLimiter.h"
#include "Storage.h"
#include "User.h"
#include "UserDao.h"
#include "UserEngine.h"
#include "UserPicture.h"
#include "UserPictureChangedEngineEvent.h"
#include "UserPictureDao.h"
#include "UserPictureDecoding.h"
#include "UserPictureDeletedEngineEvent.h"
#include "UserPictureProperties.h"

#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>

namespace engine_impl {

namespace {

// Decodings at a time: each may hold a picture of the largest size while it runs, and the
// main thread never waits for them.
constexpr int kPictureWorkers = 2;

} // namespace

struct UserPictureEngineImpl::PendingThumbnail {
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QByteArray&)> done;
    };
    QList<Waiter> waiters;
    bool isStarted = false;
};

UserPictureEngineImpl::UserPictureEngineImpl(Storage* storage, EngineImpl* engine)
    : UserPictureEngine(engine)
    , m_storage(storage)
    , m_engine(engine)
    , m_pictureWorkers(std::make_unique<QThreadPool>())
{
    m_pictureWorkers->setObjectName(QStringLiteral("UserPictureWorker"));
    m_pictureWorkers->setMaxThreadCount(kPictureWorkers);
}

UserPictureEngineImpl::~UserPictureEngineImpl()
{
    // What the workers post back after this is dropped with the object.
    m_pictureWorkers->waitForDone();
}

void UserPictureEngineImpl::forgetThumbnail(qint64 userId)
{
    m_thumbnailCache.remove(userId);
    const auto pending = m_pendingThumbnails.constFind(userId);
    // One not started yet reads the new picture when its turn comes.
    if (pending != m_pendingThumbnails.constEnd() && pending.value()->isStarted) {
        m_pendingThumbnails.erase(pending);
    }
}

void UserPictureEngineImpl::saveUserPicture(const UserPicture& userPicture)
{
    forgetThumbnail(userPicture.userId());
    if (m_storage->userDao()->selectUserByUserId(userPicture.userId()).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(userPicture.userId());
        return;
    }
    m_storage->userPictureDao()->insertOrReplaceUserPicture(userPicture);
    emit engineEvent(UserPictureChangedEngineEvent(userPicture.userId()));
}

void UserPictureEngineImpl::setUserPicture(
    qint64 userId, const QByteArray& imageData, const UserPictureProperties& properties)
{
    forgetThumbnail(userId);
    if (m_storage->userDao()->selectUserByUserId(userId).isNull()) {
        REDUV_LIMITED_CRITICAL().noquote() << EngineErrors::userNotFound(userId);
        return;
    }
    const UserPicture stored = m_storage->userPictureDao()->selectUserPictureByUserId(userId);
    const qint64 nowUtcMillis = QDateTime::currentMSecsSinceEpoch();
    const qint64 createdUtcMillis = stored.isNull() ? nowUtcMillis : stored.createdUtcMillis();
    saveUserPicture(UserPicture(userId, imageData, properties, createdUtcMillis, nowUtcMillis));
}

void UserPictureEngineImpl::deleteUserPicture(qint64 userId)
{
    forgetThumbnail(userId);
    m_storage->userPictureDao()->deleteUserPictureByUserId(userId);
    emit engineEvent(UserPictureDeletedEngineEvent(userId));
}

UserPicture UserPictureEngineImpl::userPictureByUserId(qint64 userId)
{
    return m_storage->userPictureDao()->selectUserPictureByUserId(userId);
}

QByteArray UserPictureEngineImpl::userThumbnail(qint64 userId)
{
    const auto cached = m_thumbnailCache.constFind(userId);
    if (cached != m_thumbnailCache.constEnd()) {
        return cached.value();
    }
    if (m_engine->userEngine()->userByUserId(userId).isNull()) {
        return QByteArray();
    }
    const UserPicture userPicture = userPictureByUserId(userId);
    const QByteArray thumbnail = userPicture.isNull()
        ? QByteArray()
        : user_picture_decoding::userThumbnailFromImageData(userPicture.imageData());
    m_thumbnailCache.insert(userId, thumbnail);
    return thumbnail;
}

void UserPictureEngineImpl::userThumbnailLater(
    qint64 userId, QObject* context, const std::function<void(const QByteArray&)>& done)
{
    const auto cached = m_thumbnailCache.constFind(userId);
    if (cached != m_thumbnailCache.constEnd()) {
        done(cached.value());
        return;
    }
    std::shared_ptr<PendingThumbnail> pending = m_pendingThumbnails.value(userId);
    if (pending == nullptr) {
        if (m_engine->userEngine()->userByUserId(userId).isNull()) {
            done(QByteArray());
            return;
        }
        pending = std::make_shared<PendingThumbnail>();
        m_pendingThumbnails.insert(userId, pending);
        m_thumbnailQueue.append(userId);
    }
    pending->waiters.append(PendingThumbnail::Waiter { context, done });
    startThumbnails();
}

void UserPictureEngineImpl::startThumbnails()
{
    while (m_runningThumbnails < kPictureWorkers && !m_thumbnailQueue.isEmpty()) {
        const qint64 userId = m_thumbnailQueue.takeFirst();
        const std::shared_ptr<PendingThumbnail> pending = m_pendingThumbnails.value(userId);
        if (pending == nullptr || pending->isStarted) {
            continue;
        }
        pending->isStarted = true;
        UserPicture userPicture;
        // Also called when a worker is done, where no request's guard would catch it.
        try {
            userPicture = userPictureByUserId(userId);
        } catch (const DataLayerException& exception) {
            REDUV_LIMITED_CRITICAL().noquote()
                << "Cannot read the picture of user" << userId << "for its thumbnail:" << exception.what();
            m_pendingThumbnails.remove(userId);
            finishThumbnail(userId, pending, QByteArray());
            continue;
        }
        if (userPicture.isNull()) {
            finishThumbnail(userId, pending, QByteArray());
            continue;
        }
        ++m_runningThumbnails;
        m_pictureWorkers->start([this, userId, pending, imageData = userPicture.imageData()] {
            const QByteArray thumbnail = user_picture_decoding::userThumbnailFromImageData(imageData);
            QMetaObject::invokeMethod(
                this,
                [this, userId, pending, thumbnail] {
                    --m_runningThumbnails;
                    finishThumbnail(userId, pending, thumbnail);
                    startThumbnails();
                },
                Qt::QueuedConnection);
        });
    }
}

void UserPictureEngineImpl::finishThumbnail(
    qint64 userId, const std::shared_ptr<PendingThumbnail>& pending, const QByteArray& thumbnail)
{
    if (m_pendingThumbnails.value(userId) == pending) {
        m_pendingThumbnails.remove(userId);
        m_thumbnailCache.insert(userId, thumbnail);
    }
    for (const PendingThumbnail::Waiter& waiter : std::as_const(pending->waiters)) {
        if (waiter.context != nullptr) {
            waiter.done(thumbnail);
        }
    }
}

QByteArray UserPictureEngineImpl::userPicturesChecksumByUserIds(const QList<qint64>& userIds)
{
    return m_storage->userPictureDao()->selectUserPicturesChecksumByUserIds(userIds);
}

qint64 UserPictureEngineImpl::userPictureLastModifiedByUserId(qint64 userId)
{
    return m_storage->userPictureDao()->selectUserPictureLastModifiedByUserId(userId);
}

qint64 UserPictureEngineImpl::userPictureCount()
{
    return m_storage->userPictureDao()->selectUserPictureCount();
}

} // namespace engine_impl
