#include "UserSessionPool.h"

#include "ClientType.h"
#include "Engine.h"
#include "PelgarServer.h"
#include "RemoteControlAccessKeeper.h"
#include "RemoteControlGranteeIndex.h"
#include "TcpConnection.h"
#include "TcpConnectionPool.h"
#include "UserEngine.h"
#include "UserSession.h"

#include <QDebug>
#include <QSet>

UserSessionPool::UserSessionPool(PelgarServer* server)
    : QObject(server)
    , m_server(server)
    , m_remoteControlGranteeIndex(std::make_unique<RemoteControlGranteeIndex>())
{
    connect(server->tcpConnectionPool(), &TcpConnectionPool::connectionIsAboutToBeDestroyed, this,
        &UserSessionPool::onConnectionIsAboutToBeDestroyed);
}

UserSessionPool::~UserSessionPool()
{
    // Unwired first, so that neither the sessions nor their closing connections reach the
    // slots of a pool being destroyed, and no listener hears of the sessions' end.
    disconnect(m_server->tcpConnectionPool(), nullptr, this, nullptr);
    const std::list<UserSession*> sessions = std::move(m_inCreationOrder);
    m_inCreationOrder.clear();
    m_creationOrderPositions.clear();
    m_byUserSessionId.clear();
    m_byUserSessionIdHash.clear();
    m_byUserId.clear();
    for (UserSession* session : sessions) {
        disconnect(session, nullptr, this, nullptr);
        delete session;
    }
}

UserSession* UserSessionPool::createUserSession(qint64 userId, const QByteArray& userSessionId,
    const ClientType& clientType, const QString& clientDeviceToken, const QString& voIpDeviceToken,
    const QByteArray& pushNotificationEncryptionKey, bool isClientSignedByProductionCertificate)
{
    if (m_byUserSessionId.contains(userSessionId)) {
        // A second session under one id would corrupt the indexes and share the first's key.
        qCritical() << "UserSession already exists with given userSessionId";
        return nullptr;
    }
    // Without a parent: a child leaves its parent's list by a search through all its siblings,
    // which would make every logout cost more the more sessions there are. The pool deletes
    // its sessions itself.
    auto* session = new UserSession(userId, userSessionId, clientType, clientDeviceToken, voIpDeviceToken,
        pushNotificationEncryptionKey, isClientSignedByProductionCertificate, m_server, nullptr);
    registerUserSession(session);
    return session;
}

void UserSessionPool::registerUserSession(UserSession* session)
{
    m_byUserSessionId.insert(session->userSessionId(), session);
    m_byUserSessionIdHash.insert(session->userSessionIdHash(), session);
    m_byUserId.insert(session->userId(), session);
    m_creationOrderPositions.insert(session, m_inCreationOrder.insert(m_inCreationOrder.end(), session));
    connect(session, &UserSession::isAboutToBeDestroyed, this, &UserSessionPool::onUserSessionIsAboutToBeDestroyed);
    connect(session, &UserSession::idleStateChanged, this, &UserSessionPool::onUserSessionIdleStateChanged);
    connect(session, &UserSession::userIntercomSummaryChanged, this,
        &UserSessionPool::onUserSessionUserIntercomSummaryChanged);
    connect(
        session, &UserSession::userSessionSettingsChanged, this, &UserSessionPool::userSessionClientSettingsChanged);
    connect(session, &UserSession::udpCryptKeyChanged, this, &UserSessionPool::userSessionUdpCryptKeyChanged);
    connect(
        session, &UserSession::clientDeviceTokenChanged, this, &UserSessionPool::userSessionClientDeviceTokenChanged);
    connect(session, &UserSession::voIpDeviceTokenChanged, this, &UserSessionPool::userSessionVoIpDeviceTokenChanged);
    connect(session, &UserSession::pushNotificationEncryptionKeyChanged, this,
        &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged);
    emit userSessionCreated(session);
    sendRemoteControlGrantsLater(session->userSessionId());
}

void UserSessionPool::sendRemoteControlGrantsLater(const QByteArray& userSessionId)
{
    QMetaObject::invokeMethod(
        this,
        [this, userSessionId] {
            const UserSession* session = findByUserSessionId(userSessionId);
            if (session == nullptr) {
                return;
            }
            for (RemoteControlAccessKeeper* keeper :
                m_remoteControlGranteeIndex->keepersGrantingTo(session->userId())) {
                keeper->sendGrantsToUserSession(userSessionId);
            }
        },
        Qt::QueuedConnection);
}

UserSession* UserSessionPool::findByUserSessionId(const QByteArray& userSessionId) const
{
    return m_byUserSessionId.value(userSessionId, nullptr);
}

UserSession* UserSessionPool::findByUserSessionIdHash(const QByteArray& userSessionIdHash) const
{
    return m_byUserSessionIdHash.value(userSessionIdHash, nullptr);
}

QList<UserSession*> UserSessionPool::allUserSessions() const
{
    return m_byUserSessionId.values();
}

int UserSessionPool::userSessionCount() const
{
    return int(m_byUserSessionId.size());
}

QList<UserSession*> UserSessionPool::userSessionsByUserId(qint64 userId) const
{
    return m_byUserId.values(userId);
}

QList<UserSession*> UserSessionPool::userSessionsByUserIds(const QList<qint64>& userIds) const
{
    QList<UserSession*> sessions;
    for (const qint64 userId : userIds) {
        sessions.append(m_byUserId.values(userId));
    }
    return sessions;
}

QList<UserSession*> UserSessionPool::userSessionsByRoomIds(const QList<qint64>& roomIds) const
{
    QList<UserSession*> sessions;
    QSet<UserSession*> taken;
    for (const qint64 roomId : roomIds) {
        for (const qint64 userId : m_server->engine()->userEngine()->userIdsByRoomId(roomId)) {
            for (UserSession* session : m_byUserId.values(userId)) {
                if (!taken.contains(session)) {
                    taken.insert(session);
                    sessions.append(session);
                }
            }
        }
    }
    return sessions;
}

void UserSessionPool::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    emit userSessionIsAboutToBeDestroyed(session);
    // While the session is still found: the withdrawals name its user as the allower.
    session->remoteControlAccessKeeper()->revokeAllGrants();
    m_byUserSessionId.remove(session->userSessionId());
    m_byUserSessionIdHash.remove(session->userSessionIdHash());
    m_byUserId.remove(session->userId(), session);
    m_inCreationOrder.erase(m_creationOrderPositions.take(session));
}

void UserSessionPool::onUserSessionIdleStateChanged()
{
    if (auto* session = qobject_cast<UserSession*>(sender())) {
        emit userSessionIdleStateChanged(session);
    }
}

void UserSessionPool::onUserSessionUserIntercomSummaryChanged()
{
    if (auto* session = qobject_cast<UserSession*>(sender())) {
        emit userSessionUserIntercomSummaryChanged(session);
    }
}

void UserSessionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    const QByteArray userSessionId = connection->userSessionId();
    if (userSessionId.isEmpty()) {
        return;
    }
    if (m_server->tcpConnectionPool()->connectionsByUserSessionId(userSessionId).size() != 1) {
        return;
    }
    UserSession* session = findByUserSessionId(userSessionId);
    if (session == nullptr) {
        return;
    }
    emit lastConnectionForUserSessionIsAboutToBeDestroyed(session);
    session->onLastTcpConnectionForThisSessionIsAboutToBeDestroyed();
}
