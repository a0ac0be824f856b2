#include "UserSessionPreserver.h"

#include "Engine.h"
#include "GreenTimer.h"
#include "PelgarServer.h"
#include "UserSession.h"
#include "UserSessionExpirer.h"
#include "UserSessionPool.h"
#include "UserSessionSnapshot.h"
#include "UserSessionSnapshotEngine.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

UserSessionPreserver::UserSessionPreserver(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_timer(new GreenTimer(this))
{
    UserSessionPool* pool = server->userSessionPool();
    connect(pool, &UserSessionPool::userSessionCreated, this, &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionClientDeviceTokenChanged, this, &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionVoIpDeviceTokenChanged, this, &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged, this,
        &UserSessionPreserver::saveSnapshot);
    connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this, &UserSessionPreserver::deleteSnapshot);
    connect(m_timer, &GreenTimer::timeout, this, &UserSessionPreserver::saveAllSnapshots);
    m_timer->setInterval(kSaveAllIntervalMs);
    m_timer->start();
    QTimer::singleShot(0, Qt::PreciseTimer, this, &UserSessionPreserver::restoreUserSessionsFromSnapshots);
}

namespace {

// Desktop sessions are never saved, whatever else they hold.
bool isPreservableClientType(const ClientType& clientType)
{
    return clientType.value() == ClientType::Web || clientType.isMobile();
}

} // namespace

bool UserSessionPreserver::qualifiesForPreservation(const UserSession* session)
{
    const ClientType clientType = session->clientType();
    return isPreservableClientType(clientType)
        && (clientType.value() == ClientType::Web || !session->clientDeviceToken().isEmpty());
}

UserSessionSnapshot UserSessionPreserver::makeSnapshot(const UserSession* session)
{
    const UserSessionSnapshotProperties properties(session->clientType(), session->clientDeviceToken(),
        session->pushToken(), session->pushNotificationEncryptionKey(),
        session->isClientSignedByProductionCertificate());
    return UserSessionSnapshot(session->userSessionId(), session->userId(), properties,
        session->userSessionExpirer()->lastActivityUtcMillis());
}

void UserSessionPreserver::saveSnapshot(UserSession* session)
{
    if (qualifiesForPreservation(session)) {
        m_server->engine()->userSessionSnapshotEngine()->saveUserSessionSnapshot(makeSnapshot(session));
    }
}

void UserSessionPreserver::deleteSnapshot(UserSession* session)
{
    // The restore takes every stored snapshot, so a desktop session's end has nothing to
    // delete, and a write would cost its turn a commit.
    if (!isPreservableClientType(session->clientType())) {
        return;
    }
    m_server->engine()->userSessionSnapshotEngine()->deleteUserSessionSnapshot(session->userSessionId());
}

void UserSessionPreserver::saveAllSnapshots()
{
    QList<UserSessionSnapshot> snapshots;
    for (const UserSession* session : m_server->userSessionPool()->allUserSessions()) {
        if (qualifiesForPreservation(session)) {
            snapshots.append(makeSnapshot(session));
        }
    }
    m_server->engine()->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(snapshots);
}

bool UserSessionPreserver::isUserSessionSnapshotExpired(const UserSessionSnapshot& snapshot) const
{
    const qint64 timeout = sessionTimeoutMillis(snapshot.properties().clientType(), m_server->config());
    if (timeout == -1) {
        qCritical() << "Timeout is not defined, consider the UserSessionSnapshot expired";
        return true;
    }
    return snapshot.lastAccessedByClientUtcMillis() + timeout < QDateTime::currentMSecsSinceEpoch();
}

void UserSessionPreserver::restoreUserSessionsFromSnapshots()
{
    const QList<UserSessionSnapshot> snapshots
        = m_server->engine()->userSessionSnapshotEngine()->takeAllUserSessionSnapshots();
    int restoredCount = 0;
    for (const UserSessionSnapshot& snapshot : snapshots) {
        if (isUserSessionSnapshotExpired(snapshot)) {
            continue;
        }
        const UserSessionSnapshotProperties properties = snapshot.properties();
        const UserSession* session
            = m_server->userSessionPool()->createUserSession(snapshot.userId(), snapshot.userSessionId(),
                properties.clientType(), properties.clientDeviceToken(), properties.voIPDeviceToken(),
                properties.pushNotificationEncryptionKey(), properties.isClientSignedByProductionCertificate());
        if (session != nullptr) {
            ++restoredCount;
        }
    }
    if (restoredCount > 0) {
        qDebug().noquote() << restoredCount << "UserSession-s restored from UserSessionSnapshot-s.";
    }
}
